// SPDX-License-Identifier: MIT
// "Wipe Info": what one pass writes, the number of passes (1 to 15), the warning that wiped
// files are gone for good, and Yes or No.
#pragma once
#include "platform/gui/CSpinButtonCtrl.h"
#include "platform/gui/CDialog.h"

class CWipeInfoDlg : public CDialog {
public:
    explicit CWipeInfoDlg(CWnd* pParent = nullptr);
    ~CWipeInfoDlg() override = default;

    CSpinButtonCtrl m_passesSpin;
    int m_passes = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnYes();

    DECLARE_MESSAGE_MAP()
};
