// SPDX-License-Identifier: MIT
#include "platform/gui/CDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <utility>

#include "platform/base/MessageBox.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/CDataExchange.h"
#include "platform/gui/DialogWidgets.h"
#include "platform/gui/WndPrivate.h"
#include "platform/gui/ResourceTable.h"

namespace qv::gui {

// Carries the dialog window's reports to its CDialog.
class DialogEventsBridge final : public DialogEvents {
public:
    explicit DialogEventsBridge(CDialog* dialog) : m_dialog(dialog) {}
    void OnDialogCommand(int id) override { m_dialog->Command(static_cast<UINT>(id)); }
    void OnDialogShown() override { m_dialog->Shown(); }

private:
    CDialog* m_dialog;
};

}  // namespace qv::gui

namespace {

CDialog::ShownHook& ShownHookStorage() {
    static CDialog::ShownHook hook;
    return hook;
}

// The first control in focus order that takes the focus by Tab.
QWidget* FirstTabStop(QWidget* window) {
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || !w->isVisible() || !w->isEnabled()) continue;
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            // children() is creation order, which is template order.
            return w;
        }
    }
    return nullptr;
}

}  // namespace

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd), m_nIDTemplate(nIDTemplate) {}

CDialog::~CDialog() {
    if (qv::gui::DialogWindow* window = Window()) window->Detach();
    delete m_events;
}

qv::gui::DialogWindow* CDialog::Window() const {
    // The widget may have gone with its owner: only the one this window still holds counts.
    if (!m_window || GetSafeHwnd() != qv::gui::WndPrivate::Handle(m_window)) return nullptr;
    return m_window;
}

CWnd* CDialog::GetSafeOwner(CWnd* pParent) {
    if (pParent) {
        QWidget* w = qv::gui::WndPrivate::Widget(pParent);
        if (w) {
            CWnd* top = qv::gui::WndPrivate::AttachedTo(w->window());
            if (top) return top;
        }
        return pParent;
    }
    return AfxGetMainWnd();
}

void CDialog::SetShownHookForTesting(ShownHook hook) { ShownHookStorage() = std::move(hook); }

BOOL CDialog::CreateWindowFromTemplate(CWnd* owner, bool modal) {
    const qv::res::DialogTemplate* t = qv::gui::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    if (!t || GetSafeHwnd()) return FALSE;
    if (!m_events) m_events = new qv::gui::DialogEventsBridge(this);
    QWidget* ownerWidget = qv::gui::WndPrivate::Widget(owner);
    // A modal dialog is a Qt child of its owner (it centres on it and blocks it); a modeless one
    // is not, so that disabling the owner leaves the dialog working.
    auto* window = new qv::gui::DialogWindow(modal ? ownerWidget : nullptr, m_events);
    qv::gui::BuildDialog(window, *t);
    m_window = window;
    m_modal = modal;

    CREATESTRUCT cs;
    cs.hwndParent = owner;
    cs.cx = window->width();
    cs.cy = window->height();
    cs.style = WS_POPUP | WS_CAPTION | (t->hasSysMenu ? WS_SYSMENU : 0u);
    cs.lpszName = t->caption;
    // Placed before it is shown: centred on the owner, else on the screen.
    if (!qv::gui::WndPrivate::Create(*this, window, cs)) {
        m_window = nullptr;
        return FALSE;
    }
    if (!modal && ownerWidget) {
        window->winId();
        if (window->windowHandle() && ownerWidget->window()->windowHandle())
            window->windowHandle()->setTransientParent(ownerWidget->window()->windowHandle());
    }
    CenterWindow(owner);

    m_focusFirstTabStop = OnInitDialog() != FALSE;
    if (!GetSafeHwnd()) return FALSE;  // OnInitDialog ended it
    if (!modal && t->visible) window->show();
    return TRUE;
}

int CDialog::DoModal() {
    CWnd* owner = GetSafeOwner(m_pParentWnd);
    m_result = -1;
    if (!CreateWindowFromTemplate(owner, true)) return -1;
    qv::gui::DialogWindow* window = Window();
    window->setWindowModality(Qt::ApplicationModal);
    window->exec();
    if (GetSafeHwnd()) CDialog::DestroyWindow();  // scrubs the fields, detaches the window
    m_window = nullptr;
    if (owner && qv::gui::WndPrivate::Widget(owner))
        qv::gui::WndPrivate::Widget(owner)->window()->activateWindow();
    return m_result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    return CreateWindowFromTemplate(GetSafeOwner(pParentWnd), false);
}

void CDialog::EndDialog(int nResult) {
    m_result = nResult;
    qv::gui::DialogWindow* window = Window();
    if (!window) return;
    if (m_modal)
        window->done(nResult);
    else
        window->hide();
}

BOOL CDialog::DestroyWindow() {
    if (!GetSafeHwnd()) return FALSE;
    ScrubEditTexts();
    if (qv::gui::DialogWindow* window = Window()) window->Detach();
    m_window = nullptr;
    return CWnd::DestroyWindow();
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (!GetSafeHwnd()) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const qv::gui::DataExchangeFailure&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnClose() { Command(IDCANCEL); }

void CDialog::Command(UINT id) {
    if (!GetSafeHwnd()) return;
    qv::gui::WndPrivate::CallOnCommand(*this, id, static_cast<int>(BN_CLICKED));
}

void CDialog::Shown() {
    QWidget* window = Window();
    if (!window) return;
    window->activateWindow();
    if (m_focusFirstTabStop) {
        if (QWidget* first = FirstTabStop(window)) first->setFocus(Qt::TabFocusReason);
    }
    if (ShownHookStorage()) {
        // From the event loop, once the modal loop runs (EndDialog needs it), and only while the
        // window is still this dialog's (a destroyed dialog's window is deleted later).
        QPointer<QWidget> guard = window;
        QTimer::singleShot(0, window, [this, guard] {
            if (guard && qv::gui::WndPrivate::AttachedTo(guard) == this && ShownHookStorage())
                ShownHookStorage()(*this);
        });
    }
}

void CDialog::ScrubEditTexts() {
    qv::gui::DialogWindow* window = Window();
    if (!window) return;
    for (auto* edit : window->findChildren<qv::gui::LimitedLineEdit*>()) edit->ScrubText();
}
