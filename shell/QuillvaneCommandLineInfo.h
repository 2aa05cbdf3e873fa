// SPDX-License-Identifier: MIT
// The desktop program's command line: the framework's (file names, --no-splash) and the options
// that run a command over the files named at once, as a file manager's actions start it.
#pragma once
#include "platform/gui/CCommandLineInfo.h"

class CQuillvaneCommandLineInfo : public CCommandLineInfo {
public:
    void ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast) override;

    // The command that runs once the files are listed: ID_FILE_ENCRYPT, ID_FILE_DECRYPT,
    // ID_FILE_WIPE, or 0 for none. The last such option counts (main() refuses two).
    UINT m_nStartCommand = 0;
};

// The command of an option without its dashes ("encrypt": ID_FILE_ENCRYPT), or 0.
UINT StartCommandOfOption(const char* option);
