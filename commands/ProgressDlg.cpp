// SPDX-License-Identifier: MIT
#include "commands/ProgressDlg.h"

#include "platform/gui/CDataExchange.h"
#include "platform/gui/MessagePump.h"
#include "resources/Resource.h"
#include "resources/Resources.h"

// Drives the modeless dialog that a batch steps through on one thread. Create disables the owner
// window, and DestroyWindow or the destructor gives it back. Between files the caller steps the
// bar, which first dispatches pending messages and then refreshes the percentage; a Cancel click
// handled by such a pump only sets a flag, which PollCancel hands over and clears.
int ProgressPercent(int position, int lower, int upper) {
    int percent = static_cast<int>((static_cast<long long>(position) - lower) * 100 /
                                   (static_cast<long long>(upper) - lower));
    // 150 becomes 50 and 200 becomes 0; exactly 100 is kept, so a finished batch does not read 0%.
    if (percent != 100) percent %= 100;
    return percent;
}

std::string ProgressPercentText(int position, int lower, int upper) {
    CString text;
    text.Format("%d%c", ProgressPercent(position, lower, upper), '%');
    return text.str();
}

CProgressDlg::CProgressDlg(UINT captionId) : CDialog(IDD_PROGRESS, nullptr) {
    if (captionId != 0) m_captionId = captionId;
}

CProgressDlg::~CProgressDlg() {
    // Called here because, once the base destructor runs, a virtual call no longer reaches this
    // class's override, and the owner would stay disabled.
    if (GetSafeHwnd()) DestroyWindow();
}

BOOL CProgressDlg::Create(CWnd* parent) {
    m_owner = GetSafeOwner(parent);  // the main window for a null parent
    // An owner that was already disabled is left alone, so closing this dialog does not enable a
    // window that something else disabled.
    if (m_owner && m_owner->IsWindowEnabled()) {
        m_owner->EnableWindow(FALSE);
        m_ownerDisabled = TRUE;
    }
    if (!CDialog::Create(IDD_PROGRESS, parent)) {
        ReenableOwner();
        return FALSE;
    }
    return TRUE;
}

BOOL CProgressDlg::DestroyWindow() {
    // Both are read first, since ReenableOwner clears the flag that the last step tests.
    CWnd* owner = m_owner;
    const bool hadDisabled = m_ownerDisabled != FALSE;
    ReenableOwner();
    const BOOL destroyed = CDialog::DestroyWindow();
    // The owner takes over as the active window (without a window manager nothing else does).
    if (destroyed && hadDisabled && owner->IsWindowVisible()) owner->ShowWindow(SW_SHOW);
    return destroyed;
}

void CProgressDlg::ReenableOwner() {
    if (m_ownerDisabled && m_owner) m_owner->EnableWindow(TRUE);
    m_ownerDisabled = FALSE;
}

void CProgressDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROGRESS_BAR, m_bar);
}

BOOL CProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_bar.SetRange(m_lower, m_upper);
    m_bar.SetStep(m_step);
    m_bar.SetPos(m_lower);
    const char* caption = qv::res::LoadResourceString(m_captionId);
    SetWindowText(caption ? caption : "");
    return TRUE;
}

void CProgressDlg::OnOK() {}  // the dialog stays open

void CProgressDlg::OnCancel() { m_cancelRequested = TRUE; }

void CProgressDlg::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    m_bar.SetRange(lower, upper);
}

void CProgressDlg::SetStep(int step) {
    m_step = step;
    m_bar.SetStep(step);
}

void CProgressDlg::PumpPendingMessages() {
    AfxPumpPendingMessages();
}

void CProgressDlg::PumpMessages() { PumpPendingMessages(); }

void CProgressDlg::ShowPercent(int position) {
    const std::string text = ProgressPercentText(position, m_lower, m_upper);
    CWnd* label = GetDlgItem(IDC_PROGRESS_PERCENT);
    if (!label) return;
    CString current;
    label->GetWindowText(current);
    // Unchanged text is not set again, which spares the label a needless repaint.
    if (current.str() != text) label->SetWindowText(text.c_str());
}

int CProgressDlg::StepIt() {
    PumpPendingMessages();
    const int previous = m_bar.StepIt();
    // The bar returns the position before the step: with range 0 to 3 and step 1, the first call
    // gets 0 and shows 33%.
    ShowPercent(previous + m_step);
    return previous;
}

int CProgressDlg::SetPos(int position) {
    PumpPendingMessages();
    const int previous = m_bar.SetPos(position);
    ShowPercent(position);
    return previous;
}

int CProgressDlg::OffsetPos(int delta) {
    PumpPendingMessages();
    const int previous = m_bar.OffsetPos(delta);
    ShowPercent(previous + delta);
    return previous;
}

void CProgressDlg::SetFileLabel(const char* text) { SetDlgItemText(IDC_PROGRESS_FILE, text); }

BOOL CProgressDlg::PollCancel() {
    // Pumping first lets a click still waiting in the queue count for this poll.
    PumpPendingMessages();
    const BOOL requested = m_cancelRequested;
    // Cleared on reading, so one click raises one question; after a No the batch goes on until the
    // next click.
    m_cancelRequested = FALSE;
    return requested;
}
