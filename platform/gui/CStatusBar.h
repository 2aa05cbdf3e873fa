// SPDX-License-Identifier: MIT
// The frame's status bar: the message pane and the indicator panes.
#pragma once
#include <vector>

#include "platform/base/CString.h"
#include "platform/gui/CControlBar.h"
#include "platform/gui/FrameworkIds.h"

// Status-bar pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;

class CStatusBar : public CControlBar {
    DECLARE_DYNAMIC(CStatusBar)
public:
    CStatusBar() = default;
    ~CStatusBar() override;
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT nID = AFX_IDW_STATUS_BAR);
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
    struct Pane {
        UINT id;
        UINT style;
        int width;
        CString text;
    };
    void ShowPane(int index);
    std::vector<Pane> m_panes;
};
