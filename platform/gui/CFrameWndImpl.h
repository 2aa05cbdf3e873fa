// SPDX-License-Identifier: MIT
// Platform-only: what a CFrameWnd keeps of its Qt window, shared with the control bars that
// live in it (includes Qt).
#pragma once
#include <QMainWindow>
#include <QObject>
#include <map>
#include <vector>

#include "platform/gui/CControlBar.h"
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/WndPrivate.h"

class QAction;
class QEvent;

// Status tips become the message pane's prompt.
class FrameEvents final : public QObject {
public:
    FrameEvents(CFrameWnd* frame, QObject* parent) : QObject(parent), m_frame(frame) {}
    bool eventFilter(QObject* watched, QEvent* event) override;
    void Detach() { m_frame = nullptr; }

private:
    CFrameWnd* m_frame;
};

struct CFrameWnd::Impl {
    QMainWindow* window = nullptr;
    std::map<UINT, QAction*> actions;  // command id -> the action of its menu item and button
    std::vector<CControlBar*> bars;
    FrameEvents* events = nullptr;
    bool prompting = false;
    DWORD dockStyle = 0;

    QAction* ActionFor(CFrameWnd* frame, UINT id);
};

namespace qv::gui {

// The toolbar areas of CBRS_ALIGN_* bits.
inline Qt::ToolBarAreas AreasOf(DWORD style) {
    Qt::ToolBarAreas areas;
    if (style & CBRS_ALIGN_LEFT) areas |= Qt::LeftToolBarArea;
    if (style & CBRS_ALIGN_TOP) areas |= Qt::TopToolBarArea;
    if (style & CBRS_ALIGN_RIGHT) areas |= Qt::RightToolBarArea;
    if (style & CBRS_ALIGN_BOTTOM) areas |= Qt::BottomToolBarArea;
    return areas;
}

// The frame a control bar lives in (nullptr when it has none).
inline CFrameWnd* FrameOf(const CWnd* bar) {
    QWidget* w = WndPrivate::Widget(bar);
    return w ? dynamic_cast<CFrameWnd*>(WndPrivate::AttachedTo(w->window())) : nullptr;
}

}  // namespace qv::gui
