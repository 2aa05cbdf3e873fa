// The main frame with its menu, dockable toolbar and status bar.
#pragma once
#include <memory>
#include <vector>

#include "platform/base/CString.h"
#include "platform/gui/CmdTarget.h"
#include "platform/gui/DocView.h"
#include "platform/gui/Wnd.h"

// Control-bar styles.
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_BORDER_TOP = 0x0200;
constexpr DWORD CBRS_BORDER_BOTTOM = 0x0800;
constexpr DWORD CBRS_TOOLTIPS = 0x0010;      // tool tips from the command strings
constexpr DWORD CBRS_FLYBY = 0x0020;         // the prompt in the message pane while pointed at
constexpr DWORD CBRS_SIZE_DYNAMIC = 0x0004;  // may float
constexpr DWORD CBRS_TOP = CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM;
constexpr DWORD CBRS_BOTTOM = CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP;

// Frame styles.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD FWS_PREFIXTITLE = 0x00040000;

// Status-bar pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;

class CFrameWnd;
class FrameEvents;

class CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
public:
    ~CControlBar() override;
    DWORD GetBarStyle() const { return m_dwStyle; }
    virtual void SetBarStyle(DWORD dwStyle);
    // The sides it may be docked to (CBRS_ALIGN_*); 0: fixed where it is.
    void EnableDocking(DWORD dwDockStyle);
    DWORD GetDockingStyle() const { return m_dwDockStyle; }
    // Idle-time update of the bar's own items.
    virtual void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler);

protected:
    CControlBar() = default;
    DWORD m_dwStyle = 0;
    DWORD m_dwDockStyle = 0;
};

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
public:
    CToolBar() = default;
    ~CToolBar() override;
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = 59392);
    // Buttons from toolbar resource nIDResource: images cut from its bitmap strip, each button
    // the frame's action for its command (shared with the menu item).
    BOOL LoadToolBar(UINT nIDResource);
    void SetBarStyle(DWORD dwStyle) override;
};

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    CStatusBar() = default;
    ~CStatusBar() override;
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = 59393);
    // One pane per id; ID_SEPARATOR (0) makes the stretching message pane. Every other pane is
    // as wide as, and shows, the string with its id. FALSE on failure.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int GetCount() const;
    int CommandToIndex(UINT nIDFind) const;  // -1 when absent
    // Width in pixels of the pane's text area.
    void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
    void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
    BOOL SetPaneText(int nIndex, const char* lpszNewText, BOOL bUpdate = TRUE);
    CString GetPaneText(int nIndex) const;
    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

private:
    friend class CFrameWnd;
    struct Pane {
        UINT id;
        UINT style;
        int width;
        CString text;
    };
    void ShowPane(int index);
    std::vector<Pane> m_panes;
};

class CFrameWnd : public CWnd {
    DECLARE_DYNAMIC(CFrameWnd)
public:
    CFrameWnd();
    ~CFrameWnd() override;

    // Creates the frame from resource nIDResource: menu, icon and title; the view of pContext.
    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);

    void EnableDocking(DWORD dwDockStyle);
    // Docks the bar at the top edge (or the side of nDockBarID: CBRS_ALIGN_*).
    void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, const CRect* lpRect = nullptr);
    void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
    CControlBar* GetControlBar(UINT nID) const;

    CView* GetActiveView() const { return m_pActiveView; }
    void SetActiveView(CView* pView) { m_pActiveView = pView; }

    // The message pane (pane 0 of the status bar).
    void SetMessageText(const char* lpszText);
    void SetMessageText(UINT nID);

    // Route: active view, then this frame, then the application.
    BOOL OnCmdMsg(UINT nID, int nCode, CCmdUI* pCmdUI) override;
    // Idle time: every menu item and toolbar button, and the control bars.
    void OnIdleUpdateCmdUI();
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);
    void InitialUpdateFrame(CDocument* pDoc, BOOL bMakeVisible);

    // The framework's handlers (public so that derived maps can name them).
    void OnViewToolbar();
    void OnViewStatusBar();
    void OnUpdateControlBarMenu(CCmdUI* pCmdUI);  // check mark while the bar is visible
    void OnUpdateKeyIndicator(CCmdUI* pCmdUI);    // Caps, Num, Scroll Lock panes

    // Platform use: registers a control bar created with this frame as parent.
    void AddControlBar(CControlBar* pBar);
    void RemoveControlBar(CControlBar* pBar);

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;  // creates the view
    void OnClose() override;
    void OnDestroy() override;
    void PostNcDestroy() override;  // a frame deletes itself
    // Commands from menus and buttons run only while enabled.
    BOOL OnCommand(UINT nID, int nCode) override;
    BOOL OnBarCheck(UINT nID);

    DECLARE_MESSAGE_MAP()

private:
    friend class CToolBar;
    friend class CStatusBar;
    friend class qv::gui::WndPrivate;
    friend class ::FrameEvents;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    CView* m_pActiveView = nullptr;
    CCreateContext* m_pCreateContext = nullptr;
    DWORD m_dwFrameStyle = 0;
    bool m_inIdle = false;
};
