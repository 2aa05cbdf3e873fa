#include "cli/Reporter.h"

namespace qvn {

void Reporter::Message(const std::string& text) {
    EndProgress();
    std::fprintf(m_out, "qvn: %s\n", text.c_str());
    std::fflush(m_out);
    ++m_messages;
}

void Reporter::Progress(std::size_t index, std::size_t count, const std::string& path) {
    if (!m_showProgress) return;
    // "\r" to the start of the line, "\033[K" erases the rest of the previous one.
    std::fprintf(m_out, "\rqvn: [%zu/%zu] %s\033[K", index, count, path.c_str());
    std::fflush(m_out);
    m_lineShown = true;
}

void Reporter::EndProgress() {
    if (!m_lineShown) return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_lineShown = false;
}

}  // namespace qvn
