// SPDX-License-Identifier: MIT
// Helpers of the dialog tests: a way to operate a modal dialog from inside its own modal loop
// (message boxes are answered by the shared scripted prompter, tests/support).
#pragma once
#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/ScriptedPrompter.h"
#include "platform/gui/CDialog.h"

namespace qvtest {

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
