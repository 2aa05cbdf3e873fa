// SPDX-License-Identifier: MIT
// The C library's text for an operating system error number (strerror); numbers it does not
// know give its text for an unknown error.
#pragma once
#include <string>

namespace qv {

std::string ErrorText(long osError);

}  // namespace qv
