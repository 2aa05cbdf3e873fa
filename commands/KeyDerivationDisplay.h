// SPDX-License-Identifier: MIT
// What the progress dialog shows while a batch waits for a key that is derived on another
// thread: "Deriving key for PATH..." in place of the path of the file in hand, and it keeps
// answering meanwhile (a click on Cancel is kept as a request, and takes effect before the next
// file).
#pragma once
#include <atomic>

#include "commands/ProgressDlg.h"
#include "platform/base/CString.h"

class KeyDerivationDisplay {
public:
    // deriving: true while a key is being derived.
    KeyDerivationDisplay(CProgressDlg& progress, const std::atomic<bool>& deriving)
        : m_progress(progress), m_deriving(deriving) {}

    // The job's wait hook: called again and again while it waits for a key. The first call of
    // a file takes the path from the dialog's line.
    void Wait();
    // After the file: the line names the file again.
    void EndFile();

private:
    CProgressDlg& m_progress;
    const std::atomic<bool>& m_deriving;
    CString m_path;
    bool m_shown = false;
};
