// SPDX-License-Identifier: MIT
#include "platform/gui/CProgressCtrl.h"

#include "platform/gui/DialogWidgets.h"
#include "platform/gui/WndPrivate.h"

using qv::gui::WndPrivate;

// Passes range, position and step calls on to the attached ProgressWidget, whose State object
// holds the numbers and does the arithmetic. Range and position changes go to State first and then
// to Sync, so that the widget follows. No copy is kept here: with no ProgressWidget attached,
// setters do nothing and the values returned are 0.
void CProgressCtrl::SetRange(int nLower, int nUpper) {
    if (auto* p = WndPrivate::WidgetAs<qv::gui::ProgressWidget>(this)) {
        p->State().SetRange(nLower, nUpper);
        p->Sync();
    }
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    auto* p = WndPrivate::WidgetAs<qv::gui::ProgressWidget>(this);
    lower = p ? p->State().lower : 0;
    upper = p ? p->State().upper : 0;
}

int CProgressCtrl::SetPos(int nPos) {
    auto* p = WndPrivate::WidgetAs<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().SetPos(nPos);
    p->Sync();
    return previous;
}

int CProgressCtrl::OffsetPos(int nPos) {
    auto* p = WndPrivate::WidgetAs<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().OffsetPos(nPos);
    p->Sync();
    return previous;
}

int CProgressCtrl::SetStep(int nStep) {
    auto* p = WndPrivate::WidgetAs<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().step;
    // Only the step changes, neither range nor position, so this setter goes without the Sync the
    // others make.
    p->State().step = nStep;
    return previous;
}

int CProgressCtrl::StepIt() {
    auto* p = WndPrivate::WidgetAs<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().StepIt();
    p->Sync();
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* p = WndPrivate::WidgetAs<qv::gui::ProgressWidget>(this);
    return p ? p->State().pos : 0;
}
