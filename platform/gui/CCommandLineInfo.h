// SPDX-License-Identifier: MIT
// What the command line asks for, as CWinApp::ParseCommandLine fills it in.
#pragma once
#include <string>
#include <vector>

#include "platform/base/CString.h"
#include "platform/gui/Types.h"

// The result of parsing the command line. The program's own options: --no-splash (no splash
// screen). Qt's own options (-platform, -style, ...) are taken by Qt before this parse. Every
// other argument that does not begin with "-", and every argument after "--", is a file name.
class CCommandLineInfo {
public:
    enum ShellCommand { FileNew, FileOpen, FileNothing = -1 };

    CCommandLineInfo() = default;
    virtual ~CCommandLineInfo() = default;

    // One argument: pszParam without its leading "-" or "--" when bFlag.
    virtual void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast);

    BOOL m_bShowSplash = TRUE;
    ShellCommand m_nShellCommand = FileNew;
    CString m_strFileName;
    std::vector<std::string> m_fileNames;  // every file name, in the order given
    std::vector<std::string> m_ignored;    // options the program does not know
};
