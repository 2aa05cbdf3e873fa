/*
 * Runs the frame window, its commands, and its toolbar and status bar. LoadFrame builds a
 * QMainWindow with menu and view; a menu item and a toolbar button of one command share one
 * QAction, whose trigger goes to the active view, then the frame, then the application. State
 * flows back through CCmdUI objects that handlers fill in, on idle and as a menu opens, and that
 * write to actions and panes. Bars need the frame's window, so LoadFrame comes before their
 * Create, which registers them with the frame. Qt owns widgets and actions, so OnDestroy drops the
 * pointers to them.
 */
#include "platform/gui/FrameWnd.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <string>

#include "platform/gui/App.h"
#include "platform/gui/LockKeys.h"
#include "platform/gui/Trace.h"
#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "resources/ResourceTypes.h"

using qv::gui::WndPrivate;

namespace {

constexpr int kPanePadding = 3;  // pixels left and right of a pane's text

// The prompt (before the line break) and the tool tip (after it) of command id.
std::pair<QString, QString> CommandStrings(UINT id) {
    // "Opens a file\nOpen" gives the prompt "Opens a file" and the tip "Open". Without a line
    // break the whole text is the prompt; without a resource both are empty.
    const char* text = qv::res::LoadResourceString(id);
    if (!text) return {};
    const QString s = QString::fromUtf8(text);
    const auto nl = s.indexOf('\n');
    if (nl < 0) return {s, QString()};
    return {s.left(nl), s.mid(nl + 1)};
}

// Style bits of no side give an empty set, which DockControlBar takes as "may not be moved".
Qt::ToolBarAreas AreasOf(DWORD style) {
    Qt::ToolBarAreas areas;
    if (style & CBRS_ALIGN_LEFT) areas |= Qt::LeftToolBarArea;
    if (style & CBRS_ALIGN_TOP) areas |= Qt::TopToolBarArea;
    if (style & CBRS_ALIGN_RIGHT) areas |= Qt::RightToolBarArea;
    if (style & CBRS_ALIGN_BOTTOM) areas |= Qt::BottomToolBarArea;
    return areas;
}

// Goes by the Qt window the bar sits in. The result is nullptr while the bar has no widget or when
// that window belongs to no CFrameWnd, so callers have to test it.
CFrameWnd* FrameOf(const CWnd* bar) {
    QWidget* w = WndPrivate::Widget(bar);
    return w ? dynamic_cast<CFrameWnd*>(WndPrivate::AttachedTo(w->window())) : nullptr;
}

// The update target of a menu item and toolbar button: their shared action.
class ActionCmdUI final : public CCmdUI {
public:
    ActionCmdUI(UINT id, QAction* action) : CCmdUI(id, 0), m_action(action) {}
    void Enable(BOOL bOn) override {
        CCmdUI::Enable(bOn);
        // Greys the menu item and the button at once, since both show this action.
        m_action->setEnabled(bOn != FALSE);
    }
    void SetCheck(int nCheck) override {
        // Made checkable on first use, so commands whose handlers set no check stay plain. Qt
        // toggles a checkable action by itself on a click; the next update puts back the state the
        // handler reports.
        m_action->setCheckable(true);
        m_action->setChecked(nCheck != 0);
    }
    void SetText(const char* text) override { m_action->setText(QString::fromUtf8(text ? text : "")); }

private:
    QAction* m_action;
};

}  // namespace

// Filters: status tips become the message pane's prompt, the toolbar's tips follow its style.
class FrameEvents final : public QObject {
public:
    FrameEvents(CFrameWnd* frame, QObject* parent) : QObject(parent), m_frame(frame) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The filter is a child of the Qt window and may still receive events when the frame is going
    // away; once detached it lets them all pass.
    void Detach() { m_frame = nullptr; }

private:
    CFrameWnd* m_frame;
};

// Holds pointers without owning them: the actions and the filter are children of window, and a bar
// takes itself off the list in its destructor.
struct CFrameWnd::Impl {
    QMainWindow* window = nullptr;
    std::map<UINT, QAction*> actions;  // command id -> the action of its menu item and button
    std::vector<CControlBar*> bars;
    FrameEvents* events = nullptr;
    // True while the prompt of a menu item or button is showing; the idle update then leaves the
    // message pane alone.
    bool prompting = false;
    // The sides the frame offers for docking; a bar gets those it accepts itself as well.
    DWORD dockStyle = 0;

    QAction* ActionFor(CFrameWnd* frame, UINT id);
};

// Creates the action on the first request for an id and returns the same one afterwards, whether
// the menu or the toolbar asks. This sharing is what keeps their enabled and checked states equal.
QAction* CFrameWnd::Impl::ActionFor(CFrameWnd* frame, UINT id) {
    const auto it = actions.find(id);
    if (it != actions.end()) return it->second;
    auto* action = new QAction(window);
    // The decimal id as name is read back when a menu opens, to find the command to update.
    action->setObjectName(QString::number(id));
    const auto [prompt, tip] = CommandStrings(id);
    action->setStatusTip(prompt);
    if (!tip.isEmpty()) action->setToolTip(tip);
    // Stands in as the text until LoadFrame sets the menu item's own; a command that is on the
    // toolbar alone keeps it.
    action->setText(tip);
    // Otherwise Qt may, on macOS, move an item to the application menu because of its wording.
    action->setMenuRole(QAction::NoRole);
    QWidget* window_ = window;
    // Captures the Qt window instead of the frame and looks the frame up at each trigger, so a
    // window no longer attached to a frame makes no call.
    QObject::connect(action, &QAction::triggered, action, [window_, id] {
        if (auto* f = dynamic_cast<CFrameWnd*>(WndPrivate::AttachedTo(window_)))
            WndPrivate::CallOnCommand(*f, id, CN_COMMAND);
    });
    (void)frame;
    actions[id] = action;
    return action;
}

bool FrameEvents::eventFilter(QObject*, QEvent* event) {
    if (!m_frame || event->type() != QEvent::StatusTip) return false;
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    // An empty tip means that the pointer has left the item: the prompt ends and the idle message
    // returns.
    m_frame->m_impl->prompting = !tip.isEmpty();
    if (tip.isEmpty()) m_frame->SetMessageText(static_cast<UINT>(AFX_IDS_IDLEMESSAGE));
    else m_frame->SetMessageText(tip.toUtf8().constData());
    // The event stops here. QMainWindow would otherwise show the tip as a temporary message of the
    // QStatusBar, covering the message pane.
    return true;
}

// ---- CFrameWnd --------------------------------------------------------------------------------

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

// Also covers a frame deleted without passing through OnDestroy, such as one whose window was
// never made: neither the filter nor the application may keep a pointer to it.
CFrameWnd::~CFrameWnd() {
    if (m_impl->events) m_impl->events->Detach();
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

// Decides the order in the title: with FWS_ADDTOTITLE the document's name comes first, as in
// "Untitled - Viewer".
BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
    return TRUE;
}

// Builds the Qt window, its filter and its menus first and attaches them in WndPrivate::Create
// last. A second call on a frame that has a window fails without changing it.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    qv::gui::TraceCall("LoadFrame " + std::to_string(nIDResource));
    if (GetSafeHwnd()) return FALSE;
    CREATESTRUCT cs;
    cs.style = dwDefaultStyle;
    cs.hwndParent = pParentWnd;
    cs.x = cs.y = cs.cx = cs.cy = CW_USEDEFAULT;
    std::string title;
    if (const char* doc = qv::res::LoadResourceString(nIDResource)) {
        title = doc;
        title = title.substr(0, title.find('\n'));
    }
    // cs holds a bare pointer into title, so title has to live and stay unchanged until Create is
    // done.
    cs.lpszName = title.c_str();
    cs.lpCreateParams = pContext;
    if (!PreCreateWindow(cs)) return FALSE;
    m_dwFrameStyle = cs.style;
    m_pCreateContext = pContext;

    auto* window = new QMainWindow(WndPrivate::Widget(pParentWnd));
    // Stored before Create, because OnCreate puts the view into this window.
    m_impl->window = window;
    QIcon icon;
    for (const char* path : qv::res::FindIconPaths(static_cast<int>(nIDResource))) icon.addFile(QString::fromUtf8(path));
    if (!icon.isNull()) window->setWindowIcon(icon);
    window->setDockOptions(QMainWindow::AnimatedDocks);
    m_impl->events = new FrameEvents(this, window);
    window->installEventFilter(m_impl->events);

    if (const auto* menu = qv::res::FindMenu(static_cast<int>(nIDResource))) {
        QMenuBar* bar = window->menuBar();
        for (const auto& popup : *menu) {
            QMenu* m = bar->addMenu(QString::fromUtf8(popup.text ? popup.text : ""));
            for (const auto& item : popup.popup) {
                // A menu entry without text stands for a separator.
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
                // Separators have no numeric object name, so toUInt fails for them and they are
                // skipped.
                for (QAction* a : m->actions()) {
                    bool ok = false;
                    const UINT id = a->objectName().toUInt(&ok);
                    if (!ok) continue;
                    ActionCmdUI ui(id, a);
                    ui.DoUpdate(this, TRUE);
                }
            });
            QObject::connect(m, &QMenu::aboutToHide, m, [this] {
                m_impl->prompting = false;
                SetMessageText(static_cast<UINT>(AFX_IDS_IDLEMESSAGE));
            });
        }
    }

    const BOOL created = WndPrivate::Create(*this, window, cs);
    // The context belongs to the caller and may be gone after the return, so the pointer is
    // dropped on success and failure alike.
    m_pCreateContext = nullptr;
    if (!created) {
        // After a failed creation these objects may no longer exist. Clearing the pointers keeps
        // the destructor from detaching a deleted filter and lets GetSafeHwnd and the null checks
        // speak for the frame's state.
        m_impl->window = nullptr;
        m_impl->actions.clear();
        m_impl->bars.clear();
        m_impl->events = nullptr;
        m_pActiveView = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Creates the view named by the context. A result of -1 makes the frame's creation fail; a frame
// without a context or view class is valid and simply has no view.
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
        // The view's widget fills the room between the bars, and the QMainWindow owns it from here
        // on.
        m_impl->window->setCentralWidget(WndPrivate::Widget(view));
        m_pActiveView = view;
    }
    return 0;
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible) {
    // The view is filled before the window shows, and the title is composed afterwards, so it
    // includes a title set during the first update.
    if (m_pActiveView) m_pActiveView->OnInitialUpdate();
    OnUpdateFrameTitle(TRUE);
    if (bMakeVisible) ShowWindow(SW_SHOW);
}

// With the program title "Viewer" and a document "a.txt" the result is "a.txt - Viewer" under
// FWS_PREFIXTITLE, else "Viewer - a.txt". Without a view, a document or a document title the
// program title stands alone. Frames lacking FWS_ADDTOTITLE keep the title they were created with.
void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    if (!(m_dwFrameStyle & FWS_ADDTOTITLE) || !bAddToTitle || !m_impl->window) return;
    CString appTitle;
    if (const char* doc = qv::res::LoadResourceString(IDR_MAINFRAME)) {
        std::string s = doc;
        appTitle = s.substr(0, s.find('\n'));
    }
    CDocument* doc = m_pActiveView ? m_pActiveView->GetDocument() : nullptr;
    if (!doc || doc->GetTitle().IsEmpty()) {
        SetWindowText(appTitle);
        return;
    }
    SetWindowText((m_dwFrameStyle & FWS_PREFIXTITLE) ? doc->GetTitle() + " - " + appTitle
                                                     : appTitle + " - " + doc->GetTitle());
}

// Call this before DockControlBar, which reads the value at that moment; bars docked earlier are
// not revisited.
void CFrameWnd::EnableDocking(DWORD dwDockStyle) {
    qv::gui::TraceCall("CFrameWnd::EnableDocking " + std::to_string(dwDockStyle)); m_impl->dockStyle = dwDockStyle & CBRS_ALIGN_ANY; }

void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, const CRect*) {
    qv::gui::TraceCall("DockControlBar " + std::to_string(pBar ? pBar->GetDlgCtrlID() : 0));
    auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(pBar));
    if (!toolbar || !m_impl->window) return;
    // The top is the default when none of the three other sides is asked for.
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (nDockBarID & CBRS_ALIGN_LEFT) area = Qt::LeftToolBarArea;
    else if (nDockBarID & CBRS_ALIGN_RIGHT) area = Qt::RightToolBarArea;
    else if (nDockBarID & CBRS_ALIGN_BOTTOM) area = Qt::BottomToolBarArea;
    // A side must be allowed by both frame and bar: a frame with all four and a bar with left and
    // top gives left and top. When they share none, the bar is fixed to the requested side and can
    // be neither moved nor floated.
    const Qt::ToolBarAreas allowed = AreasOf(m_impl->dockStyle & pBar->GetDockingStyle());
    toolbar->setAllowedAreas(allowed ? allowed : Qt::ToolBarAreas(area));
    toolbar->setMovable(allowed != Qt::ToolBarAreas());
    toolbar->setFloatable(allowed != Qt::ToolBarAreas());
    // Create has already added the toolbar to this window; adding it again moves it to the new
    // side.
    m_impl->window->addToolBar(area, toolbar);
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL) {
    if (QWidget* w = WndPrivate::Widget(pBar)) w->setVisible(bShow != FALSE);
}

// Skips bars without a window, so callers can use the widget of the bar they get without testing
// it.
CControlBar* CFrameWnd::GetControlBar(UINT nID) const {
    for (CControlBar* bar : m_impl->bars)
        if (static_cast<UINT>(bar->GetDlgCtrlID()) == nID && bar->GetSafeHwnd()) return bar;
    return nullptr;
}

void CFrameWnd::AddControlBar(CControlBar* pBar) {
    // Keeps each bar on the list once; a double entry would be updated twice on every idle pass.
    RemoveControlBar(pBar);
    m_impl->bars.push_back(pBar);
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) {
    auto& bars = m_impl->bars;
    bars.erase(std::remove(bars.begin(), bars.end(), pBar), bars.end());
}

void CFrameWnd::SetMessageText(const char* lpszText) {
    auto* bar = dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR));
    // Pane 0 takes messages when SetIndicators made it a separator pane. If it is an indicator its
    // text is left alone, and without a status bar the message is dropped.
    if (bar && bar->GetCount() > 0 && bar->m_panes[0].id == ID_SEPARATOR) bar->SetPaneText(0, lpszText);
}

void CFrameWnd::SetMessageText(UINT nID) {
    const char* text = qv::res::LoadResourceString(nID);
    SetMessageText(text ? text : "");
}

// Offers the command or the state query to the active view, then to the frame's own handlers, then
// to the application. The first to return TRUE ends the search, so a view can take over a command
// of the frame.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, CCmdUI* pCmdUI) {
    if (m_pActiveView && m_pActiveView->OnCmdMsg(nID, nCode, pCmdUI)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pCmdUI)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pCmdUI);
}

BOOL CFrameWnd::OnCommand(UINT nID, int nCode) {
    if (nCode == CN_COMMAND) {
        // A disabled command is not carried out, whoever sends it.
        CCmdUI state(nID, 0);
        state.DoUpdate(this, TRUE);
        // TRUE reports the command as handled, so the sender looks no further although nothing was
        // carried out.
        if (state.m_bEnableChanged && !state.m_bEnabled) return TRUE;
    }
    return OnCmdMsg(nID, nCode, nullptr);
}

// The flag stops a nested pass when an update handler leads back here, for instance by running a
// message loop.
void CFrameWnd::OnIdleUpdateCmdUI() {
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
    // Written on every pass, yet cheap: SetPaneText returns early when the text is unchanged.
    if (!m_impl->prompting) SetMessageText(static_cast<UINT>(AFX_IDS_IDLEMESSAGE));
    m_inIdle = false;
}

void CFrameWnd::OnViewToolbar() { OnBarCheck(ID_VIEW_TOOLBAR); }

void CFrameWnd::OnViewStatusBar() { OnBarCheck(ID_VIEW_STATUS_BAR); }

// The command's id is also the id looked up among the bars, so a bar has to be created with the id
// of its View command to be switched by it.
BOOL CFrameWnd::OnBarCheck(UINT nID) {
    CControlBar* bar = GetControlBar(nID);
    if (!bar) return FALSE;
    // isHidden reflects the bar's own state; isVisible would also be false for a shown bar while
    // the frame itself is hidden.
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

// Uses enabled and disabled for on and off: ShowPane draws a disabled pane empty, so "CAP", say,
// appears while the key is on.
void CFrameWnd::OnUpdateKeyIndicator(CCmdUI* pCmdUI) {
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
    // Detached before anything else: a status tip arriving while the window is torn down must not
    // reach the bars any more.
    if (m_impl->events) m_impl->events->Detach();
    m_impl->events = nullptr;
    m_impl->window = nullptr;
    m_impl->actions.clear();
    m_pActiveView = nullptr;
    CWinApp* app = AfxGetApp();
    // Other frames may close without ending the program; the loop ends with the main window alone.
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        QCoreApplication::quit();  // the main window is gone: the message loop ends
    }
}

// A frame therefore has to be created with new, and no member may be touched after this call.
void CFrameWnd::PostNcDestroy() { delete this; }

// ---- CControlBar ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

CControlBar::~CControlBar() {
    // The frame keeps bare pointers to its bars and would call a deleted one on its next idle
    // pass.
    if (CFrameWnd* frame = FrameOf(this)) frame->RemoveControlBar(this);
}

void CControlBar::SetBarStyle(DWORD dwStyle) {
    qv::gui::TraceCall("SetBarStyle " + std::to_string(GetDlgCtrlID()) + " " + std::to_string(dwStyle));
    m_dwStyle = dwStyle;
}

void CControlBar::EnableDocking(DWORD dwDockStyle) {
    qv::gui::TraceCall("CControlBar::EnableDocking " + std::to_string(GetDlgCtrlID()) + " " + std::to_string(dwDockStyle));
    m_dwDockStyle = dwDockStyle & CBRS_ALIGN_ANY;
    if (auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(this))) {
        toolbar->setMovable(m_dwDockStyle != 0);
        toolbar->setFloatable(m_dwDockStyle != 0);
        // With no side allowed the areas stay as they are, as the bar cannot be moved anyway.
        if (m_dwDockStyle) toolbar->setAllowedAreas(AreasOf(m_dwDockStyle));
    }
}

// Nothing to do for a toolbar: its buttons show the frame's actions, which the frame updates
// itself.
void CControlBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {}

// ---- CToolBar ---------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

namespace {

// Tool tips only with CBRS_TOOLTIPS, prompts only with CBRS_FLYBY.
class ToolBarTips final : public QObject {
public:
    ToolBarTips(CToolBar* bar, QObject* parent) : QObject(parent), m_bar(bar) {
        // The destructor of CToolBar and LoadToolBar find the filter by this name.
        setObjectName(QStringLiteral("qv-toolbar-tips"));
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Read at each event, so a later SetBarStyle takes effect at once. Returning true swallows
        // the event before a tip can show or a prompt can reach the frame.
        const DWORD style = m_bar->GetBarStyle();
        if (event->type() == QEvent::ToolTip && !(style & CBRS_TOOLTIPS)) return true;
        if (event->type() == QEvent::StatusTip && !(style & CBRS_FLYBY)) return true;
        return false;
    }

private:
    CToolBar* m_bar;
};

// A classic toolbar's spacing: buttons side by side within a thin border, so that the seven
// buttons fit into the main window's width.
class ToolBarStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_ToolBarItemMargin:
        case PM_ToolBarItemSpacing: return 0;
        case PM_ToolBarFrameWidth: return 1;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

}  // namespace

CToolBar::~CToolBar() {
    // The tips filter calls back into this bar: it goes before the bar does.
    if (QWidget* toolbar = WndPrivate::Widget(this)) {
        delete toolbar->findChild<QObject*>(QStringLiteral("qv-toolbar-tips"),
                                            Qt::FindDirectChildrenOnly);
    }
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    qv::gui::TraceCall("CToolBar::Create " + std::to_string(nID) + " " + std::to_string(dwStyle));
    auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd);
    if (!frame || !frame->m_impl->window || GetSafeHwnd()) return FALSE;
    auto* toolbar = new QToolBar(frame->m_impl->window);
    WndPrivate::SetId(toolbar, static_cast<int>(nID));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->installEventFilter(new ToolBarTips(this, toolbar));
    auto* style = new ToolBarStyle;
    // setStyle does not take ownership, so the style is made a child of the toolbar and goes with
    // it.
    style->setParent(toolbar);
    toolbar->setStyle(style);
    // Keeps the low 16 bits with the bar styles; window styles such as WS_VISIBLE lie above them.
    m_dwStyle = dwStyle & 0xFFFF;
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (dwStyle & CBRS_ALIGN_BOTTOM) area = Qt::BottomToolBarArea;
    else if (dwStyle & CBRS_ALIGN_LEFT) area = Qt::LeftToolBarArea;
    else if (dwStyle & CBRS_ALIGN_RIGHT) area = Qt::RightToolBarArea;
    frame->m_impl->window->addToolBar(area, toolbar);
    CREATESTRUCT cs;
    cs.hwndParent = pParentWnd;
    // Visibility is applied after creation, once the bar has its window.
    cs.style = dwStyle & ~WS_VISIBLE;
    if (!WndPrivate::Create(*this, toolbar, cs)) return FALSE;
    toolbar->setVisible((dwStyle & WS_VISIBLE) != 0);
    // Registered last, so a failed creation leaves nothing on the frame's list.
    frame->AddControlBar(this);
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
    qv::gui::TraceCall("LoadToolBar " + std::to_string(nIDResource));
    auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(this));
    CFrameWnd* frame = FrameOf(this);
    const qv::res::ToolbarResource* res = qv::res::FindToolbar(static_cast<int>(nIDResource));
    if (!toolbar || !frame || !res) return FALSE;
    QPixmap strip, strip2x;
    if (!res->bitmapPath || !WndPrivate::LoadBothPixmaps(res->bitmapPath, strip, strip2x)) return FALSE;
    // The resource and its images have been checked by now, so a failed load leaves the old
    // buttons in place. Clearing does not delete the commands' actions, which belong to the window
    // and may also be in a menu.
    toolbar->clear();
    toolbar->setIconSize(QSize(res->buttonWidth, res->buttonHeight));

    // By name: the filter has no meta-object of its own, so a typed search would match any child.
    QObject* tips = toolbar->findChild<QObject*>(QStringLiteral("qv-toolbar-tips"),
                                                 Qt::FindDirectChildrenOnly);
    for (const auto& entry : res->entries) {
        if (entry.commandId == ID_SEPARATOR) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action = frame->m_impl->ActionFor(frame, static_cast<UINT>(entry.commandId));
        // Both sizes: the icon shows the sharp one at a scale factor of 2 (the style greys a
        // disabled button's image).
        const int w = res->buttonWidth, h = res->buttonHeight;
        // The strip holds the images side by side: with a width of 16, image 3 starts at x = 48,
        // and in the strip of double size at 96, where it is 32 wide. The index comes from the
        // entry, so separators use up no image.
        QIcon icon(strip.copy(entry.imageIndex * w, 0, w, h));
        if (!strip2x.isNull()) {
            QPixmap sharp = strip2x.copy(entry.imageIndex * 2 * w, 0, 2 * w, 2 * h);
            sharp.setDevicePixelRatio(2.0);
            icon.addPixmap(sharp);
        }
        action->setIcon(icon);
        toolbar->addAction(action);
        if (QWidget* button = toolbar->widgetForAction(action)) {
            // A classic toolbar button: the image plus 7 by 6 pixels of frame. With Qt's
            // own margins the seven buttons would not fit into the main window's width.
            button->setFixedSize(res->buttonWidth + 7, res->buttonHeight + 6);
            WndPrivate::SetId(button, entry.commandId);
            // Tip events go to the button under the pointer, so the filter on the toolbar alone
            // would not stop them.
            if (tips) button->installEventFilter(tips);
        }
    }
    return TRUE;
}

void CToolBar::SetBarStyle(DWORD dwStyle) {
    CControlBar::SetBarStyle(dwStyle);
    // Floating takes both CBRS_SIZE_DYNAMIC and a docking side. With the first alone the toolbar
    // keeps its present setting.
    if (auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(this))) {
        // A bar that may float may also be reshaped; Qt floats it as a tool window.
        if (!(dwStyle & CBRS_SIZE_DYNAMIC)) toolbar->setFloatable(false);
        else if (m_dwDockStyle) toolbar->setFloatable(true);
    }
}

// ---- CStatusBar -------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

namespace {

// The update target of a status-bar pane.
class PaneCmdUI final : public CCmdUI {
public:
    PaneCmdUI(UINT id, UINT index, CStatusBar* bar) : CCmdUI(id, index), m_bar(bar) {}
    void Enable(BOOL bOn) override {
        CCmdUI::Enable(bOn);
        UINT id = 0, style = 0;
        int width = 0;
        // Fetches all three values, because SetPaneInfo replaces them together; id and width go
        // back unchanged and one style bit differs.
        m_bar->GetPaneInfo(static_cast<int>(m_nIndex), id, style, width);
        const UINT newStyle = bOn ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
        if (newStyle != style) m_bar->SetPaneInfo(static_cast<int>(m_nIndex), id, newStyle, width);
    }
    void SetCheck(int nCheck) override {
        UINT id = 0, style = 0;
        int width = 0;
        m_bar->GetPaneInfo(static_cast<int>(m_nIndex), id, style, width);
        // A checked pane is drawn raised, an unchecked one sunken.
        const UINT newStyle = nCheck ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT);
        if (newStyle != style) m_bar->SetPaneInfo(static_cast<int>(m_nIndex), id, newStyle, width);
    }
    void SetText(const char* text) override { m_bar->SetPaneText(static_cast<int>(m_nIndex), text); }

private:
    CStatusBar* m_bar;
};

// Looks the label up by name, "pane0", "pane1" and so on, so no pointer is left dangling when Qt
// deletes the status bar with its window.
QLabel* PaneLabel(const CStatusBar* bar, int index) {
    QWidget* w = WndPrivate::Widget(bar);
    return w ? w->findChild<QLabel*>(QStringLiteral("pane%1").arg(index)) : nullptr;
}

}  // namespace

CStatusBar::~CStatusBar() = default;

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    qv::gui::TraceCall("CStatusBar::Create " + std::to_string(nID) + " " + std::to_string(dwStyle));
    auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd);
    if (!frame || !frame->m_impl->window || GetSafeHwnd()) return FALSE;
    auto* bar = new QStatusBar(frame->m_impl->window);
    WndPrivate::SetId(bar, static_cast<int>(nID));
    bar->setSizeGripEnabled(true);
    frame->m_impl->window->setStatusBar(bar);
    m_dwStyle = dwStyle & 0xFFFF;
    CREATESTRUCT cs;
    cs.hwndParent = pParentWnd;
    cs.style = dwStyle & ~WS_VISIBLE;
    if (!WndPrivate::Create(*this, bar, cs)) return FALSE;
    bar->setVisible((dwStyle & WS_VISIBLE) != 0);
    frame->AddControlBar(this);
    return TRUE;
}

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    qv::gui::TraceCall("SetIndicators " + std::to_string(nIDCount));
    auto* bar = qobject_cast<QStatusBar*>(WndPrivate::Widget(this));
    if (!bar || nIDCount < 0 || (nIDCount > 0 && !lpIDArray)) return FALSE;
    // Runs before m_panes is cleared, as its size tells how many labels exist. An old label left
    // behind would share its name with a new one, and PaneLabel could return the wrong one.
    for (int i = 0; i < static_cast<int>(m_panes.size()); ++i) delete PaneLabel(this, i);
    m_panes.clear();
    for (int i = 0; i < nIDCount; ++i) {
        Pane pane;
        pane.id = lpIDArray[i];
        // A separator becomes the stretching pane for messages; any other id gets its text from
        // the resource of the same number.
        if (pane.id == ID_SEPARATOR) {
            pane.style = SBPS_NOBORDERS | SBPS_STRETCH;
            pane.width = 0;
        } else {
            const char* text = qv::res::LoadResourceString(pane.id);
            pane.text = text ? text : "";
            pane.style = SBPS_NORMAL;
            // Measured once from the resource text; SetPaneText does not widen the pane for a
            // longer one.
            pane.width = WndPrivate::TextWidth(bar->font(), QString::fromUtf8(pane.text.GetString()));
        }
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("pane%1").arg(i));
        label->setContentsMargins(kPanePadding, 0, kPanePadding, 0);
        // A framed QLabel indents its text by half an "x" by default, which would cut off the
        // end of a pane sized exactly to its text.
        label->setIndent(0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setTextFormat(Qt::PlainText);
        if (pane.style & SBPS_STRETCH) {
            // The message pane takes the room that is left and never asks for more: a long
            // prompt is cut at its edge instead of widening the window.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label->setMinimumWidth(0);
            bar->addWidget(label, 1);
        } else {
            bar->addPermanentWidget(label, 0);
        }
        // Stored before ShowPane, which reads the pane from m_panes.
        m_panes.push_back(pane);
        ShowPane(i);
    }
    return TRUE;
}

// Carries a pane's stored state over to its label; the setters change the Pane and then call this.
// Without a label it does nothing.
void CStatusBar::ShowPane(int index) {
    QLabel* label = PaneLabel(this, index);
    if (!label) return;
    const Pane& pane = m_panes[static_cast<std::size_t>(index)];
    label->setFrameStyle((pane.style & SBPS_NOBORDERS) ? QFrame::NoFrame
                         : (pane.style & SBPS_POPOUT) ? (QFrame::Panel | QFrame::Raised)
                                                      : (QFrame::Panel | QFrame::Sunken));
    // A disabled pane keeps its stored text and merely shows none, so enabling it brings the text
    // back.
    const QString text = (pane.style & SBPS_DISABLED) ? QString() : QString::fromUtf8(pane.text.GetString());
    if (label->text() != text) label->setText(text);
    // A lock-key pane is empty while its key is off: a screen reader says which key and its
    // state. The other panes are named by their text.
    const char* key = pane.id == ID_INDICATOR_CAPS ? "Caps Lock"
                      : pane.id == ID_INDICATOR_NUM ? "Num Lock"
                      : pane.id == ID_INDICATOR_SCRL ? "Scroll Lock" : nullptr;
    if (key) label->setAccessibleName(QStringLiteral("%1 %2").arg(QLatin1String(key), text.isEmpty() ? "off" : "on"));
    // The frame's width counts on both sides and depends on the style set above: a text of 24
    // pixels with padding 3 and a frame of 1 makes 24 + 6 + 2 = 32.
    if (!(pane.style & SBPS_STRETCH)) label->setFixedWidth(pane.width + 2 * kPanePadding + 2 * label->frameWidth());
}

int CStatusBar::GetCount() const { return static_cast<int>(m_panes.size()); }

// Gives the first match when several panes share an id, as separators do, and -1 when there is
// none.
int CStatusBar::CommandToIndex(UINT nIDFind) const {
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == nIDFind) return static_cast<int>(i);
    return -1;
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
    if (nIndex < 0 || nIndex >= GetCount()) {
        nID = 0;
        nStyle = 0;
        cxWidth = 0;
        return;
    }
    const Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    nID = pane.id;
    nStyle = pane.style;
    cxWidth = pane.width;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
    if (nIndex < 0 || nIndex >= GetCount()) return;
    Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    // Idle updates pass here constantly; unchanged values return before any redraw.
    if (pane.id == nID && pane.style == nStyle && pane.width == cxWidth) return;
    pane.id = nID;
    pane.style = nStyle;
    pane.width = cxWidth < 0 ? 0 : cxWidth;
    ShowPane(nIndex);
}

BOOL CStatusBar::SetPaneText(int nIndex, const char* lpszNewText, BOOL) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    Pane& pane = m_panes[static_cast<std::size_t>(nIndex)];
    const CString text = lpszNewText ? lpszNewText : "";
    // The same text counts as success without touching the label.
    if (pane.text == text) return TRUE;
    pane.text = text;
    ShowPane(nIndex);
    return TRUE;
}

CString CStatusBar::GetPaneText(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount()) return CString();
    return m_panes[static_cast<std::size_t>(nIndex)].text;
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL) {
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        // Separator panes belong to no command; their text comes from SetMessageText or
        // SetPaneText.
        if (m_panes[i].id == ID_SEPARATOR) continue;
        PaneCmdUI ui(m_panes[i].id, static_cast<UINT>(i), this);
        ui.DoUpdate(pTarget, FALSE);  // a pane without a handler keeps its text
    }
}
