// SPDX-License-Identifier: MIT
// The message boxes of a test: every text, caption and style is recorded, and questions are
// answered from a script. Installed as the prompter while it exists.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/MessageBox.h"

namespace qvtest {

struct Shown {
    std::string text;
    std::string caption;
    unsigned style;
};

class ScriptedPrompter final : public qv::Prompter {
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    // Answers in order; once used up: IDOK to a message, IDNO to a question.
    void Answer(int id) { m_answers.push_back(id); }
    // Runs as each message box is shown, before it is answered.
    void OnShow(std::function<void(const Shown&)> f) { m_onShow = std::move(f); }
    int Show(CWnd* owner, const std::string& text, const std::string& caption, unsigned style) override;

    // The texts of every message box shown so far.
    std::vector<std::string> Texts() const;

    std::vector<Shown> shown;

private:
    qv::Prompter* m_previous;
    std::deque<int> m_answers;
    std::function<void(const Shown&)> m_onShow;
};

}  // namespace qvtest
