// SPDX-License-Identifier: MIT
// How qvn shows text that came from outside (file names above all) on a terminal: control
// characters never reach it raw, so a name cannot move the cursor, clear the screen or retitle
// the window.
#pragma once
#include <string>

namespace qvn {

// ESC becomes "\e"; BEL, BS, TAB, LF, VT, FF, CR become "\a" "\b" "\t" "\n" "\v" "\f" "\r"; any
// other C0 control, DEL, a C1 control (U+0080 to U+009F) and every byte that is not part of
// valid UTF-8 become "\xNN" per byte; a backslash becomes "\\". Everything else is kept.
std::string EscapeControls(const std::string& text);

}  // namespace qvn
