// SPDX-License-Identifier: MIT
// The modeless progress dialog of the batch commands: caption, the path in hand, a bar with its
// percentage and a Cancel button. While it exists it keeps its owner (the main window) disabled;
// each step and each cancel poll dispatches the pending messages, so the program stays
// responsive. Cancel only raises a request that the command polls between files.
#pragma once
#include <string>

#include "platform/gui/CProgressCtrl.h"
#include "platform/gui/CDialog.h"
#include "resources/Resource.h"

// The percentage shown for position in lower..upper: truncating, and above 100 it starts over
// (150 gives 50) while exactly 100 stays 100. Needs upper > lower.
int ProgressPercent(int position, int lower, int upper);
// Its label text, e.g. "33%".
std::string ProgressPercentText(int position, int lower, int upper);

class CProgressDlg : public CDialog {
public:
    explicit CProgressDlg(UINT captionId = 0);  // 0: the default caption, IDS_PROGRESS_CAPTION
    ~CProgressDlg() override;

    BOOL Create(CWnd* parent = nullptr);
    BOOL DestroyWindow() override;

    void SetRange(int lower, int upper);
    void SetStep(int step);
    int StepIt();
    int SetPos(int position);
    int OffsetPos(int delta);
    void SetFileLabel(const char* text);
    BOOL PollCancel();
    // Dispatches the pending messages and nothing else (a cancel request stays for PollCancel):
    // for the waits within one file.
    void PumpMessages();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ReenableOwner();
    void ShowPercent(int position);
    void PumpPendingMessages();

    CProgressCtrl m_bar;
    UINT m_captionId = IDS_PROGRESS_CAPTION;
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 10;
    BOOL m_cancelRequested = FALSE;
    BOOL m_ownerDisabled = FALSE;
    CWnd* m_owner = nullptr;
};
