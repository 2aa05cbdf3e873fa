// SPDX-License-Identifier: MIT
#include "platform/gui/CCommandLineInfo.h"

#include <cstring>

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL) {
    if (bFlag) {
        if (std::strcmp(pszParam, "no-splash") == 0) {
            m_bShowSplash = FALSE;
            return;
        }
        m_ignored.push_back(std::string("--") + pszParam);
        return;
    }
    // The document opens no file: the program takes the names (CWinApp users read
    // m_fileNames) and keeps the shell command as it is.
    if (m_fileNames.empty()) m_strFileName = pszParam;
    m_fileNames.emplace_back(pszParam);
}
