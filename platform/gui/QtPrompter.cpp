// SPDX-License-Identifier: MIT
#include "platform/gui/QtPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/gui/CWinApp.h"
#include "platform/gui/WndPrivate.h"

namespace qv::gui {

int QtPrompter::Show(CWnd* owner, const std::string& text, const std::string& caption, unsigned style) {
    QWidget* parent = WndPrivate::Widget(owner);
    if (!parent) parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    if (!parent) parent = WndPrivate::Widget(AfxGetMainWnd());
    if (parent) parent = parent->window();
    // A box on a disabled window (the main window while a batch runs) would be disabled too.
    if (parent && !parent->isEnabled()) parent = nullptr;

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & 0xF0) {
    case 0x10: icon = QMessageBox::Critical; break;
    case 0x20: icon = QMessageBox::Question; break;
    case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    const bool yesNo = IsYesNoQuestion(style);
    QMessageBox box(icon, QString::fromUtf8(caption.c_str()), QString::fromUtf8(text.c_str()),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);  // closing the box answers No
    }
    const int result = box.exec();
    if (parent) parent->activateWindow();  // without a window manager nothing else does
    if (!yesNo) return IDOK;
    return result == QMessageBox::Yes ? IDYES : IDNO;
}

}  // namespace qv::gui
