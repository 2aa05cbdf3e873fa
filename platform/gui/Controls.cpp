/*
 * Carries out the calls on edit, button, spin and progress controls by passing them to the Qt
 * widget behind the CWnd. Each call looks the widget up and casts it to the class it needs;
 * without one, setters do nothing and numeric getters give 0. The methods keep no state here: a
 * progress bar's lives in its ProgressState, which Sync copies to the visible bar.
 */
#include "platform/gui/Controls.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <string>

#include "platform/base/Scrub.h"

#include "platform/gui/DialogWidgets.h"
#include "platform/gui/WndPrivate.h"

namespace {
// The cast gives null for a null widget as well as for one of another class, so callers test the
// result.
template <class W>
W* As(const CWnd* wnd) {
    return dynamic_cast<W*>(qv::gui::WndPrivate::Widget(wnd));
}
}  // namespace

void CEdit::SetLimitText(UINT nMax) {
    if (auto* e = As<qv::gui::LimitedLineEdit>(this)) e->SetByteLimit(nMax);
}

UINT CEdit::GetLimitText() const {
    auto* e = As<qv::gui::LimitedLineEdit>(this);
    return e ? static_cast<UINT>(e->ByteLimit()) : 0;
}

void CEdit::GetWindowText(CString& text) const {
    // Done before the widget check, so the caller's earlier text is scrubbed on the early return
    // too.
    text.Scrub();
    auto* e = As<QLineEdit>(this);
    if (!e) return;
    QByteArray utf8 = e->text().toUtf8();
    std::string bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    text = CString(bytes);
    // Both conversion buffers hold the field's plain text, so they are overwritten once text has
    // been built.
    qv::SecureScrub(bytes.data(), bytes.size());
    qv::SecureScrub(utf8.data(), static_cast<std::size_t>(utf8.size()));
}

void CEdit::ScrubText() {
    if (auto* e = As<qv::gui::LimitedLineEdit>(this)) e->ScrubText();
}

int CButton::GetCheck() const {
    auto* b = As<QAbstractButton>(this);
    return b && b->isChecked() ? 1 : 0;
}

void CButton::SetCheck(int nCheck) {
    if (auto* b = As<QAbstractButton>(this)) b->setChecked(nCheck != 0);
}

void CButton::Click() {
    // A disabled button ignores click; an enabled push button emits clicked, which runs the
    // dialog's Command with its id.
    if (auto* b = As<QAbstractButton>(this)) b->click();
}

void CSpinButtonCtrl::SetRange(int nLower, int nUpper) {
    if (auto* u = As<qv::gui::UpDownWidget>(this)) u->SetRange(nLower, nUpper);
}

void CSpinButtonCtrl::GetRange(int& lower, int& upper) const {
    auto* u = As<qv::gui::UpDownWidget>(this);
    lower = u ? u->Lower() : 0;
    upper = u ? u->Upper() : 0;
}

int CSpinButtonCtrl::GetPos() const {
    auto* u = As<qv::gui::UpDownWidget>(this);
    return u ? u->Pos() : 0;
}

int CSpinButtonCtrl::SetPos(int nPos) {
    auto* u = As<qv::gui::UpDownWidget>(this);
    if (!u) return 0;
    // Read before the write, because Pos may parse the buddy's text, which SetPos replaces.
    const int previous = u->Pos();
    u->SetPos(nPos);
    return previous;
}

CWnd* CSpinButtonCtrl::GetBuddy() const {
    auto* u = As<qv::gui::UpDownWidget>(this);
    return u && u->Buddy() ? qv::gui::WndPrivate::FromWidget(u->Buddy()) : nullptr;
}

void CProgressCtrl::SetRange(int nLower, int nUpper) {
    if (auto* p = As<qv::gui::ProgressWidget>(this)) {
        p->State().SetRange(nLower, nUpper);
        p->Sync();
    }
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    auto* p = As<qv::gui::ProgressWidget>(this);
    lower = p ? p->State().lower : 0;
    upper = p ? p->State().upper : 0;
}

int CProgressCtrl::SetPos(int nPos) {
    auto* p = As<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().SetPos(nPos);
    p->Sync();
    return previous;
}

int CProgressCtrl::OffsetPos(int nPos) {
    auto* p = As<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().OffsetPos(nPos);
    p->Sync();
    return previous;
}

int CProgressCtrl::SetStep(int nStep) {
    auto* p = As<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().step;
    // The step is not shown on the bar, so no Sync follows; it may be negative.
    p->State().step = nStep;
    return previous;
}

int CProgressCtrl::StepIt() {
    auto* p = As<qv::gui::ProgressWidget>(this);
    if (!p) return 0;
    const int previous = p->State().StepIt();
    p->Sync();
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* p = As<qv::gui::ProgressWidget>(this);
    return p ? p->State().pos : 0;
}
