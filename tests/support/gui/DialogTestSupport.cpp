// SPDX-License-Identifier: MIT
#include "tests/support/gui/DialogTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "platform/gui/WndPrivate.h"

namespace qvtest {

// Drives dialogs from inside their own modal loops: a hook called as a dialog shows runs the next
// interaction, then ends the dialog if it is still visible. RunModal is the case of a single
// dialog. The input helpers look a control up by id and act on it directly; a missing control is
// recorded as a test failure, but the test goes on.
void WithDialogs(std::vector<std::function<void(CDialog&)>> interactions,
                 const std::function<void()>& body, int* leftOpen) {
    std::size_t next = 0;
    int open = 0;
    CDialog::SetShownHookForTesting([&](CDialog& dialog) {
        // Returning here keeps this dialog from using up an interaction or being ended.
        if (dialog.GetTemplateId() == 103) return;  // the modeless progress dialog
        // next moves on before the interaction runs, so a dialog opened from within it gets the
        // following one. Dialogs beyond the list get none.
        if (next < interactions.size()) interactions[next++](dialog);
        QWidget* w = qv::gui::WndPrivate::Widget(&dialog);
        if (w && w->isVisible()) {
            ++open;
            dialog.EndDialog(kLeftOpen);
        }
    });
    body();
    // The hook refers to locals of this call, so it must not outlive it.
    CDialog::SetShownHookForTesting(nullptr);
    if (leftOpen) *leftOpen = open;
}

int RunModal(CDialog& dialog, const std::function<void(CDialog&)>& interaction) {
    int result = 0;
    WithDialogs({interaction}, [&] { result = dialog.DoModal(); });
    return result;
}

QWidget* WindowOf(CWnd& wnd) { return qv::gui::WndPrivate::Widget(&wnd); }

QWidget* Control(CDialog& dialog, int id) {
    return qv::gui::WndPrivate::FindById(qv::gui::WndPrivate::Widget(&dialog), id);
}

void Type(CDialog& dialog, int id, const QString& text) {
    QWidget* w = Control(dialog, id);
    EXPECT_NE(w, nullptr) << "no control " << id;
    // EXPECT_NE does not leave the function, hence the separate check.
    if (!w) return;
    w->setFocus();
    // One key press per character, carrying its text (letters outside ASCII too).
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

void Click(CDialog& dialog, int id) {
    auto* b = Control<QAbstractButton>(dialog, id);
    EXPECT_NE(b, nullptr) << "no button " << id;
    if (b) b->click();
}

void Key(QWidget* target, Qt::Key key) { QTest::keyClick(target, key); }

void Arrow(CDialog& dialog, int upDownId, bool up) {
    QWidget* w = Control(dialog, upDownId);
    EXPECT_NE(w, nullptr) << "no up-down " << upDownId;
    if (!w) return;
    // The two arrows are told apart by their object names.
    auto* arrow = w->findChild<QToolButton*>(up ? QStringLiteral("up") : QStringLiteral("down"));
    EXPECT_NE(arrow, nullptr);
    if (arrow) arrow->click();
}

}  // namespace qvtest
