// SPDX-License-Identifier: MIT
// qvn's voice, on the terminal: what the core has to say becomes "qvn: TEXT" lines, in
// FileCipher's words; Yes/No questions (whether an output may be overwritten) are answered by -f
// or -n, else asked on the terminal, and answered No when there is none. It is handed to the job
// and the streams; qvn installs no global prompter, since nothing it runs shows a message box.
#pragma once
#include <string>

#include "cli/Options.h"
#include "cli/Reporter.h"
#include "cli/Terminal.h"
#include "container/Voice.h"
#include "platform/base/MessageBox.h"

namespace qvn {

class TerminalPrompter final : public qv::Voice {
public:
    // How the last question was answered.
    enum class Answer { None, Forced, Refused, UserYes, UserNo, NoTerminal };

    TerminalPrompter(Overwrite policy, Terminal& terminal, Reporter& reporter)
        : m_policy(policy), m_terminal(terminal), m_reporter(reporter) {}

    // A message (MB_OK) as a "qvn: TEXT" line, answered IDOK; a Yes/No question (MB_YESNO) by
    // the policy, else on the terminal: IDYES or IDNO.
    int Show(const std::string& text, unsigned style);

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

}  // namespace qvn
