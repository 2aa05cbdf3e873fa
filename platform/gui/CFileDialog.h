// SPDX-License-Identifier: MIT
// The open-file dialog: Qt's file dialog, or a chooser that tests install. The result is
// written into the dialog's name buffer as the Windows framework did: for one file its full
// path; for several the folder, then each name, each followed by a NUL, and a final NUL. A
// result that does not fit into m_ofn.nMaxFile bytes is refused (DoModal gives IDCANCEL).
// Unless OFN_NOCHANGEDIR is given, a result makes the folder of the first chosen file the
// process's current folder, as the Windows dialog does.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/base/CString.h"
#include "platform/gui/Types.h"

class CWnd;

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;  // without it, a chosen file's folder becomes current
constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

struct OPENFILENAME {
    DWORD Flags = 0;
    char* lpstrFile = nullptr;   // the name buffer: starting name in, result out
    DWORD nMaxFile = 0;          // its size in bytes
    DWORD nFilterIndex = 1;      // 1-based
    const char* lpstrTitle = nullptr;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrDefExt = nullptr;
};

// An iteration position over the chosen names.
using POSITION = struct PositionTag*;

namespace qv::gui {

struct FileChooserRequest {
    bool open = true;
    bool multiple = false;
    bool fileMustExist = false;
    bool pathMustExist = false;
    std::string title;                 // empty: the dialog's own ("Open")
    std::string initialName;           // the text the name box starts with ("*.qvn")
    std::string initialDirectory;      // empty: the current folder
    std::string defaultExtension;
    std::vector<std::pair<std::string, std::string>> filters;  // name, patterns ("*.qvn")
    int selectedFilter = 0;            // 0-based
    CWnd* owner = nullptr;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // Fills paths with the chosen files' full paths, in the dialog's order; false: cancelled.
    virtual bool Choose(const FileChooserRequest& request, std::vector<std::string>& paths) = 0;
};

// Installs chooser (not owned); nullptr restores Qt's dialog. Returns the previous one.
FileChooser* SetFileChooser(FileChooser* chooser) noexcept;

}  // namespace qv::gui

class CFileDialog {
public:
    // lpszFilter: "name|patterns|name|patterns||".
    explicit CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr,
                         const char* lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const char* lpszFilter = nullptr, CWnd* pParentWnd = nullptr);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK with a result in m_ofn.lpstrFile, else IDCANCEL.
    virtual int DoModal();

    POSITION GetStartPosition() const;
    // The full path at pos; advances pos (nullptr after the last).
    CString GetNextPathName(POSITION& pos) const;

    OPENFILENAME m_ofn;

private:
    BOOL m_bOpenFileDialog;
    std::string m_defExt;
    std::vector<std::pair<std::string, std::string>> m_filters;
    CWnd* m_pParentWnd;
    std::vector<char> m_ownBuffer;
};
