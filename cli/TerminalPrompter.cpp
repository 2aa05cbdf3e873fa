// SPDX-License-Identifier: MIT
#include "cli/TerminalPrompter.h"

#include "cli/Escape.h"

namespace qvn {

// Answers the core's message boxes: plain texts go to the reporter, Yes/No questions are settled
// by the policy or, under Ask, on the terminal. Each Yes/No path leaves its cause in m_lastAnswer,
// as IDNO alone does not tell a refusal from a missing terminal.
int TerminalPrompter::Show(CWnd*, const std::string& text, const std::string&, unsigned style) {
    if (!IsYesNoQuestion(style)) {
        m_reporter.Message(text);
        return IDOK;
    }
    switch (m_policy) {
        case Overwrite::Force:
            m_lastAnswer = Answer::Forced;
            return IDYES;
        case Overwrite::NoClobber:
            m_lastAnswer = Answer::Refused;
            return IDNO;
        case Overwrite::Ask:
            break;
    }
    if (!m_terminal.Available()) {
        m_lastAnswer = Answer::NoTerminal;
        return IDNO;
    }
    m_reporter.EndProgress();
    const bool yes = m_terminal.AskYesNo("qvn: " + EscapeControls(text) + " [y/N] ");
    m_lastAnswer = yes ? Answer::UserYes : Answer::UserNo;
    return yes ? IDYES : IDNO;
}

}  // namespace qvn
