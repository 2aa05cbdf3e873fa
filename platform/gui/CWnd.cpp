// SPDX-License-Identifier: MIT
#include "platform/gui/CWnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QAbstractEventDispatcher>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/CFont.h"
#include "platform/gui/WndPrivate.h"

namespace {

// Set on a window created visible while its owner was not yet shown: it appears with the owner.
constexpr const char* kShownWithOwner = "qvShownWithOwner";

// Shows the windows that waited for owner to be shown, after it.
void ShowWaitingOwned(QWidget* owner) {
    for (QWidget* owned : owner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!owned->isWindow() || !owned->property(kShownWithOwner).toBool()) continue;
        // Cleared before show, so a second pass over the same owner, as from ShowWindow and then
        // the queued call in eventFilter, does not show again a window that was hidden in between.
        owned->setProperty(kShownWithOwner, QVariant());
        owned->show();
    }
}

}  // namespace

namespace qv::gui {

// ---- the bridge -------------------------------------------------------------------------------

namespace {

// The bridge of a widget, found by name: it has no meta-object of its own, so a typed search
// would match any child.
const QString& BridgeName() {
    static const QString name = QStringLiteral("qv-wnd-bridge");
    return name;
}

WndBridge* BridgeOf(const QWidget* widget) {
    // The cast relies on the name being reserved for bridges. Searching direct children only keeps
    // the bridge of a nested widget from being taken for this widget's own.
    return static_cast<WndBridge*>(widget->findChild<QObject*>(BridgeName(), Qt::FindDirectChildrenOnly));
}

}  // namespace

WndBridge::WndBridge(CWnd* wnd, QWidget* w) : QObject(w), owner(wnd), widget(w) {
    setObjectName(BridgeName());
    w->installEventFilter(this);
}

WndBridge::~WndBridge() {
    // Runs while the widget destroys its children: the widget is going away.
    CWnd* o = owner;
    // Cleared first, so that nothing run from the calls below finds a CWnd through this bridge.
    owner = nullptr;
    for (CWnd* alias : aliases) {
        alias->m_widget = nullptr;
        alias->m_bridge = nullptr;
    }
    aliases.clear();
    // A control class that attached later may have replaced the temporary wrapper as owner; the
    // wrapper still holds the widget pointer and must drop it too. When the wrapper is itself the
    // owner, the next line handles it, and the test here keeps WidgetGone from running twice.
    if (temporary && temporary.get() != o) temporary->WidgetGone();
    if (o) o->WidgetGone();
}

bool WndBridge::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget || !owner) return false;
    switch (event->type()) {
    case QEvent::Paint: {
        CWnd* o = owner;
        o->m_paintDefault = false;
        o->OnPaint();
        // The base OnPaint sets the flag, and the event then goes on to the widget's own painting.
        // An override that does not call the base leaves it false, and returning true stops the
        // event here.
        return !o->m_paintDefault;
    }
    case QEvent::Show:
        // Shown other than by ShowWindow: the windows waiting for it follow once it is mapped.
        if (widget->isWindow()) {
            QWidget* w = widget;
            // Queued with the widget as context, so Qt drops the call if the widget is deleted
            // first. When the show came from ShowWindow, that method has already shown the waiting
            // windows and cleared their marks.
            QMetaObject::invokeMethod(w, [w] { ShowWaitingOwned(w); }, Qt::QueuedConnection);
        }
        return false;
    case QEvent::Close:
        if (!widget->isWindow()) return false;
        // Ignored so that Qt does not close the widget itself: OnClose decides, and an override
        // that does nothing keeps the window open.
        event->ignore();
        // A disabled window takes no input, its close box included (the main window while a
        // batch runs: closing it would destroy the list under the running command).
        if (widget->isEnabled()) owner->OnClose();
        return true;
    default:
        return false;
    }
}

void WndBridge::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : timers) {
        if (qtId == event->timerId()) {
            if (owner) owner->OnTimer(id);
            // Leave at once: OnTimer may start or kill timers, which changes the map this loop
            // walks.
            return;
        }
    }
    QObject::timerEvent(event);
}

// ---- WndPrivate -------------------------------------------------------------------------------

void WndPrivate::Attach(CWnd& wnd, QWidget* widget, bool owns) {
    if (wnd.m_widget) {
        if (wnd.m_bridge) wnd.m_bridge->owner = nullptr;
        wnd.m_widget = nullptr;
        wnd.m_bridge = nullptr;
    }
    // One bridge per widget: a second CWnd attached to the same widget takes over as owner of the
    // existing bridge, and events then go to it.
    WndBridge* bridge = BridgeOf(widget);
    if (!bridge) bridge = new WndBridge(&wnd, widget);
    bridge->owner = &wnd;
    wnd.m_widget = widget;
    wnd.m_bridge = bridge;
    wnd.m_ownsWidget = owns;
}

void WndPrivate::Share(CWnd& alias, QWidget* widget) {
    auto* bridge = BridgeOf(widget);
    if (!bridge) return;
    alias.m_widget = widget;
    alias.m_bridge = bridge;
    alias.m_alias = true;
    bridge->aliases.push_back(&alias);
}

BOOL WndPrivate::Create(CWnd& wnd, QWidget* widget, CREATESTRUCT& cs) {
    Attach(wnd, widget, true);
    if (cs.lpszName) widget->setWindowTitle(QString::fromUtf8(cs.lpszName));
    // CW_USEDEFAULT in either size leaves both alone. A size of zero or less keeps that dimension:
    // cx 300 with cy 0 sets the width to 300 and leaves the height.
    if (cs.cx != CW_USEDEFAULT && cs.cy != CW_USEDEFAULT && (cs.cx > 0 || cs.cy > 0))
        widget->resize(cs.cx > 0 ? cs.cx : widget->width(), cs.cy > 0 ? cs.cy : widget->height());
    if (cs.x != CW_USEDEFAULT && cs.y != CW_USEDEFAULT) widget->move(cs.x, cs.y);
    if (cs.style & WS_DISABLED) widget->setEnabled(false);
    if (wnd.OnCreate(&cs) == -1) {
        // The owner is cleared before the delete, so the bridge's destructor does not call
        // WidgetGone: this path runs neither OnDestroy nor PostNcDestroy, and the CWnd object
        // stays with the caller, without a window.
        if (wnd.m_bridge) wnd.m_bridge->owner = nullptr;
        wnd.m_widget = nullptr;
        wnd.m_bridge = nullptr;
        delete widget;
        return FALSE;
    }
    // m_widget is null here if OnCreate destroyed the window and yet did not return -1.
    if ((cs.style & WS_VISIBLE) && wnd.m_widget) {
        // A window owned by one not yet shown appears right after its owner does (ShowWindow):
        // a window manager then knows the owner when it takes the owned window on, and keeps
        // it above the owner, as owned windows are.
        QWidget* owner = widget->isWindow() ? widget->parentWidget() : nullptr;
        if (owner && !owner->window()->isVisible()) widget->setProperty(kShownWithOwner, true);
        else widget->show();
    }
    return TRUE;
}

CWnd* WndPrivate::AttachedTo(const QWidget* widget) {
    if (!widget) return nullptr;
    auto* bridge = BridgeOf(widget);
    return bridge ? bridge->owner : nullptr;
}

// A widget without an owner gets a plain CWnd that does not own it and is kept by the bridge;
// while that wrapper is the owner, later calls return the same object.
CWnd* WndPrivate::FromWidget(QWidget* widget) {
    if (!widget) return nullptr;
    if (CWnd* attached = AttachedTo(widget)) return attached;
    auto wrapper = std::make_unique<CWnd>();
    CWnd* result = wrapper.get();
    Attach(*result, widget, false);
    result->m_bridge->temporary = std::move(wrapper);
    return result;
}

void WndPrivate::SetId(QWidget* widget, int id) { widget->setObjectName(QString::number(id)); }

int WndPrivate::IdOf(const QWidget* widget) {
    bool ok = false;
    const int id = widget ? widget->objectName().toInt(&ok) : 0;
    return ok ? id : 0;
}

QWidget* WndPrivate::FindById(const QWidget* parent, int id) {
    // findChild searches the whole subtree, so a control nested in a group box is found too.
    return parent ? parent->findChild<QWidget*>(QString::number(id)) : nullptr;
}

bool WndPrivate::HasTimer(const CWnd& wnd, UINT_PTR id, int* intervalMs) {
    if (!wnd.m_bridge) return false;
    const auto it = wnd.m_bridge->timers.find(id);
    if (it == wnd.m_bridge->timers.end()) return false;
    if (intervalMs) {
        // Qt keeps the interval; ask the dispatcher.
        *intervalMs = -1;
        if (auto* dispatcher = wnd.m_bridge->thread()->eventDispatcher()) {
            for (const auto& info : dispatcher->registeredTimers(wnd.m_bridge))
                if (info.timerId == it->second) *intervalMs = info.interval;
        }
    }
    return true;
}

bool WndPrivate::FireTimer(CWnd& wnd, UINT_PTR id) {
    if (!HasTimer(wnd, id)) return false;
    wnd.OnTimer(id);
    return true;
}

}  // namespace qv::gui

using qv::gui::WndPrivate;

// ---- window classes ---------------------------------------------------------------------------

namespace {

struct WindowClass {
    UINT style;
    HCURSOR cursor;
    HBRUSH background;
    HICON icon;
    std::string name;
};

std::vector<WindowClass>& WindowClasses() {
    // Built on first use, so a window class can be registered while global objects are still being
    // constructed.
    static std::vector<WindowClass> classes;
    return classes;
}

const WindowClass* FindWindowClass(const char* name) {
    if (!name) return nullptr;
    for (const auto& c : WindowClasses())
        if (c.name == name) return &c;
    return nullptr;
}

void SetWidgetText(QWidget* w, const QString& text) {
    // These widget kinds carry a text of their own; others use the window title. WidgetText tests
    // the same kinds in the same order, and the two must change together, or a text set here would
    // not be read back.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->setPlainText(text);
    else w->setWindowTitle(text);
}

QString WidgetText(const QWidget* w) {
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w)) return plain->toPlainText();
    return w->windowTitle();
}

}  // namespace

HCURSOR LoadStandardCursorHandle(int id) {
    // The handle is the id itself stored as a pointer value. CreateEx compares it with other
    // handles; it must not be dereferenced.
    return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(id));
}

const char* AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    auto& classes = WindowClasses();
    for (const auto& c : classes)
        if (c.style == nClassStyle && c.cursor == hCursor && c.background == hbrBackground && c.icon == hIcon)
            return c.name.c_str();
    classes.reserve(64);  // names handed out stay valid
    // The names returned point into strings held by the vector. Growing beyond the capacity would
    // move the elements and leave those pointers dangling, so a full table refuses a new class
    // with nullptr. The first call fixes the capacity; later reserve calls change nothing.
    if (classes.size() == classes.capacity()) return nullptr;
    classes.push_back({nClassStyle, hCursor, hbrBackground, hIcon,
                       "QvWnd:" + std::to_string(classes.size())});
    return classes.back().name.c_str();
}

int GetSystemMetrics(int nIndex) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    switch (nIndex) {
    case SM_CXSCREEN: return screen->geometry().width();
    case SM_CYSCREEN: return screen->geometry().height();
    default: return 0;
    }
}

// ---- CWnd -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
    delete m_font;
    if (!m_widget) return;
    if (m_alias) {
        if (m_bridge) {
            auto& list = m_bridge->aliases;
            // An alias takes itself off the list, since the bridge would otherwise write through a
            // dangling pointer when the widget goes.
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        return;
    }
    QWidget* w = m_widget;
    const bool owns = m_ownsWidget;
    if (m_bridge) {
        // A widget this CWnd does not own lives on with its bridge, whose timers would otherwise
        // keep firing with no one to receive them.
        for (const auto& [id, qtId] : m_bridge->timers) m_bridge->killTimer(qtId);
        m_bridge->timers.clear();
        m_bridge->owner = nullptr;
    }
    m_widget = nullptr;
    m_bridge = nullptr;
    // The bridge's owner is already null, so the deletion does not call back into this
    // half-destroyed object.
    if (owns) delete w;
}

void CWnd::WidgetGone() {
    m_widget = nullptr;
    m_bridge = nullptr;
    OnDestroy();
    // Last, because an override may delete this object; nothing after it may touch a member.
    PostNcDestroy();
}

BOOL CWnd::CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName,
                    DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                    UINT nIDorHMenu, void* lpParam) {
    if (m_widget) return FALSE;
    CREATESTRUCT cs;
    cs.lpCreateParams = lpParam;
    cs.hwndParent = FromHandle(hWndParent);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.style = dwStyle;
    cs.lpszName = lpszWindowName;
    cs.lpszClass = lpszClassName;
    cs.dwExStyle = dwExStyle;
    if (!PreCreateWindow(cs)) return FALSE;

    QWidget* parent = WndPrivate::Widget(hWndParent);
    Qt::WindowFlags flags;
    const bool child = (cs.style & WS_CHILD) != 0;
    if (!child) {
        flags = Qt::Window;
        // Comparing against the whole mask means that a popup with only some of the WS_CAPTION
        // bits still counts as one without a caption and becomes frameless.
        if ((cs.style & WS_POPUP) && (cs.style & WS_CAPTION) != WS_CAPTION)
            flags = Qt::SplashScreen | Qt::FramelessWindowHint;
    }
    auto* widget = new QWidget(parent, flags);
    if (child && nIDorHMenu) WndPrivate::SetId(widget, static_cast<int>(nIDorHMenu));
    if (const WindowClass* wc = FindWindowClass(cs.lpszClass)) {
        if (!wc->background) {
            widget->setAttribute(Qt::WA_OpaquePaintEvent);
            widget->setAttribute(Qt::WA_NoSystemBackground);
        }
        if (wc->cursor == LoadStandardCursorHandle(IDC_ARROW)) widget->setCursor(Qt::ArrowCursor);
    }
    return WndPrivate::Create(*this, widget, cs);
}

BOOL CWnd::DestroyWindow() {
    if (!m_widget) return FALSE;
    QWidget* w = m_widget;
    if (m_bridge) {
        for (const auto& [id, qtId] : m_bridge->timers) m_bridge->killTimer(qtId);
        m_bridge->timers.clear();
        // With the owner cleared first, hiding and the later deletion raise no handlers on this
        // CWnd, and WidgetGone does not run OnDestroy and PostNcDestroy a second time.
        m_bridge->owner = nullptr;
    }
    m_widget = nullptr;
    m_bridge = nullptr;
    w->hide();
    // Qt may be delivering an event to this very widget: let it finish first.
    w->deleteLater();
    OnDestroy();
    // An override may delete this object here, so only a constant is returned afterwards.
    PostNcDestroy();
    return TRUE;
}

HWND CWnd::GetSafeHwnd() const { return m_widget ? WndPrivate::Handle(m_widget) : nullptr; }

CWnd* CWnd::FromHandle(HWND hWnd) { return WndPrivate::FromWidget(WndPrivate::Widget(hWnd)); }

void CWnd::SetWindowText(const char* text) {
    if (m_widget) SetWidgetText(m_widget, QString::fromUtf8(text ? text : ""));
}

void CWnd::GetWindowText(CString& text) const {
    text = m_widget ? CString(WidgetText(m_widget).toUtf8().toStdString()) : CString();
}

int CWnd::GetWindowText(char* buffer, int maxCount) const {
    if (!buffer || maxCount <= 0) return 0;
    CString text;
    GetWindowText(text);
    // One place is kept for the terminator: a text of length 10 with maxCount 5 copies 4
    // characters and returns 4.
    const int n = std::min(text.GetLength(), maxCount - 1);
    std::memcpy(buffer, text.GetString(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (!m_widget) return FALSE;
    // WA_ForceDisabled is set by setEnabled(false) on the widget itself, not by a disabled parent,
    // so an untouched child of a disabled window still counts as enabled here.
    const BOOL wasDisabled = m_widget->testAttribute(Qt::WA_ForceDisabled) ? TRUE : FALSE;
    m_widget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    return m_widget && !m_widget->testAttribute(Qt::WA_ForceDisabled) ? TRUE : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer) {
    if (!m_bridge || lpfnTimer || nIDEvent == 0) return 0;
    // Without this, a restart would leave the old Qt timer running but no longer listed, so
    // KillTimer could not stop it. If startTimer then fails, the id has no timer at all.
    KillTimer(nIDEvent);
    const int qtId = m_bridge->startTimer(static_cast<int>(nElapse));
    if (qtId == 0) return 0;
    m_bridge->timers[nIDEvent] = qtId;
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) {
    if (!m_bridge) return FALSE;
    const auto it = m_bridge->timers.find(nIDEvent);
    if (it == m_bridge->timers.end()) return FALSE;
    m_bridge->killTimer(it->second);
    m_bridge->timers.erase(it);
    return TRUE;
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    if (!m_widget) return;
    QRect area;
    if (m_widget->isWindow()) {
        QWidget* owner = pAlternateOwner ? pAlternateOwner->m_widget : m_widget->parentWidget();
        if (owner) owner = owner->window();
        if (owner && owner->isVisible()) {
            area = owner->frameGeometry();
        } else {
            // A hidden owner does not serve as the area to centre on, but it still picks the
            // screen.
            QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
            if (!screen) return;
            area = screen->availableGeometry();
        }
        const QRect frame = m_widget->frameGeometry();
        // For an area at left 100 with width 800 and a frame 300 wide, the left edge becomes 100 +
        // (800 - 300) / 2 = 350. A frame larger than the area starts outside it.
        m_widget->move(area.left() + (area.width() - frame.width()) / 2,
                       area.top() + (area.height() - frame.height()) / 2);
    } else if (QWidget* parent = m_widget->parentWidget()) {
        // A child's position is relative to its parent, so no left or top is added: 100 wide in
        // 400 starts at 150.
        area = parent->rect();
        m_widget->move((area.width() - m_widget->width()) / 2, (area.height() - m_widget->height()) / 2);
    }
}

void CWnd::UpdateWindow() {
    if (m_widget && m_widget->isVisible()) m_widget->repaint();
}

void CWnd::Invalidate(BOOL) {
    if (m_widget) m_widget->update();
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    if (!m_widget) return FALSE;
    // Read before the mark below is cleared, since a window waiting for its owner counts as
    // visible.
    const BOOL wasVisible = IsWindowVisible();
    m_widget->setProperty(kShownWithOwner, QVariant());  // shown or hidden now, as told
    if (nCmdShow == SW_HIDE) {
        m_widget->hide();
    } else {
        m_widget->show();
        if (m_widget->isWindow()) {
            m_widget->raise();
            m_widget->activateWindow();  // no window manager: nothing else activates it
            // Windows it owns stay above it (the splash made while it was created): those that
            // waited for it appear now, after it, and all are raised above it, also where no
            // window manager keeps them there.
            ShowWaitingOwned(m_widget);
            for (QWidget* owned : m_widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (owned->isWindow() && owned->isVisible()) owned->raise();
        }
    }
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    return m_widget && (m_widget->isVisible() || m_widget->property(kShownWithOwner).toBool()) ? TRUE : FALSE;
}

void CWnd::SetFocus() {
    if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL) {
    if (!m_widget) return;
    m_widget->move(x, y);
    m_widget->resize(nWidth, nHeight);
}

CWnd* CWnd::GetDlgItem(int nID) const { return WndPrivate::FromWidget(WndPrivate::FindById(m_widget, nID)); }

void CWnd::SetDlgItemText(int nID, const char* text) {
    if (CWnd* item = GetDlgItem(nID)) item->SetWindowText(text);
}

int CWnd::GetDlgCtrlID() const { return WndPrivate::IdOf(m_widget); }

CWnd* CWnd::GetParent() const {
    return m_widget ? WndPrivate::FromWidget(m_widget->parentWidget()) : nullptr;
}

CFont* CWnd::GetFont() const {
    if (!m_widget) return nullptr;
    if (!m_font) m_font = new CFont;
    // Refreshed at each call: a pointer handed out earlier is the same object and takes on the
    // widget's current font.
    WndPrivate::FontOf(*m_font) = m_widget->font();
    return m_font;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: return OnCommand(static_cast<UINT>(wParam), static_cast<int>(lParam));
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(GetFont());
    default: return 0;
    }
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_bridge) return FALSE;
    // With the bridge as context the call is dropped when the window goes; its owner is
    // looked up at delivery.
    qv::gui::WndBridge* bridge = m_bridge;
    QMetaObject::invokeMethod(
        bridge,
        [bridge, message, wParam, lParam] {
            // If another CWnd has been attached to the widget since, the message goes to that one;
            // the TRUE returned below says only that the message was queued.
            if (CWnd* owner = bridge->owner) owner->SendMessage(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return TRUE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

int CWnd::OnCreate(LPCREATESTRUCT) { return 0; }

void CWnd::OnPaint() { m_paintDefault = true; }

void CWnd::OnTimer(UINT_PTR) {}

void CWnd::OnClose() { DestroyWindow(); }

void CWnd::OnDestroy() {}

void CWnd::PostNcDestroy() {}

BOOL CWnd::OnCommand(UINT nID, int nCode) { return OnCmdMsg(nID, nCode, nullptr); }
