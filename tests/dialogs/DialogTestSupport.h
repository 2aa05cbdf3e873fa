// Helpers of the dialog tests: a prompter that records every message box and answers from a
// script, and a way to operate a modal dialog from inside its own modal loop.
#pragma once
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/MessageBox.h"
#include "platform/gui/CDialog.h"

namespace qvtest {

struct Shown {
    std::string text;
    std::string caption;
    unsigned style;
};

class ScriptedPrompter final : public qv::Prompter {
public:
    ScriptedPrompter() { m_previous = qv::SetPrompter(this); }
    ~ScriptedPrompter() override { qv::SetPrompter(m_previous); }
    // Answers in order; when the script is used up: IDOK for MB_OK, IDNO for MB_YESNO.
    void Answer(int id) { m_answers.push_back(id); }
    // Runs when the message box with that index (0-based) is shown, before it is answered.
    void OnShow(std::function<void(const Shown&)> f) { m_onShow = std::move(f); }
    int Show(CWnd*, const std::string& text, const std::string& caption, unsigned style) override;

    std::vector<Shown> shown;

private:
    qv::Prompter* m_previous = nullptr;
    std::deque<int> m_answers;
    std::function<void(const Shown&)> m_onShow;
};

// Shown for a dialog that the interaction left open (the helper then ends it).
constexpr int kLeftOpen = -100;

// Runs dialog.DoModal(); once the dialog shows, interaction runs inside its modal loop. If the
// interaction leaves the dialog open, it is ended and kLeftOpen returned.
int RunModal(CDialog& dialog, const std::function<void(CDialog&)>& interaction);

// The same for whatever dialogs open while body runs (one interaction per dialog, in order).
void WithDialogs(std::vector<std::function<void(CDialog&)>> interactions,
                 const std::function<void()>& body, int* leftOpen = nullptr);

QWidget* Control(CDialog& dialog, int id);
template <class W>
W* Control(CDialog& dialog, int id) {
    return qobject_cast<W*>(Control(dialog, id));
}
QWidget* WindowOf(CWnd& wnd);

// Types text into control id as keystrokes (the field's limits apply).
void Type(CDialog& dialog, int id, const QString& text);
void Click(CDialog& dialog, int id);
void Key(QWidget* target, Qt::Key key);
// The up or down arrow of up-down control id.
void Arrow(CDialog& dialog, int upDownId, bool up);

}  // namespace qvtest
