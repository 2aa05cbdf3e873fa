// SPDX-License-Identifier: MIT
#include "platform/gui/CDataExchange.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <string>

#include "platform/base/MessageBox.h"
#include "platform/base/Scrub.h"
#include "platform/gui/DataExchangeRules.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/DialogWidgets.h"
#include "platform/gui/WndPrivate.h"

namespace {

// Moves values between a dialog's controls and variables by control id, in the direction
// m_bSaveAndValidate gives. DDX_Text and DDX_Check prepare their control first, which records its
// id, and the DDV checks and Fail act on that recorded id, so a DDV call belongs right after the
// DDX call of its field. A refusal ends in DataExchangeFailure, which CDialog::UpdateData turns
// into FALSE: later fields stay unread, while earlier ones keep what was already stored.
QWidget* ControlWidget(CDataExchange* pDX, int nIDC) {
    QWidget* dialog = qv::gui::WndPrivate::Widget(pDX->m_pDlgWnd);
    return dialog ? qv::gui::FindControl(dialog, nIDC) : nullptr;
}

// A refusal: the message belongs to the dialog; then the exchange stops.
[[noreturn]] void Refuse(CDataExchange* pDX, const std::string& message) {
    MessageBoxA(pDX->m_pDlgWnd, message.c_str(), qv::ApplicationTitle().c_str(),
                MB_OK | MB_ICONEXCLAMATION);
    // Comes after the message box has closed, so that the focus lands on the refused control; it
    // throws, so Refuse never returns.
    pDX->Fail();
}

// The text of a control as UTF-8 bytes; buffer scrubbed by the caller.
std::string TextOf(QWidget* w) {
    QString text;
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    else if (w) text = w->windowTitle();
    // This intermediate array is overwritten before it is released; the returned string is the
    // caller's to scrub. A null widget gives an empty string.
    QByteArray utf8 = text.toUtf8();
    std::string out(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    qv::SecureScrub(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return out;
}

void SetTextOf(QWidget* w, const char* utf8, std::size_t size) {
    const QString text = QString::fromUtf8(utf8, static_cast<qsizetype>(size));
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(text);
    else if (w) w->setWindowTitle(text);
}

}  // namespace

CWnd* CDataExchange::PrepareCtrl(int nIDC) {
    m_idLastControl = nIDC;
    // Cleared for each control, so that an edit field prepared earlier does not make Fail select
    // text in this one.
    m_bEditLastControl = false;
    QWidget* w = ControlWidget(this, nIDC);
    if (!w) throw qv::gui::DataExchangeFailure{};  // no such control in the template
    return qv::gui::WndPrivate::FromWidget(w);
}

CWnd* CDataExchange::PrepareEditCtrl(int nIDC) {
    CWnd* wnd = PrepareCtrl(nIDC);
    // Set after PrepareCtrl, which clears it.
    m_bEditLastControl = true;
    return wnd;
}

void CDataExchange::Fail() {
    if (QWidget* w = ControlWidget(this, m_idLastControl)) {
        w->setFocus(Qt::OtherFocusReason);
        // With the refused text selected, typing replaces it.
        if (auto* e = qobject_cast<QLineEdit*>(w); e && m_bEditLastControl) e->selectAll();
    }
    throw qv::gui::DataExchangeFailure{};
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (rControl.GetSafeHwnd()) return;  // attached by an earlier exchange
    // Called for its check: a missing control throws here, before anything is attached.
    pDX->PrepareCtrl(nIDC);
    qv::gui::WndPrivate::Attach(rControl, ControlWidget(pDX, nIDC), false);
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    pDX->PrepareEditCtrl(nIDC);
    QWidget* w = ControlWidget(pDX, nIDC);
    if (pDX->m_bSaveAndValidate) {
        std::string text = TextOf(w);
        // The old value is overwritten before the new one replaces it, and the local copy after.
        value.Scrub();
        value = CString(text);
        qv::SecureScrub(text.data(), text.size());
    } else {
        SetTextOf(w, value.GetString(), static_cast<std::size_t>(value.GetLength()));
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
    pDX->PrepareEditCtrl(nIDC);
    QWidget* w = ControlWidget(pDX, nIDC);
    if (pDX->m_bSaveAndValidate) {
        // Refuse throws, so a DDV_MinMaxInt that follows only sees a number that was parsed.
        if (!qv::ddx::ParseInt(TextOf(w), value)) Refuse(pDX, qv::ddx::IntegerExpectedMessage());
    } else {
        const std::string text = qv::ddx::FormatInt(value);
        SetTextOf(w, text.data(), text.size());
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    pDX->PrepareCtrl(nIDC);
    auto* box = qobject_cast<QAbstractButton*>(ControlWidget(pDX, nIDC));
    if (!box) throw qv::gui::DataExchangeFailure{};
    // Saving stores only 1 or 0, while loading ticks the box for any nonzero value: a 5 comes back
    // as 1.
    if (pDX->m_bSaveAndValidate)
        value = box->isChecked() ? 1 : 0;
    else
        box->setChecked(value != 0);
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bSaveAndValidate) {
        // Counts bytes, not characters: with nChars 4, "café" has 5 bytes in UTF-8 and is refused.
        // DDX_Text has stored the value by then, so the variable holds the long text even after a
        // refusal.
        if (value.GetLength() > nChars) Refuse(pDX, qv::ddx::TooLongMessage(nChars));
    } else if (auto* e = dynamic_cast<qv::gui::LimitedLineEdit*>(ControlWidget(pDX, pDX->m_idLastControl))) {
        e->SetByteLimit(static_cast<std::size_t>(nChars));
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
    if (!pDX->m_bSaveAndValidate) return;
    // Both bounds are allowed: for 1 to 10, 10 passes and 11 is refused.
    if (value < minVal || value > maxVal) Refuse(pDX, qv::ddx::OutOfRangeMessage(minVal, maxVal));
}
