#include "cli/Reporter.h"

#include "cli/Escape.h"

namespace qvn {

void Reporter::Message(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndLocked();
    std::fprintf(m_out, "qvn: %s\n", EscapeControls(text).c_str());
    std::fflush(m_out);
}

void Reporter::Progress(std::size_t index, std::size_t count, const std::string& path) {
    if (!m_showProgress) return;
    Line("qvn: [" + std::to_string(index) + "/" + std::to_string(count) + "] " + path);
}

void Reporter::Progress(std::size_t index, std::size_t count, const std::string& path,
                        std::uint64_t done, std::uint64_t total) {
    if (!m_showProgress) return;
    if (done > total) done = total;
    char bytes[64];
    const double mib = 1024.0 * 1024.0;
    std::snprintf(bytes, sizeof bytes, "  %.1f/%.1f MiB", static_cast<double>(done) / mib,
                  static_cast<double>(total) / mib);
    Line("qvn: [" + std::to_string(index) + "/" + std::to_string(count) + "] " + path + bytes);
}

void Reporter::Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // "\r" to the start of the line, "\033[K" erases the rest of the previous one.
    std::fprintf(m_out, "\r%s\033[K", EscapeControls(text).c_str());
    std::fflush(m_out);
    m_lineShown = true;
}

void Reporter::EndProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    EndLocked();
}

void Reporter::EndLocked() {
    if (!m_lineShown) return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_lineShown = false;
}

}  // namespace qvn
