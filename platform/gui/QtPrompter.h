// SPDX-License-Identifier: MIT
// The desktop program's message boxes: the prompter on QMessageBox.
#pragma once
#include "platform/base/MessageBox.h"

namespace qv::gui {

class QtPrompter final : public Prompter {
public:
    // A modal message box with the buttons and icon of style, owned by owner (or the active
    // window, or the main window). Returns IDOK, IDYES or IDNO.
    int Show(CWnd* owner, const std::string& text, const std::string& caption, unsigned style) override;
};

}  // namespace qv::gui
