// What qvn tells the user on standard error: messages prefixed "qvn: ", and a progress line that
// is redrawn in place (only on a terminal, never with -q).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

namespace qvn {

class Reporter {
public:
    Reporter(std::FILE* out, bool showProgress) : m_out(out), m_showProgress(showProgress) {}
    ~Reporter() { EndProgress(); }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // "qvn: TEXT" on a line of its own (the progress line is cleared first).
    void Message(const std::string& text);
    // How many messages were shown so far.
    std::size_t messageCount() const { return m_messages; }

    // "qvn: [i/n] PATH", replacing the previous progress line.
    void Progress(std::size_t index, std::size_t count, const std::string& path);
    // Clears the progress line (before something else is written to the terminal).
    void EndProgress();

private:
    std::FILE* m_out;
    bool m_showProgress;
    bool m_lineShown = false;
    std::size_t m_messages = 0;
};

}  // namespace qvn
