// SPDX-License-Identifier: MIT
// What qvn tells the user on standard error: messages prefixed "qvn: ", and a progress line that
// is redrawn in place (only on a terminal, never with -q). Control characters in the texts (from
// file names) are shown escaped (EscapeControls). Safe to call from a second thread that
// updates the progress line while the main thread works. A terminal that takes no escape
// sequences (TERM dumb or unset) gets the line redrawn with a carriage return and blanks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace qvn {

// True when a terminal of this TERM value (null: unset) takes escape sequences.
bool TermTakesEscapes(const char* term);

class Reporter {
public:
    Reporter(std::FILE* out, bool showProgress, bool escapes = true)
        : m_out(out), m_showProgress(showProgress), m_escapes(escapes) {}
    ~Reporter() { EndProgress(); }
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // "qvn: TEXT" on a line of its own (the progress line is cleared first), followed by the
    // line that explain gives for it, if any ("qvn: FILE: reason").
    void Message(const std::string& text);
    // What gives the line that follows a message ("" for none); null: nothing follows.
    void SetExplain(std::function<std::string(const std::string&)> explain) {
        m_explain = std::move(explain);
    }

    // TEXT on a line of its own, without the prefix: the record of a file done (-v).
    void Record(const std::string& text);

    bool showsProgress() const { return m_showProgress; }

    // "qvn: [i/n] PATH", replacing the previous progress line.
    void Progress(std::size_t index, std::size_t count, const std::string& path);
    // The same with the bytes done so far: "qvn: [i/n] PATH  12.5/64.0 MiB".
    void Progress(std::size_t index, std::size_t count, const std::string& path,
                  std::uint64_t done, std::uint64_t total);
    // Clears the progress line (before something else is written to the terminal).
    void EndProgress();

private:
    void Line(const std::string& text);
    void EndLocked();

    std::function<std::string(const std::string&)> m_explain;
    std::mutex m_mutex;
    std::FILE* m_out;
    bool m_showProgress;
    bool m_escapes;
    bool m_lineShown = false;
    std::size_t m_lineWidth = 0;  // of the line shown, for a terminal without escapes
};

}  // namespace qvn
