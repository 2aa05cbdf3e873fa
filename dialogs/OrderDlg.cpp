// SPDX-License-Identifier: MIT
#include "dialogs/OrderDlg.h"

#include "platform/gui/CDataExchange.h"
#include "resources/Resource.h"

// Shows the IDD_ORDER template with CDialog's own behaviour: the message map is empty and no
// fields are exchanged.
COrderDlg::COrderDlg(CWnd* pParent) : CDialog(IDD_ORDER, pParent) {}

BEGIN_MESSAGE_MAP(COrderDlg, CDialog)
END_MESSAGE_MAP()

void COrderDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
