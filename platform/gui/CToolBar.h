// SPDX-License-Identifier: MIT
// The frame's dockable toolbar: one button per command of a toolbar resource.
#pragma once
#include "platform/gui/CControlBar.h"
#include "platform/gui/FrameworkIds.h"

class CToolBar : public CControlBar {
    DECLARE_DYNAMIC(CToolBar)
public:
    CToolBar() = default;
    ~CToolBar() override;
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
    // Buttons from toolbar resource nIDResource: images cut from its bitmap strip, each button
    // the frame's action for its command (shared with the menu item).
    BOOL LoadToolBar(UINT nIDResource);
    void SetBarStyle(DWORD dwStyle) override;
};
