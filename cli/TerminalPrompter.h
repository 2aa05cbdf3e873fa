// SPDX-License-Identifier: MIT
// qvn's voice and message boxes, on the terminal: what the core has to say becomes "qvn: TEXT"
// lines, in FileCipher's words; Yes/No questions (whether an output may be overwritten) are
// answered by -f or -n, else asked on the terminal, and answered No when there is none.
#pragma once
#include <string>

#include "cli/Options.h"
#include "cli/Reporter.h"
#include "cli/Terminal.h"
#include "container/Voice.h"
#include "platform/base/MessageBox.h"

namespace qvn {

class TerminalPrompter final : public qv::Prompter, public qv::Voice {
public:
    // How the last question was answered.
    enum class Answer { None, Forced, Refused, UserYes, UserNo, NoTerminal };

    TerminalPrompter(Overwrite policy, Terminal& terminal, Reporter& reporter)
        : m_policy(policy), m_terminal(terminal), m_reporter(reporter) {}

    int Show(CWnd* owner, const std::string& text, const std::string& caption,
             unsigned style) override;

    void Say(qv::Direction direction, const qv::Outcome& outcome, const char* source,
             const char* destination) override;
    void SayWipe(const char* path, const qv::WipeOutcome& outcome, bool byName) override;
    bool MayReplace(const char* path) override;

    Answer lastAnswer() const { return m_lastAnswer; }

private:
    Overwrite m_policy;
    Terminal& m_terminal;
    Reporter& m_reporter;
    Answer m_lastAnswer = Answer::None;
};

// Installs a prompter for the lifetime of the object and puts the previous one back after.
class ScopedPrompter {
public:
    explicit ScopedPrompter(qv::Prompter* p) : m_previous(qv::SetPrompter(p)) {}
    ~ScopedPrompter() { qv::SetPrompter(m_previous); }
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    qv::Prompter* m_previous;
};

}  // namespace qvn
