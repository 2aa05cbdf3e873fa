// SPDX-License-Identifier: MIT
// The main window: menu, dockable toolbar, and a status bar whose last pane is a clock.
#pragma once
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/CStatusBar.h"
#include "platform/gui/CToolBar.h"

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
public:
    ~CMainFrame() override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    // Appends ID_INDICATOR_TIME at indicators[count] (room for it is the caller's), starts the
    // status bar's one-second timer and sets the count + 1 indicators.
    BOOL AddTimePane(UINT* indicators, int count);

    // For the program's tests.
    CStatusBar& StatusBar() { return m_statusBar; }
    CToolBar& ToolBar() { return m_toolBar; }
    int TimePane() const { return m_timePane; }

protected:
    CMainFrame();

    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnUpdateTime(CCmdUI* pCmdUI);
    // Options: the format Encrypt writes, kept in the profile; the chosen one carries the mark.
    void OnOptionsFormatQvn();
    void OnOptionsFormatAge();
    void OnUpdateOptionsFormatQvn(CCmdUI* pCmdUI);
    void OnUpdateOptionsFormatAge(CCmdUI* pCmdUI);

    int m_timePane = 0;
    CStatusBar m_statusBar;
    CToolBar m_toolBar;

    DECLARE_MESSAGE_MAP()
};
