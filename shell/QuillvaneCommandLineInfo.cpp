// SPDX-License-Identifier: MIT
#include "shell/QuillvaneCommandLineInfo.h"

#include <cstring>

#include "resources/Resource.h"

// Maps the encrypt, decrypt and wipe options to menu command ids; ParseParam stores the command, a
// later one replacing an earlier, and passes everything else to the base class.
UINT StartCommandOfOption(const char* option) {
    if (!option) return 0;
    if (std::strcmp(option, "encrypt") == 0) return ID_FILE_ENCRYPT;
    if (std::strcmp(option, "decrypt") == 0) return ID_FILE_DECRYPT;
    if (std::strcmp(option, "wipe") == 0) return ID_FILE_WIPE;
    return 0;
}

void CQuillvaneCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast) {
    // A file that is itself called "encrypt" arrives without the flag and stays a file name.
    if (bFlag) {
        if (const UINT command = StartCommandOfOption(pszParam)) {
            m_nStartCommand = command;
            return;
        }
    }
    CCommandLineInfo::ParseParam(pszParam, bFlag, bLast);
}
