// SPDX-License-Identifier: MIT
#include "platform/gui/CButton.h"

#include <QAbstractButton>

#include "platform/gui/WndPrivate.h"

using qv::gui::WndPrivate;

// Passes the check state and clicks on to the wrapped Qt button; without one, both calls do
// nothing.
void CButton::SetCheck(int nCheck) {
    if (auto* b = WndPrivate::WidgetAs<QAbstractButton>(this)) b->setChecked(nCheck != 0);
}

void CButton::Click() {
    if (auto* b = WndPrivate::WidgetAs<QAbstractButton>(this)) b->click();
}
