// SPDX-License-Identifier: MIT
#include "platform/gui/CFrameWnd.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <algorithm>
#include <map>
#include <string>

#include "platform/gui/CFrameWndImpl.h"
#include "platform/gui/CStatusBar.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/FrameworkIds.h"
#include "platform/gui/LockKeys.h"
#include "platform/gui/ResourceTable.h"
#include "platform/gui/WndPrivate.h"

using qv::gui::AreasOf;
using qv::gui::WndPrivate;

namespace {

// The prompt (before the line break) and the tool tip (after it) of command id.
std::pair<QString, QString> CommandStrings(UINT id) {
    // "Open a file\nOpen" gives the prompt "Open a file" and the tip "Open". A string without a
    // line break is all prompt; an id without a string gives two empty ones.
    const char* text = qv::gui::LoadResourceString(id);
    if (!text) return {};
    const QString s = QString::fromUtf8(text);
    const auto nl = s.indexOf('\n');
    if (nl < 0) return {s, QString()};
    return {s.left(nl), s.mid(nl + 1)};
}

// The update target of a menu item and toolbar button: their shared action.
class ActionCmdUI final : public CCmdUI {
public:
    ActionCmdUI(UINT id, QAction* action) : CCmdUI(id, 0), m_action(action) {}
    void Enable(BOOL bOn) override {
        CCmdUI::Enable(bOn);
        m_action->setEnabled(bOn != FALSE);
    }
    void SetCheck(int nCheck) override {
        // Only a checkable action shows a check mark. The first SetCheck turns this on and it
        // stays on, also for 0; a value such as 2 shows as checked.
        m_action->setCheckable(true);
        m_action->setChecked(nCheck != 0);
    }
    // An action in an exclusive group is drawn with a radio mark. Each radio item gets a group
    // of its own: which item is on is the update handlers' business, not the group's.
    void SetRadio(BOOL bOn) override {
        // Updates come again with each idle pass, so the group is made once. As a child of the
        // action it is deleted with it.
        if (!m_action->actionGroup()) {
            auto* group = new QActionGroup(m_action);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            group->addAction(m_action);
        }
        SetCheck(bOn ? 1 : 0);
    }
    void SetText(const char* text) override { m_action->setText(QString::fromUtf8(text ? text : "")); }

private:
    QAction* m_action;
};

}  // namespace

// Gives the one action of a command, making it at the first request. Menu item and toolbar button
// share it, so a single update changes both.
QAction* CFrameWnd::Impl::ActionFor(CFrameWnd* frame, UINT id) {
    const auto it = actions.find(id);
    if (it != actions.end()) return it->second;
    auto* action = new QAction(window);
    // The id travels as decimal text in the object name; the menu's aboutToShow handler in
    // LoadFrame reads it back.
    action->setObjectName(QString::number(id));
    const auto [prompt, tip] = CommandStrings(id);
    action->setStatusTip(prompt);
    if (!tip.isEmpty()) action->setToolTip(tip);
    // A first text for a button without a menu item; LoadFrame puts the menu's text in its place.
    action->setText(tip);
    // Otherwise Qt on macOS may move an item to the application menu because of its text.
    action->setMenuRole(QAction::NoRole);
    QWidget* window_ = window;
    // The frame is looked up from the window at each click, not captured, so a window without an
    // attached frame sends no command.
    QObject::connect(action, &QAction::triggered, action, [window_, id] {
        if (auto* f = dynamic_cast<CFrameWnd*>(WndPrivate::AttachedTo(window_)))
            WndPrivate::CallOnCommand(*f, id, CN_COMMAND);
    });
    (void)frame;
    actions[id] = action;
    return action;
}

// An empty tip means that the pointer has left the item, and brings the idle message back.
// Returning true keeps QMainWindow from handling the tip as well. After Detach events pass through
// untouched.
bool FrameEvents::eventFilter(QObject*, QEvent* event) {
    if (!m_frame || event->type() != QEvent::StatusTip) return false;
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    m_frame->m_impl->prompting = !tip.isEmpty();
    if (tip.isEmpty()) m_frame->SetMessageText(static_cast<UINT>(AFX_IDS_IDLEMESSAGE));
    else m_frame->SetMessageText(tip.toUtf8().constData());
    return true;
}
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_COMMAND(ID_VIEW_TOOLBAR, OnViewToolbar)
    ON_UPDATE_COMMAND_UI(ID_VIEW_TOOLBAR, OnUpdateControlBarMenu)
    ON_COMMAND(ID_VIEW_STATUS_BAR, OnViewStatusBar)
    ON_UPDATE_COMMAND_UI(ID_VIEW_STATUS_BAR, OnUpdateControlBarMenu)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_CAPS, OnUpdateKeyIndicator)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_NUM, OnUpdateKeyIndicator)
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_SCRL, OnUpdateKeyIndicator)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() : m_impl(std::make_unique<Impl>()) {}

CFrameWnd::~CFrameWnd() {
    // The filter belongs to the Qt window and may outlive this object, so it must forget the frame
    // first.
    if (m_impl->events) m_impl->events->Detach();
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    // Adding to the title implies the order "document - application". An override that wants the
    // other order must clear FWS_PREFIXTITLE after calling this.
    if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    // A frame is loaded once; a second call while its window exists changes nothing.
    if (GetSafeHwnd()) return FALSE;
    CREATESTRUCT cs;
    cs.style = dwDefaultStyle;
    cs.hwndParent = pParentWnd;
    cs.x = cs.y = cs.cx = cs.cy = CW_USEDEFAULT;
    std::string title;
    if (const char* doc = qv::gui::LoadResourceString(nIDResource)) {
        title = doc;
        // Without a line break find gives npos, and substr then keeps the whole string.
        title = title.substr(0, title.find('\n'));
    }
    m_strTitle = title;
    // Points into the local title, which must stay unchanged until Create has returned.
    cs.lpszName = title.c_str();
    cs.lpCreateParams = pContext;
    // An override may still change the style here or refuse. No Qt object exists yet, so a refusal
    // leaves nothing to free.
    if (!PreCreateWindow(cs)) return FALSE;
    m_dwFrameStyle = cs.style;
    // OnCreate takes the context from this field. It is cleared after Create, so that no pointer
    // to the caller's object stays behind.
    m_pCreateContext = pContext;

    auto* window = new QMainWindow(WndPrivate::Widget(pParentWnd));
    m_impl->window = window;
    QIcon icon;
    for (const char* path : qv::gui::FindIconPaths(static_cast<int>(nIDResource))) icon.addFile(QString::fromUtf8(path));
    if (!icon.isNull()) window->setWindowIcon(icon);
    window->setDockOptions(QMainWindow::AnimatedDocks);
    m_impl->events = new FrameEvents(this, window);
    window->installEventFilter(m_impl->events);

    // The menu is built before Create so that control bars added later find their menu item's text
    // in AddControlBar.
    if (const auto* menu = qv::gui::FindMenu(static_cast<int>(nIDResource))) {
        QMenuBar* bar = window->menuBar();
        for (const auto& popup : *menu) {
            QMenu* m = bar->addMenu(QString::fromUtf8(popup.text ? popup.text : ""));
            for (const auto& item : popup.popup) {
                if (!item.text) {
                    m->addSeparator();
                    continue;
                }
                QAction* action = m_impl->ActionFor(this, static_cast<UINT>(item.commandId));
                action->setText(QString::fromUtf8(item.text));
                m->addAction(action);
            }
            // Menu items are brought up to date as the menu opens; closing it ends the prompt.
            QObject::connect(m, &QMenu::aboutToShow, m, [this, m] {
                for (QAction* a : m->actions()) {
                    bool ok = false;
                    const UINT id = a->objectName().toUInt(&ok);
                    // Separators have no object name, so the conversion fails and they are passed
                    // over.
                    if (!ok) continue;
                    ActionCmdUI ui(id, a);
                    ui.DoUpdate(this, TRUE);
                }
            });
            QObject::connect(m, &QMenu::aboutToHide, m, [this] {
                // Cleared so that idle passes may write the idle message again.
                m_impl->prompting = false;
                SetMessageText(static_cast<UINT>(AFX_IDS_IDLEMESSAGE));
            });
        }
    }

    const BOOL created = WndPrivate::Create(*this, window, cs);
    m_pCreateContext = nullptr;
    if (!created) {
        // The pointers into the failed window are dropped. With old entries left in the map,
        // ActionFor would hand out actions of that window at the next LoadFrame.
        m_impl->window = nullptr;
        m_impl->actions.clear();
        m_impl->bars.clear();
        m_impl->events = nullptr;
        m_pActiveView = nullptr;
        return FALSE;
    }
    return TRUE;
}

// A missing context or view class is no failure: the frame then simply has no view. An object that
// is not a CView, or a view that cannot be created, gives -1.
int CFrameWnd::OnCreate(LPCREATESTRUCT) {
    CCreateContext* context = m_pCreateContext;
    if (context && context->m_pNewViewClass) {
        CObject* object = context->m_pNewViewClass->CreateObject();
        auto* view = dynamic_cast<CView*>(object);
        if (!view) {
            delete object;
            return -1;
        }
        if (!view->Create(this, context)) {
            delete view;  // its window was never made
            return -1;
        }
        // The main window takes ownership of the view's widget here.
        m_impl->window->setCentralWidget(WndPrivate::Widget(view));
        m_pActiveView = view;
    }
    return 0;
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible) {
    // The view is set up before the title is made and the frame shown, so the user does not see it
    // half ready.
    if (m_pActiveView) m_pActiveView->OnInitialUpdate();
    OnUpdateFrameTitle(TRUE);
    if (bMakeVisible) ShowWindow(SW_SHOW);
}

void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    // With bAddToTitle FALSE, or without the frame style, the window keeps the title it has.
    if (!(m_dwFrameStyle & FWS_ADDTOTITLE) || !bAddToTitle || !m_impl->window) return;
    const CString& appTitle = m_strTitle;
    CDocument* doc = m_pActiveView ? m_pActiveView->GetDocument() : nullptr;
    if (!doc || doc->GetTitle().IsEmpty()) {
        SetWindowText(appTitle);
        return;
    }
    // For the application title "Viewer" and the document "a.txt" this gives "a.txt - Viewer" with
    // the prefix style, else "Viewer - a.txt".
    SetWindowText((m_dwFrameStyle & FWS_PREFIXTITLE) ? doc->GetTitle() + " - " + appTitle
                                                     : appTitle + " - " + doc->GetTitle());
}

// Keeps the side bits only. DockControlBar reads them when it is called, so call this first; bars
// docked before keep their old limits.
void CFrameWnd::EnableDocking(DWORD dwDockStyle) { m_impl->dockStyle = dwDockStyle & CBRS_ALIGN_ANY; }

void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, const CRect*) {
    // Anything but a toolbar, such as a status bar, gives nullptr here and is left where it is.
    auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(pBar));
    if (!toolbar || !m_impl->window) return;
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (nDockBarID & CBRS_ALIGN_LEFT) area = Qt::LeftToolBarArea;
    else if (nDockBarID & CBRS_ALIGN_RIGHT) area = Qt::RightToolBarArea;
    else if (nDockBarID & CBRS_ALIGN_BOTTOM) area = Qt::BottomToolBarArea;
    // A bar may go only to sides that both frame and bar allow: any side and top or bottom leave
    // top and bottom. With no side in common it is fixed at the requested edge, neither movable
    // nor floatable.
    const Qt::ToolBarAreas allowed = AreasOf(m_impl->dockStyle & pBar->GetDockingStyle());
    toolbar->setAllowedAreas(allowed ? allowed : Qt::ToolBarAreas(area));
    toolbar->setMovable(allowed != Qt::ToolBarAreas());
    toolbar->setFloatable(allowed != Qt::ToolBarAreas());
    m_impl->window->addToolBar(area, toolbar);
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL) {
    // The delay parameter is not used; the change takes effect at once.
    if (QWidget* w = WndPrivate::Widget(pBar)) w->setVisible(bShow != FALSE);
}

CControlBar* CFrameWnd::GetControlBar(UINT nID) const {
    for (CControlBar* bar : m_impl->bars)
        if (static_cast<UINT>(bar->GetDlgCtrlID()) == nID && bar->GetSafeHwnd()) return bar;
    return nullptr;
}

void CFrameWnd::AddControlBar(CControlBar* pBar) {
    // Registering a bar twice must not list it twice, or idle passes would update it twice.
    RemoveControlBar(pBar);
    m_impl->bars.push_back(pBar);
    // A bar is known by the menu item that shows or hides it (its window id is that command):
    // a screen reader names it so, and so do the frame's list of bars and a floating bar's
    // caption. Without such an item, by the command's tool tip.
    QWidget* w = WndPrivate::Widget(pBar);
    const UINT id = static_cast<UINT>(pBar->GetDlgCtrlID());
    if (!w || id == 0) return;
    const auto it = m_impl->actions.find(id);
    // The loop below removes a mark and steps past the character that moved into its place: "A&&B"
    // becomes "A&B" at i = 1, and i = 2 goes on with "B".
    QString name = it != m_impl->actions.end() ? it->second->text() : CommandStrings(id).second;
    // Without the mnemonic marks: "&Status Bar" is "Status Bar", "&&" a single "&".
    for (qsizetype i = 0; i < name.size(); ++i)
        if (name[i] == QLatin1Char('&')) name.remove(i, 1);
    w->setAccessibleName(name);
    w->setWindowTitle(name);
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) {
    auto& bars = m_impl->bars;
    bars.erase(std::remove(bars.begin(), bars.end(), pBar), bars.end());
}

void CFrameWnd::SetMessageText(const char* lpszText) {
    auto* bar = dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR));
    if (!bar || bar->GetCount() == 0) return;
    UINT id = 0, style = 0;
    int width = 0;
    bar->GetPaneInfo(0, id, style, width);
    // Pane 0 is written only if it is a separator pane, so an indicator placed first keeps its
    // text.
    if (id == ID_SEPARATOR) bar->SetPaneText(0, lpszText);
}

void CFrameWnd::SetMessageText(UINT nID) {
    const char* text = qv::gui::LoadResourceString(nID);
    // An id without a string clears the pane.
    SetMessageText(text ? text : "");
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, CCmdUI* pCmdUI) {
    // The first TRUE ends the search, so a handler in the view hides one for the same command in
    // the frame or application.
    if (m_pActiveView && m_pActiveView->OnCmdMsg(nID, nCode, pCmdUI)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pCmdUI)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pCmdUI);
}

BOOL CFrameWnd::OnCommand(UINT nID, int nCode) {
    if (nCode == CN_COMMAND) {
        // A disabled command is not carried out, whoever sends it.
        CCmdUI state(nID, 0);
        // The update handlers are asked now, as the state from the last idle pass may be out of
        // date. A plain CCmdUI leaves menu and buttons alone. A refused command returns TRUE and
        // so counts as handled.
        state.DoUpdate(this, TRUE);
        if (state.m_bEnableChanged && !state.m_bEnabled) return TRUE;
    }
    return OnCmdMsg(nID, nCode, nullptr);
}

void CFrameWnd::OnIdleUpdateCmdUI() {
    // An update handler that lets messages run could lead back here; the flag stops that second
    // pass.
    if (m_inIdle || !GetSafeHwnd()) return;
    m_inIdle = true;
    // Copies: a handler may change the frame.
    const auto actions = m_impl->actions;
    for (const auto& [id, action] : actions) {
        ActionCmdUI ui(id, action);
        ui.DoUpdate(this, TRUE);
    }
    const auto bars = m_impl->bars;
    for (CControlBar* bar : bars)
        if (bar->GetSafeHwnd()) bar->OnUpdateCmdUI(this, TRUE);
    // While a menu item or button shows its prompt, the idle message would overwrite it.
    if (!m_impl->prompting) SetMessageText(static_cast<UINT>(AFX_IDS_IDLEMESSAGE));
    m_inIdle = false;
}

void CFrameWnd::OnViewToolbar() { OnBarCheck(ID_VIEW_TOOLBAR); }

void CFrameWnd::OnViewStatusBar() { OnBarCheck(ID_VIEW_STATUS_BAR); }

BOOL CFrameWnd::OnBarCheck(UINT nID) {
    CControlBar* bar = GetControlBar(nID);
    if (!bar) return FALSE;
    // isHidden tells whether the bar itself is hidden; isVisible would also be false whenever the
    // frame is not shown.
    ShowControlBar(bar, WndPrivate::Widget(bar)->isHidden() ? TRUE : FALSE, FALSE);
    return TRUE;
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI) {
    CControlBar* bar = GetControlBar(pCmdUI->m_nID);
    if (!bar) {
        // Without such a bar there is nothing to switch, so the menu item is greyed.
        pCmdUI->Enable(FALSE);
        return;
    }
    pCmdUI->SetCheck(WndPrivate::Widget(bar)->isHidden() ? 0 : 1);
}

void CFrameWnd::OnUpdateKeyIndicator(CCmdUI* pCmdUI) {
    // The keys are read afresh at each call. A pane is enabled while its key is on; another id
    // ends up disabled.
    const qv::gui::LockKeyState keys = qv::gui::ReadLockKeys();
    bool on = false;
    switch (pCmdUI->m_nID) {
    case ID_INDICATOR_CAPS: on = keys.caps; break;
    case ID_INDICATOR_NUM: on = keys.num; break;
    case ID_INDICATOR_SCRL: on = keys.scroll; break;
    default: break;
    }
    pCmdUI->Enable(on ? TRUE : FALSE);
}

void CFrameWnd::OnClose() { DestroyWindow(); }

void CFrameWnd::OnDestroy() {
    // The window's remaining events must no longer reach the frame. The actions are the window's
    // children and go with it, so only the pointers are dropped.
    if (m_impl->events) m_impl->events->Detach();
    m_impl->events = nullptr;
    m_impl->window = nullptr;
    m_impl->actions.clear();
    m_pActiveView = nullptr;
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) {
        // Cleared before quitting, so that no code that runs later finds a dying main window.
        app->m_pMainWnd = nullptr;
        QCoreApplication::quit();  // the main window is gone: the message loop ends
    }
}

// A frame must therefore come from new, and nobody may touch it after this call.
void CFrameWnd::PostNcDestroy() { delete this; }
