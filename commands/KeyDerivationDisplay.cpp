// SPDX-License-Identifier: MIT
#include "commands/KeyDerivationDisplay.h"

#include "resources/Resource.h"
#include "resources/Resources.h"

// Swaps the dialog's file line for the key notice on the first wait that finds a derivation
// running, keeping the path so EndFile can restore it; later waits only pump messages.
void KeyDerivationDisplay::Wait() {
    if (!m_shown && m_deriving.load()) {
        if (CWnd* line = m_progress.GetDlgItem(IDC_PROGRESS_FILE)) line->GetWindowText(m_path);
        CString text;
        text.Format(qv::res::LoadResourceString(IDS_DERIVING_KEY), m_path.GetString());
        m_progress.SetFileLabel(text);
        m_shown = true;
    }
    m_progress.PumpMessages();
}

void KeyDerivationDisplay::EndFile() {
    if (m_shown) m_progress.SetFileLabel(m_path);
    m_shown = false;
}
