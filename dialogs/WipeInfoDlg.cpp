// SPDX-License-Identifier: MIT
#include "dialogs/WipeInfoDlg.h"

#include "platform/gui/CDataExchange.h"
#include "resources/Resource.h"

// Moves the pass count between m_passes and its edit box, and lets Yes end the dialog through
// OnOK.
CWipeInfoDlg::CWipeInfoDlg(CWnd* pParent) : CDialog(IDD_WIPE_INFO, pParent) {}

BEGIN_MESSAGE_MAP(CWipeInfoDlg, CDialog)
    ON_BN_CLICKED(IDC_WIPE_YES, OnYes)
END_MESSAGE_MAP()

void CWipeInfoDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_WIPE_PASSES_SPIN, m_passesSpin);
    DDX_Text(pDX, IDC_WIPE_PASSES, m_passes);
    DDV_MinMaxInt(pDX, m_passes, 1, 15);
}

BOOL CWipeInfoDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The base OnInitDialog runs the exchange that attaches m_passesSpin, so the range can only be
    // set after it.
    m_passesSpin.SetRange(1, 15);
    UpdateData(FALSE);
    return TRUE;
}

void CWipeInfoDlg::OnYes() { OnOK(); }
