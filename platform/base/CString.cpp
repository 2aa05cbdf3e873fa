// SPDX-License-Identifier: MIT
#include "platform/base/CString.h"

#include <cstdarg>
#include <cstdio>

#include "platform/base/Scrub.h"

// Formats text in two passes and wipes storage on request. The first pass measures with a copy of
// the arguments, because vsnprintf uses up the list it is given; the second needs one byte more
// for the terminator, so "abc" takes 4.
void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed < 0) {
        va_end(args);
        m_text.clear();
        return;
    }
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(static_cast<std::size_t>(needed));
    m_text.swap(out);
}

void CString::Scrub() noexcept {
    m_text.resize(m_text.capacity());  // no reallocation: the size grows into the capacity
    qv::SecureScrub(m_text.data(), m_text.size());
    m_text.clear();
}
