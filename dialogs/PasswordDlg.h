// SPDX-License-Identifier: MIT
// "Enter Password Please": the password twice, whether to wipe the sources afterwards and with
// how many passes. Ends with IDOK only for two identical entries of m_minBytes to m_maxBytes
// bytes (5 to 56 unless the command says otherwise) and a pass count of 1 to 15.
#pragma once
#include "platform/base/CString.h"
#include "platform/gui/CEdit.h"
#include "platform/gui/CSpinButtonCtrl.h"
#include "platform/gui/CDialog.h"

class CPasswordDlg : public CDialog {
public:
    explicit CPasswordDlg(CWnd* pParent = nullptr);
    // Overwrites both entries of the password before their memory is released.
    ~CPasswordDlg() override;

    CSpinButtonCtrl m_passesSpin;
    CEdit m_verifyEdit;
    CEdit m_passwordEdit;
    CString m_password;
    CString m_verify;
    int m_passes = 1;
    BOOL m_wipe = FALSE;

    static constexpr int kMaxPasswordBytes = 56;
    static constexpr int kMinPasswordBytes = 5;

    // Set by the command before DoModal. The bytes of UTF-8 a password may have: m_minBytes is
    // kMinPasswordBytes, or 1 (any non-empty password); m_maxBytes limits both fields.
    int m_minBytes = kMinPasswordBytes;
    int m_maxBytes = kMaxPasswordBytes;
    // The string that replaces the warning about the 32 bit key (0: that warning stays).
    UINT m_warningId = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOkButton();

    DECLARE_MESSAGE_MAP()
};
