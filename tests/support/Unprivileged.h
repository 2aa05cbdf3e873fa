// SPDX-License-Identifier: MIT
// Runs a part of a test as an unprivileged user: in a child process that, when the test runs as
// root, becomes nobody first. Returns 0 when check returned true, 1 when false, 2 when the
// child could not drop its privileges, 3 when it did not end normally.
#pragma once
#include <functional>

namespace qvtest {

int AsNobody(const std::function<bool()>& check);

}  // namespace qvtest
