// SPDX-License-Identifier: MIT
#include "cli/TerminalPrompter.h"

#include "cli/Escape.h"
#include "cli/FailureReason.h"
#include "container/FileCipher.h"

namespace qvn {
namespace {

// Puts the core's outcomes and questions on the user's terminal. Outcome texts pass through a
// filter that drops empty ones, while questions go to Show, which lets the overwrite policy answer
// before the terminal is tried.
void Tell(Reporter& reporter, const std::string& message) {
    if (!message.empty()) reporter.Message(message);
}

}  // namespace

void TerminalPrompter::Say(qv::Direction direction, const qv::Outcome& outcome, const char* source,
                           const char* destination) {
    // The container's own text takes precedence over the general one, and the reason follows as a
    // separate message.
    const std::string own = ContainerText(outcome, source);
    Tell(m_reporter, own.empty() ? FileCipher::OutcomeText(direction, outcome, source, destination) : own);
    Tell(m_reporter, OutcomeReason(outcome, source));
}

void TerminalPrompter::SayWipe(const char* path, const qv::WipeOutcome& outcome, bool byName) {
    Tell(m_reporter, FileCipher::WipeText(path, outcome, byName));
}

bool TerminalPrompter::MayReplace(const char* path) {
    return Show(FileCipher::OverwriteQuestion(path), MB_YESNO) == IDYES;
}

// Each path of a question sets m_lastAnswer, so a caller can tell a refusal by -n from one by the
// user; a plain message leaves it unchanged.
int TerminalPrompter::Show(const std::string& text, unsigned style) {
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
    // Otherwise the question would land on the progress line.
    m_reporter.EndProgress();
    const bool yes = m_terminal.AskYesNo("qvn: " + EscapeControls(text) + " [y/N] ");
    m_lastAnswer = yes ? Answer::UserYes : Answer::UserNo;
    return yes ? IDYES : IDNO;
}

}  // namespace qvn
