// SPDX-License-Identifier: MIT
#include "tests/support/ScriptedPrompter.h"

namespace qvtest {

// What SetPrompter returns is kept for the destructor to put back, so overlapping instances must
// end in reverse order of creation.
ScriptedPrompter::ScriptedPrompter() : m_previous(qv::SetPrompter(this)) {}
ScriptedPrompter::~ScriptedPrompter() { qv::SetPrompter(m_previous); }

int ScriptedPrompter::Show(CWnd*, const std::string& text, const std::string& caption,
                           unsigned style) {
    shown.push_back({text, caption, style});
    // The script is read only after this call, so the callback can still queue the answer to this
    // very box.
    if (m_onShow) m_onShow(shown.back());
    // A plain message uses up a scripted answer too, not just a question.
    if (!m_answers.empty()) {
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    return IsYesNoQuestion(style) ? IDNO : IDOK;
}

std::vector<std::string> ScriptedPrompter::Texts() const {
    std::vector<std::string> texts;
    for (const Shown& s : shown) texts.push_back(s.text);
    return texts;
}

}  // namespace qvtest
