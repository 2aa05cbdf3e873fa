// SPDX-License-Identifier: MIT
// A control of the dialogs as the program's classes see it: it wraps the widget that the dialog
// built from its template (attached by DDX_Control); its id is the widget's object name.
#pragma once
#include "platform/gui/CWnd.h"

// An edit field. Its text limit counts bytes of UTF-8, since the program copies the text into
// byte buffers of that size (a key buffer of 56 bytes, for instance).
class CEdit : public CWnd {
public:
    CEdit() = default;
    // At most nMax bytes can be typed or pasted (0: no limit). Text set by the program is not cut.
    void SetLimitText(UINT nMax);
    // The text as UTF-8, without leaving copies of it behind (for fields that hold a secret).
    void GetWindowText(CString& text) const;
    // Replaces the text with nothing and overwrites the memory that held it where the widget
    // allows: for fields that held a secret.
    void ScrubText();
};
