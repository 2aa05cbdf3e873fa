// SPDX-License-Identifier: MIT
#include "platform/gui/CEdit.h"

#include <QLineEdit>
#include <string>

#include "platform/base/Scrub.h"
#include "platform/gui/DialogWidgets.h"
#include "platform/gui/WndPrivate.h"

using qv::gui::WndPrivate;

// Passes an edit field's byte limit, reading and wiping on to the widget behind it, and does
// nothing to a widget that is missing or of another type.
void CEdit::SetLimitText(UINT nMax) {
    if (auto* e = WndPrivate::WidgetAs<qv::gui::LimitedLineEdit>(this)) e->SetByteLimit(nMax);
}

void CEdit::GetWindowText(CString& text) const {
    // The caller's old text is scrubbed even when there is no widget to read.
    text.Scrub();
    auto* e = WndPrivate::WidgetAs<QLineEdit>(this);
    if (!e) return;
    QByteArray utf8 = e->text().toUtf8();
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    text = CString(bytes);
    // Both temporary copies are overwritten before their memory is released.
    qv::SecureScrub(bytes.data(), bytes.size());
    qv::SecureScrub(utf8.data(), static_cast<std::size_t>(utf8.size()));
}

void CEdit::ScrubText() {
    if (auto* e = WndPrivate::WidgetAs<qv::gui::LimitedLineEdit>(this)) e->ScrubText();
}
