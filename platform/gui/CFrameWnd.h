// SPDX-License-Identifier: MIT
// The main frame with its menu, its control bars and the view.
#pragma once
#include <memory>

#include "platform/base/CString.h"
#include "platform/gui/CCmdTarget.h"
#include "platform/gui/CControlBar.h"
#include "platform/gui/CWnd.h"
#include "platform/gui/CView.h"

// Frame styles.
constexpr DWORD FWS_ADDTOTITLE = 0x00008000;
constexpr DWORD FWS_PREFIXTITLE = 0x00040000;

class FrameEvents;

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
    CString m_strTitle;  // the first part of the frame's document string
    bool m_inIdle = false;
};
