// SPDX-License-Identifier: MIT
#include "shell/MainFrm.h"

#include <algorithm>
#include <memory>

#include "commands/BatchCommands.h"
#include "platform/base/CTime.h"
#include "platform/gui/CDC.h"
#include "resources/Resource.h"
#include "shell/SplashWnd.h"

namespace {

// The status bar's panes before the clock is added.
const UINT kIndicators[] = {
    ID_SEPARATOR,  // the message pane
    ID_INDICATOR_CAPS,
    ID_INDICATOR_NUM,
    ID_INDICATOR_SCRL,
};
// Also the clock's pane index: kIndicators fills panes 0 to 3, and AddTimePane puts the clock at
// 4.
constexpr int kIndicatorCount = static_cast<int>(sizeof kIndicators / sizeof kIndicators[0]);

constexpr UINT_PTR kClockTimer = 0x1000;

}  // namespace

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_UPDATE_COMMAND_UI(ID_INDICATOR_TIME, OnUpdateTime)
    ON_COMMAND(ID_OPTIONS_FORMAT_QVN, OnOptionsFormatQvn)
    ON_COMMAND(ID_OPTIONS_FORMAT_AGE, OnOptionsFormatAge)
    ON_UPDATE_COMMAND_UI(ID_OPTIONS_FORMAT_QVN, OnUpdateOptionsFormatQvn)
    ON_UPDATE_COMMAND_UI(ID_OPTIONS_FORMAT_AGE, OnUpdateOptionsFormatAge)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    cs.cx = 349;
    cs.cy = 460;
    // 174 and 230 are half of the width and height above, rounded down, so they must change along
    // with them. On a 1920 x 1080 screen the window starts at 960 - 174 = 786 and 540 - 230 = 310.
    cs.x = GetSystemMetrics(SM_CXSCREEN) / 2 - 174;
    cs.y = GetSystemMetrics(SM_CYSCREEN) / 2 - 230;
    return CFrameWnd::PreCreateWindow(cs);
}

// Each step that fails returns -1, which tells the framework to give up creating the window. The
// base class goes first, since the bars are created as children of this frame.
int CMainFrame::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;

    if (!m_toolBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_TOOLBAR) ||
        !m_toolBar.LoadToolBar(IDR_MAINFRAME))
        return -1;

    if (!m_statusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) ||
        !m_statusBar.SetIndicators(kIndicators, kIndicatorCount))
        return -1;

    // Adds to the style read back from the bar, so the flags given to Create stay set.
    m_toolBar.SetBarStyle(m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC);

    // Both the bar and the frame have to allow docking before DockControlBar is called.
    m_toolBar.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&m_toolBar);

    SetWindowText("Quillvane");

    CSplashWnd::ShowSplash(this);

    // One slot more than kIndicators, because AddTimePane writes the clock's id just past the
    // copied ones.
    auto indicators = std::make_unique<UINT[]>(kIndicatorCount + 1);
    std::copy(kIndicators, kIndicators + kIndicatorCount, indicators.get());
    if (!AddTimePane(indicators.get(), kIndicatorCount)) return -1;
    return 0;
}

BOOL CMainFrame::AddTimePane(UINT* indicators, int count) {
    m_timePane = count;
    indicators[count] = ID_INDICATOR_TIME;
    // No handler of its own: each tick wakes the idle-time update, which refreshes the clock.
    m_statusBar.SetTimer(kClockTimer, 1000, nullptr);
    return m_statusBar.SetIndicators(indicators, count + 1);
}

// Fits the pane to the current text on every update, as the length of "%X" depends on the locale.
// The text is measured in the status bar's own font, or in the device context's default font when
// the bar reports none.
void CMainFrame::OnUpdateTime(CCmdUI* pCmdUI) {
    const CString time = CTime::GetCurrentTime().Format("%X");

    auto* font = reinterpret_cast<CFont*>(m_statusBar.SendMessage(WM_GETFONT));
    CClientDC dc(nullptr);
    CFont* oldFont = font ? dc.SelectObject(font) : nullptr;
    const CSize size = dc.GetTextExtent(time, time.GetLength());
    // Puts the earlier font back before dc is destroyed, so the bar's font isn't left selected in
    // it.
    if (font) dc.SelectObject(oldFont);

    UINT id = 0;
    UINT style = 0;
    int width = 0;
    // Reads the pane's id and style first, so that SetPaneInfo changes nothing but the width.
    m_statusBar.GetPaneInfo(m_timePane, id, style, width);
    m_statusBar.SetPaneInfo(m_timePane, id, style, size.cx);

    pCmdUI->SetText(time);
    pCmdUI->Enable(TRUE);
}

void CMainFrame::OnOptionsFormatQvn() { qv::SetEncryptFormat(qv::Format::Qvn); }

void CMainFrame::OnOptionsFormatAge() { qv::SetEncryptFormat(qv::Format::Age); }

// The mark is worked out from EncryptFormat at each update and the frame keeps no copy, so the two
// items can't both be marked.
void CMainFrame::OnUpdateOptionsFormatQvn(CCmdUI* pCmdUI) {
    pCmdUI->SetRadio(qv::EncryptFormat() == qv::Format::Qvn);
}

void CMainFrame::OnUpdateOptionsFormatAge(CCmdUI* pCmdUI) {
    pCmdUI->SetRadio(qv::EncryptFormat() == qv::Format::Age);
}
