// SPDX-License-Identifier: MIT
// "About Quillvane": name, version, and two figures of the machine: the total physical memory
// and the free space of the file system that holds the current directory.
#pragma once
#include <string>

#include "platform/gui/CDialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override = default;

    // The two figures as the dialog shows them (controls 1006 and 1007).
    static std::string MemoryText();
    static std::string DiskText();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
