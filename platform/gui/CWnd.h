// SPDX-License-Identifier: MIT
// CWnd: a window of the program. It holds one Qt widget the way a window object holds its
// handle; the program's classes derive from CWnd (or CFrameWnd, CView, CDialog, ...) and
// override the virtual handlers below, and never see a Qt type.
//
// Deriving a window class
//   - Override PreCreateWindow (change the creation parameters), OnCreate (return 0 to go on,
//     -1 to fail the creation), OnPaint (draw with CPaintDC), OnTimer (timers started with
//     SetTimer), OnClose, OnDestroy and PostNcDestroy (called last, after the widget is gone:
//     a heap-allocated window that owns itself deletes itself here).
//   - Commands: declare a message map (see platform/gui/CCmdTarget.h):
//         class CMyWnd : public CWnd { ... void OnSomething(); DECLARE_MESSAGE_MAP() };
//         BEGIN_MESSAGE_MAP(CMyWnd, CWnd) ON_COMMAND(ID_SOMETHING, OnSomething) END_MESSAGE_MAP()
//   - Window messages (WM_CREATE, WM_PAINT, WM_TIMER, ...) always reach the virtual handlers;
//     ON_WM_CREATE() and friends only list them in the map.
//
// How a window gets its widget (platform code only; see platform/gui/WndPrivate.h)
//   - A window that creates its widget (CreateEx, a frame, a view, a dialog) calls
//     WndPrivate::Create(wnd, widget, cs, /*owns=*/true): the CWnd takes the widget, PreCreateWindow
//     has already run, OnCreate runs, WS_VISIBLE shows it. The CWnd owns that widget:
//     DestroyWindow (or the CWnd's destructor) deletes it.
//   - A control of a dialog is a widget the dialog built from its template; its object name is
//     its id in decimal (WndPrivate::SetId). A control class (CEdit, CProgressCtrl, ...) wraps
//     it with WndPrivate::Attach(wnd, widget, /*owns=*/false): the CWnd then forwards the
//     widget's events to its virtuals and forgets the widget when the widget is destroyed (with
//     its dialog); it never deletes a widget it does not own.
//   - GetDlgItem(id) finds a descendant widget by id and returns the CWnd attached to it, or a
//     temporary wrapper that lives as long as the widget (do not delete it, do not keep it past
//     the dialog).
//   - Events reach the CWnd through a small bridge object (a child of the widget, installed as
//     its event filter): paint events go to OnPaint (the widget's own painting runs only when
//     the class does not override OnPaint), timers to OnTimer, close requests to OnClose.
#pragma once
#include "platform/base/CString.h"
#include "platform/gui/CCmdTarget.h"
#include "platform/gui/Messages.h"
#include "platform/gui/Types.h"

class QWidget;
class CFont;
using HDROP = struct DropFilesTag*;

namespace qv::gui {
class WndPrivate;
class WndBridge;
}  // namespace qv::gui

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd();
    ~CWnd() override;  // deletes an owned widget that still exists (no PostNcDestroy then)

    // Creates a top-level or child window of its own widget (a plain QWidget). WS_POPUP without
    // WS_CAPTION gives a borderless window; a popup with a parent stays above that parent and
    // is destroyed with it. PreCreateWindow and OnCreate run; FALSE when either fails.
    BOOL CreateEx(DWORD dwExStyle, const char* lpszClassName, const char* lpszWindowName,
                  DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                  UINT nIDorHMenu, void* lpParam = nullptr);

    // Destroys the window: hides it, stops its timers, runs OnDestroy, releases the widget
    // (deleted as soon as Qt's current event is done, so this is safe from any handler) and
    // then calls PostNcDestroy. FALSE when there is no window.
    virtual BOOL DestroyWindow();

    // The window's handle, or nullptr when it has no window (never created, or destroyed).
    HWND GetSafeHwnd() const;
    static CWnd* FromHandle(HWND hWnd);

    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const;
    int GetWindowText(char* buffer, int maxCount) const;  // like strncpy, NUL-terminated

    // Returns nonzero when the window was disabled before.
    BOOL EnableWindow(BOOL bEnable = TRUE);
    BOOL IsWindowEnabled() const;

    // Starts (or restarts) timer nIDEvent; OnTimer(nIDEvent) is called every nElapse ms.
    // No callback functions: lpfnTimer must be null. Returns nIDEvent, 0 on failure.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void* lpfnTimer);
    BOOL KillTimer(UINT_PTR nIDEvent);

    // Centres on pAlternateOwner, else on the owner while it is visible, else on the work area
    // of the screen.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    // Paints the window now if any part of it needs painting.
    void UpdateWindow();
    void Invalidate(BOOL bErase = TRUE);
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    void SetFocus();

    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);

    // Child controls by id (a widget's object name is its id in decimal).
    CWnd* GetDlgItem(int nID) const;
    void SetDlgItemText(int nID, const char* text);
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;

    // The font the window draws its text with (valid while the window exists).
    CFont* GetFont() const;

    // With TRUE, files dropped onto the window from a file manager reach OnDropFiles once the
    // drag is over (not while the window or its main window is disabled, nor while a modal
    // dialog is open).
    void DragAcceptFiles(BOOL bAccept = TRUE);

    // WM_COMMAND (wParam = id, lParam = code), WM_CLOSE and WM_GETFONT (returns the CFont*).
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The same message sent once the event loop comes to it (after what is queued already);
    // dropped if the window is gone by then. FALSE when the window does not exist.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual int OnCreate(LPCREATESTRUCT lpCreateStruct);
    virtual void OnPaint();             // the base lets the widget paint itself
    virtual void OnTimer(UINT_PTR nIDEvent);
    virtual void OnClose();             // the base destroys the window
    virtual void OnDestroy();
    virtual void PostNcDestroy();       // the base does nothing
    // Files were dropped (see DragAcceptFiles and platform/gui/DropFiles.h); the base does
    // nothing.
    virtual void OnDropFiles(HDROP hDropInfo);
    // A command or control notification addressed to this window: the base offers it to
    // OnCmdMsg. TRUE when handled.
    virtual BOOL OnCommand(UINT nID, int nCode);

    DECLARE_MESSAGE_MAP()

private:
    friend class qv::gui::WndPrivate;
    friend class qv::gui::WndBridge;

    void WidgetGone();  // the widget was destroyed behind our back (with its parent)

    QWidget* m_widget = nullptr;
    qv::gui::WndBridge* m_bridge = nullptr;
    bool m_ownsWidget = false;
    bool m_alias = false;  // shares another CWnd's widget (a list view's list control)
    bool m_paintDefault = false;
    mutable CFont* m_font = nullptr;
};

// Window classes: a name for CreateEx that carries the class's cursor and background. Without
// a background brush the window's background is never erased (OnPaint covers it all).
using HCURSOR = struct CursorHandle*;
using HBRUSH = struct BrushHandle*;
using HICON = struct IconHandle*;
constexpr int IDC_ARROW = 32512;
HCURSOR LoadStandardCursorHandle(int id);  // CWinApp::LoadStandardCursor calls this
const char* AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr,
                                HBRUSH hbrBackground = nullptr, HICON hIcon = nullptr);

// Screen metrics of the primary screen.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
int GetSystemMetrics(int nIndex);
