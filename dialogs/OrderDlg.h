// SPDX-License-Identifier: MIT
// "Order": how to obtain the edition with the longer key. Shows its template's texts unchanged.
#pragma once
#include "platform/gui/CDialog.h"

class COrderDlg : public CDialog {
public:
    explicit COrderDlg(CWnd* pParent = nullptr);
    ~COrderDlg() override = default;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
