// SPDX-License-Identifier: MIT
// A point in time with strftime formatting. Formats in the C locale, whatever the user's
// locale: "%X" is always 24-hour hours, minutes and seconds (14:05:09).
#pragma once
#include <ctime>

#include "platform/base/CString.h"

class CTime {
public:
    CTime() = default;
    explicit CTime(std::time_t time) : m_time(time) {}
    static CTime GetCurrentTime();
    std::time_t GetTime() const { return m_time; }
    // strftime of the local time; empty when the result would exceed 255 bytes.
    CString Format(const char* pszFormat) const;

private:
    std::time_t m_time = 0;
};
