// SPDX-License-Identifier: MIT
#include "platform/gui/CControlBar.h"

#include <QToolBar>

#include "platform/gui/CFrameWndImpl.h"

using qv::gui::AreasOf;
using qv::gui::FrameOf;
using qv::gui::WndPrivate;

// Stores a bar's style and docking sides, applies the sides to the QToolBar if the bar wraps one,
// and takes the bar off its frame on destruction.
IMPLEMENT_DYNAMIC(CControlBar, CWnd)

CControlBar::~CControlBar() {
    if (CFrameWnd* frame = FrameOf(this)) frame->RemoveControlBar(this);
}

void CControlBar::SetBarStyle(DWORD dwStyle) { m_dwStyle = dwStyle; }

void CControlBar::EnableDocking(DWORD dwDockStyle) {
    // Only the side bits are kept: CBRS_TOP (0x2800) gives 0x2000.
    m_dwDockStyle = dwDockStyle & CBRS_ALIGN_ANY;
    if (auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(this))) {
        toolbar->setMovable(m_dwDockStyle != 0);
        toolbar->setFloatable(m_dwDockStyle != 0);
        if (m_dwDockStyle) toolbar->setAllowedAreas(AreasOf(m_dwDockStyle));
    }
}

void CControlBar::OnUpdateCmdUI(CFrameWnd*, BOOL) {}
