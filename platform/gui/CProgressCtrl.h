// SPDX-License-Identifier: MIT
// A control of the dialogs as the program's classes see it: it wraps the widget that the dialog
// built from its template (attached by DDX_Control); its id is the widget's object name.
#pragma once
#include "platform/gui/CWnd.h"

// A progress bar. The bar keeps its range and position in 16 bits (0 to 65535), like the
// Windows common control.
class CProgressCtrl : public CWnd {
public:
    CProgressCtrl() = default;
    void SetRange(int nLower, int nUpper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int nPos);       // returns the previous position
    int OffsetPos(int nPos);    // returns the previous position
    int SetStep(int nStep);     // returns the previous step
    int StepIt();               // returns the previous position; past the end it starts over
    int GetPos() const;
};
