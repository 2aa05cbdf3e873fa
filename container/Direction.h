// SPDX-License-Identifier: MIT
// Which way a file goes through a format: into a container, or out of one. The front ends'
// commands that also wipe (qvn's Command, the desktop program's menu commands) are types of
// their own; this one has no third way.
#pragma once

namespace qv {

enum class Direction { Encrypt, Decrypt };

}  // namespace qv
