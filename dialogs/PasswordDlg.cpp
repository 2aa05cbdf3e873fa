// SPDX-License-Identifier: MIT
#include "dialogs/PasswordDlg.h"

#include <cstring>

#include "platform/base/MessageBox.h"
#include "platform/gui/CDataExchange.h"
#include "resources/Resource.h"
#include "resources/Resources.h"

// Asks for a password twice, together with a pass count and a wipe option. DoDataExchange ties the
// controls to the members, while OnOkButton, reached by button or Enter, reads the two edits
// directly and calls OnOK only if they match and are long enough. The members holding the
// passwords are scrubbed on destruction, so a caller must take what it needs before then.
CPasswordDlg::CPasswordDlg(CWnd* pParent) : CDialog(IDD_PASSWORD, pParent) {}

CPasswordDlg::~CPasswordDlg() {
    m_password.Scrub();
    m_verify.Scrub();
}

BEGIN_MESSAGE_MAP(CPasswordDlg, CDialog)
    ON_BN_CLICKED(IDC_PASSWORD_OK, OnOkButton)
    ON_COMMAND(IDOK, OnOkButton)  // the Enter key: the dialog has no default button
END_MESSAGE_MAP()

void CPasswordDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PASSES_SPIN, m_passesSpin);
    DDX_Control(pDX, IDC_VERIFY, m_verifyEdit);
    DDX_Control(pDX, IDC_PASSWORD, m_passwordEdit);
    DDX_Text(pDX, IDC_PASSWORD, m_password);
    // Each DDV check follows the DDX call for its own field, as it tests the value just
    // transferred.
    DDV_MaxChars(pDX, m_password, m_maxBytes);
    DDX_Text(pDX, IDC_VERIFY, m_verify);
    DDV_MaxChars(pDX, m_verify, m_maxBytes);
    DDX_Text(pDX, IDC_PASSES, m_passes);
    DDV_MinMaxInt(pDX, m_passes, 1, 15);
    DDX_Check(pDX, IDC_WIPE_SOURCE, m_wipe);
}

BOOL CPasswordDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Keep these limits equal to those of the DDV_MinMaxInt check on m_passes.
    m_passesSpin.SetRange(1, 15);
    UpdateData(FALSE);
    if (m_warningId != 0)
        if (const char* warning = qv::res::LoadResourceString(m_warningId))
            SetDlgItemText(IDC_PASSWORD_WARNING, warning);
    // The first tab stop of the template is Cancel; typing should go into the password field.
    m_passwordEdit.SetFocus();
    // FALSE tells the dialog code that the focus has been set here, so it doesn't move it to the
    // first tab stop.
    return FALSE;
}

void CPasswordDlg::OnOkButton() {
    CString password;
    CString verify;
    m_passwordEdit.GetWindowText(password);
    m_verifyEdit.GetWindowText(verify);
    // Byte for byte: case matters and nothing is trimmed.
    const bool match = std::strcmp(password, verify) == 0;
    const int length = password.GetLength();  // bytes of UTF-8
    // Both copies are wiped before any return or message box, so they don't linger while a box is
    // open; match and length are therefore taken first.
    password.Scrub();
    verify.Scrub();
    if (!match) {
        MessageBoxA(this, "Passwords do not match, please enter them again.", qv::ApplicationTitle().c_str(), MB_OK);
        return;
    }
    if (length < m_minBytes) {
        MessageBoxA(this,
                    m_minBytes > 1 ? "Please enter a password with five or more characters"
                                   : "Please enter a password",
                    qv::ApplicationTitle().c_str(), MB_OK);
        return;
    }
    OnOK();
}
