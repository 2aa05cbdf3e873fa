// SPDX-License-Identifier: MIT
// Dialog data exchange: moves values between a dialog's members and its controls (towards the
// controls when loading, from them with validation when saving). A refused value shows its
// message, puts the focus on the control and stops the exchange: UpdateData returns FALSE and
// the dialog stays open.
#pragma once
#include "platform/base/CString.h"
#include "platform/gui/Types.h"

class CDialog;
class CWnd;

namespace qv::gui {
// Stops an exchange after a refusal; UpdateData catches it.
struct DataExchangeFailure {};
}  // namespace qv::gui

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // The control that later validations refer to; returns its window (never null: a missing
    // control is a programming error and stops the exchange).
    CWnd* PrepareCtrl(int nIDC);
    CWnd* PrepareEditCtrl(int nIDC);
    // Shows nothing; puts the focus on the last prepared control and stops the exchange.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
    int m_idLastControl = 0;
    bool m_bEditLastControl = false;
};

// Attaches rControl to control nIDC (once).
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The text of an edit, static text or button; the integer in an edit field (decimal; refused
// unless it is a whole number within int).
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// The state of a check box: 1 ticked, 0 clear.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// Saving: refuses a text of more than nChars bytes. Loading: limits the edit field to nChars
// bytes.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
// Saving: refuses a value outside minVal..maxVal. Loading: nothing (the value is shown as is).
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
