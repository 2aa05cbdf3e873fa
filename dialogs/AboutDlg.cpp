// SPDX-License-Identifier: MIT
#include "dialogs/AboutDlg.h"

#include "platform/base/CString.h"
#include "platform/base/SystemInfo.h"
#include "platform/gui/CDataExchange.h"
#include "resources/Resource.h"
#include "resources/Resources.h"

namespace {
// Fills the about box with two machine figures when it opens. OnInitDialog puts the results of
// MemoryText and DiskText into their controls; both are static and query the system at each call,
// so they work without a dialog. Their wording comes from string resources through String, which
// turns a missing one into empty text instead of a null pointer.
const char* String(unsigned id) {
    const char* text = qv::res::LoadResourceString(id);
    return text ? text : "";
}
}  // namespace

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr) {}

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

void CAboutDlg::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

std::string CAboutDlg::MemoryText() {
    CString text;
    // Bytes to units of 1024: 8589934592 becomes 8388608.
    text.Format(String(IDS_PHYSICAL_MEMORY),
                static_cast<unsigned long>(qv::TotalPhysicalMemory() >> 10));
    return text.str();
}

std::string CAboutDlg::DiskText() {
    qv::FreeSpaceInfo info;
    if (!qv::FreeSpaceOfCurrentDirectory(info)) return String(IDS_DISK_UNAVAILABLE);
    CString text;
    text.Format(String(IDS_DISK_FREE), static_cast<unsigned long>(info.bytesAvailable >> 10),
                info.mountPoint.c_str());
    return text.str();
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_PHYSICAL_MEMORY, MemoryText().c_str());
    SetDlgItemText(IDC_DISK_SPACE, DiskText().c_str());
    return TRUE;
}
