// SPDX-License-Identifier: MIT
// A control of the dialogs as the program's classes see it: it wraps the widget that the dialog
// built from its template (attached by DDX_Control); its id is the widget's object name.
#pragma once
#include "platform/gui/CWnd.h"

// A push button or check box.
class CButton : public CWnd {
public:
    CButton() = default;
    void SetCheck(int nCheck);
    void Click();  // as if clicked by the user
};
