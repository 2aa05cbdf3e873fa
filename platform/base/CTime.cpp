// SPDX-License-Identifier: MIT
#include "platform/base/CTime.h"

#include <clocale>
#include <locale.h>

// Turns a moment into local time text, giving an empty string when there is no format or the
// conversion fails.
CTime CTime::GetCurrentTime() { return CTime(std::time(nullptr)); }

CString CTime::Format(const char* pszFormat) const {
    if (!pszFormat || !*pszFormat) return CString();
    std::tm local{};
    if (!localtime_r(&m_time, &local)) return CString();
    // Created on the first call and kept for the process; if that fails, strftime with the current
    // locale stands in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char buffer[256];
    const std::size_t n = cLocale ? strftime_l(buffer, sizeof buffer, pszFormat, &local, cLocale)
                                  : std::strftime(buffer, sizeof buffer, pszFormat, &local);
    return n ? CString(std::string(buffer, n)) : CString();
}
