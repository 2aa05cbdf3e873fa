// SPDX-License-Identifier: MIT
#include "platform/gui/CSpinButtonCtrl.h"

#include "platform/gui/DialogWidgets.h"
#include "platform/gui/WndPrivate.h"

using qv::gui::WndPrivate;

// Forwards range and position calls to the attached UpDownWidget and stores nothing itself. With
// no such widget, the setters have no effect and every value read is 0.
void CSpinButtonCtrl::SetRange(int nLower, int nUpper) {
    if (auto* u = WndPrivate::WidgetAs<qv::gui::UpDownWidget>(this)) u->SetRange(nLower, nUpper);
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    auto* u = WndPrivate::WidgetAs<qv::gui::UpDownWidget>(this);
    lower = u ? u->Lower() : 0;
    upper = u ? u->Upper() : 0;
}

int CSpinButtonCtrl::GetPos() const {
    auto* u = WndPrivate::WidgetAs<qv::gui::UpDownWidget>(this);
    return u ? u->Pos() : 0;
}

int CSpinButtonCtrl::SetPos(int nPos) {
    auto* u = WndPrivate::WidgetAs<qv::gui::UpDownWidget>(this);
    if (!u) return 0;
    // Read first, because SetPos replaces the value to be returned.
    const int previous = u->Pos();
    u->SetPos(nPos);
    return previous;
}
