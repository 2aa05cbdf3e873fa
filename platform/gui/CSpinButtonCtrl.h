// SPDX-License-Identifier: MIT
// A control of the dialogs as the program's classes see it: it wraps the widget that the dialog
// built from its template (attached by DDX_Control); its id is the widget's object name.
#pragma once
#include "platform/gui/CWnd.h"

// An up-down control: arrows that step the integer of its buddy field, the control just before
// it in the template.
class CSpinButtonCtrl : public CWnd {
public:
    CSpinButtonCtrl() = default;
    void SetRange(int nLower, int nUpper);  // the down arrow goes towards nLower
    void GetRange(int& lower, int& upper) const;
    int GetPos() const;  // the buddy's integer when it holds one, else the last position
    int SetPos(int nPos);  // returns the previous position
};
