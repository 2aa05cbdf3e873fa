// The controls of the dialogs as the program's classes see them. Each wraps the widget that the
// dialog built from its template (attached by DDX_Control); its id is the widget's object name.
#pragma once
#include "platform/gui/Wnd.h"

// An edit field. Its text limit counts bytes of UTF-8, since the program copies the text into
// byte buffers of that size (a key buffer of 56 bytes, for instance).
class CEdit : public CWnd {
public:
    CEdit() = default;
    // At most nMax bytes can be typed or pasted (0: no limit). Text set by the program is not cut.
    void SetLimitText(UINT nMax);
    UINT GetLimitText() const;
    // The text as UTF-8, without leaving copies of it behind (for fields that hold a secret).
    void GetWindowText(CString& text) const;
    // Replaces the text with nothing and overwrites the memory that held it where the widget
    // allows: for fields that held a secret.
    void ScrubText();
};

// A push button or check box.
class CButton : public CWnd {
public:
    CButton() = default;
    int GetCheck() const;  // 1 ticked, 0 clear
    void SetCheck(int nCheck);
    void Click();  // as if clicked by the user
};

// An up-down control: arrows that step the integer of its buddy field, the control just before
// it in the template.
class CSpinButtonCtrl : public CWnd {
public:
    CSpinButtonCtrl() = default;
    void SetRange(int nLower, int nUpper);  // the down arrow goes towards nLower
    void GetRange(int& lower, int& upper) const;
    int GetPos() const;  // the buddy's integer when it holds one, else the last position
    int SetPos(int nPos);  // returns the previous position
    CWnd* GetBuddy() const;
};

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
