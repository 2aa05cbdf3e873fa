// SPDX-License-Identifier: MIT
// The file error that CFile raises: a cause code and the operating system's error number.
#pragma once

class CFileException {
public:
    // Cause codes. none (0) marks an error that was not caused by the file system; every other
    // value is positive.
    enum Cause : int {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException() = default;
    CFileException(int cause, long osError) : m_cause(cause), m_lOsError(osError) {}

    // The cause that fits an errno value (0 gives none).
    static int OsErrorToCause(long osError);
    // A CFileException for errno value osError.
    static CFileException FromOsError(long osError) {
        return CFileException(OsErrorToCause(osError), osError);
    }

    int m_cause = none;
    long m_lOsError = 0;  // errno
};
