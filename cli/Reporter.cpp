// SPDX-License-Identifier: MIT
#include "cli/Reporter.h"

#include <cstring>

#include "cli/Escape.h"

namespace qvn {

// Writes messages, records and a redrawn progress line to one stream, with one mutex around each
// piece of output. Message and Record first clear a shown progress line through EndLocked, so
// their text starts on an empty line, while both Progress forms build a text and hand it to Line.
// m_lineShown and m_lineWidth carry the state from one draw to the next and are touched only with
// the mutex held.
bool TermTakesEscapes(const char* term) {
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

void Reporter::Message(const std::string& text) {
    // The callback runs before the mutex is taken, so one that reports through this same object
    // does not deadlock.
    const std::string reason = m_explain ? m_explain(text) : std::string();
    std::lock_guard<std::mutex> lock(m_mutex);
    EndLocked();
    std::fprintf(m_out, "qvn: %s\n", EscapeControls(text).c_str());
    if (!reason.empty()) std::fprintf(m_out, "qvn: %s\n", EscapeControls(reason).c_str());
    std::fflush(m_out);
}

void Reporter::Record(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndLocked();
    std::fprintf(m_out, "%s\n", EscapeControls(text).c_str());
    std::fflush(m_out);
}

void Reporter::Progress(std::size_t index, std::size_t count, const std::string& path) {
    if (!m_showProgress) return;
    Line("qvn: [" + std::to_string(index) + "/" + std::to_string(count) + "] " + path);
}

void Reporter::Progress(std::size_t index, std::size_t count, const std::string& path,
                        std::uint64_t done, std::uint64_t total) {
    if (!m_showProgress) return;
    // Keeps the first number from passing the second: 70 MiB done of 64 shows as 64.0/64.0.
    if (done > total) done = total;
    char bytes[64];
    const double mib = 1024.0 * 1024.0;
    std::snprintf(bytes, sizeof bytes, "  %.1f/%.1f MiB", static_cast<double>(done) / mib,
                  static_cast<double>(total) / mib);
    Line("qvn: [" + std::to_string(index) + "/" + std::to_string(count) + "] " + path + bytes);
}

void Reporter::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string shown = EscapeControls(text);
    if (m_escapes) {
        // "\r" to the start of the line, "\033[K" erases the rest of the previous one.
        std::fprintf(m_out, "\r%s\033[K", shown.c_str());
    } else {
        // Blanks over what the previous line had beyond this one.
        const std::size_t pad =
            m_lineShown && m_lineWidth > shown.size() ? m_lineWidth - shown.size() : 0;
        // After a line of 30 bytes, one of 24 gets 6 blanks, which cover the old tail.
        std::fprintf(m_out, "\r%s%s", shown.c_str(), std::string(pad, ' ').c_str());
        m_lineWidth = shown.size();
    }
    std::fflush(m_out);
    m_lineShown = true;
}

void Reporter::EndProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndLocked();
}

// The caller holds m_mutex. It is not recursive, so Message and Record must call this and not
// EndProgress.
void Reporter::EndLocked() {
    if (!m_lineShown) return;
    if (m_escapes) {
        std::fputs("\r\033[K", m_out);
    } else {
        std::fprintf(m_out, "\r%s\r", std::string(m_lineWidth, ' ').c_str());
    }
    std::fflush(m_out);
    m_lineShown = false;
}

}  // namespace qvn
