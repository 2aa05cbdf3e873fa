// SPDX-License-Identifier: MIT
// The .qvn format's constants and length rules, in one place.
#pragma once

namespace qv::qvn {

constexpr char kSuffix[] = ".qvn";  // a container's name: its plain file's name and this

}  // namespace qv::qvn
