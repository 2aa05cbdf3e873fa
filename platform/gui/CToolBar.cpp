// SPDX-License-Identifier: MIT
#include "platform/gui/CToolBar.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QProxyStyle>
#include <QToolBar>
#include <QToolButton>

#include "platform/gui/CFrameWndImpl.h"
#include "platform/gui/FrameworkIds.h"
#include "platform/gui/ResourceTable.h"

using qv::gui::FrameOf;
using qv::gui::WndPrivate;

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

namespace {

// Tool tips only with CBRS_TOOLTIPS, prompts only with CBRS_FLYBY.
class ToolBarTips final : public QObject {
public:
    ToolBarTips(CToolBar* bar, QObject* parent) : QObject(parent), m_bar(bar) {
        setObjectName(QStringLiteral("qv-toolbar-tips"));
    }
    bool eventFilter(QObject*, QEvent* event) override {
        const DWORD style = m_bar->GetBarStyle();
        if (event->type() == QEvent::ToolTip && !(style & CBRS_TOOLTIPS)) return true;
        if (event->type() == QEvent::StatusTip && !(style & CBRS_FLYBY)) return true;
        return false;
    }

private:
    CToolBar* m_bar;
};

// A classic toolbar's spacing: buttons side by side within a thin border, so that the seven
// buttons fit into the main window's width.
class ToolBarStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_ToolBarItemMargin:
        case PM_ToolBarItemSpacing: return 0;
        case PM_ToolBarFrameWidth: return 1;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

// Qt shows a toolbar's separator to a screen reader as an unnamed area: here it is a separator.
QAccessibleInterface* SeparatorAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QToolBarSeparator") || !object || !object->isWidgetType()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
}

}  // namespace

CToolBar::~CToolBar() {
    // The tips filter calls back into this bar: it goes before the bar does.
    if (QWidget* toolbar = WndPrivate::Widget(this)) {
        delete toolbar->findChild<QObject*>(QStringLiteral("qv-toolbar-tips"),
                                            Qt::FindDirectChildrenOnly);
    }
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd);
    if (!frame || !frame->m_impl->window || GetSafeHwnd()) return FALSE;
    static const bool separatorsTold = [] {
        QAccessible::installFactory(SeparatorAccessible);
        return true;
    }();
    (void)separatorsTold;
    auto* toolbar = new QToolBar(frame->m_impl->window);
    WndPrivate::SetId(toolbar, static_cast<int>(nID));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->installEventFilter(new ToolBarTips(this, toolbar));
    // The button that shows the buttons a narrow bar has no room for: named for a screen
    // reader, and told by its tool tip.
    if (auto* more = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(QStringLiteral("More Buttons"));
        more->setToolTip(QStringLiteral("More Buttons"));
    }
    auto* style = new ToolBarStyle;
    style->setParent(toolbar);
    toolbar->setStyle(style);
    m_dwStyle = dwStyle & 0xFFFF;
    Qt::ToolBarArea area = Qt::TopToolBarArea;
    if (dwStyle & CBRS_ALIGN_BOTTOM) area = Qt::BottomToolBarArea;
    else if (dwStyle & CBRS_ALIGN_LEFT) area = Qt::LeftToolBarArea;
    else if (dwStyle & CBRS_ALIGN_RIGHT) area = Qt::RightToolBarArea;
    frame->m_impl->window->addToolBar(area, toolbar);
    CREATESTRUCT cs;
    cs.hwndParent = pParentWnd;
    cs.style = dwStyle & ~WS_VISIBLE;
    if (!WndPrivate::Create(*this, toolbar, cs)) return FALSE;
    toolbar->setVisible((dwStyle & WS_VISIBLE) != 0);
    frame->AddControlBar(this);
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT nIDResource) {
    auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(this));
    CFrameWnd* frame = FrameOf(this);
    const qv::res::ToolbarResource* res = qv::gui::FindToolbar(static_cast<int>(nIDResource));
    if (!toolbar || !frame || !res) return FALSE;
    QPixmap strip, strip2x;
    if (!res->bitmapPath || !WndPrivate::LoadBothPixmaps(res->bitmapPath, strip, strip2x)) return FALSE;
    toolbar->clear();
    toolbar->setIconSize(QSize(res->buttonWidth, res->buttonHeight));

    // By name: the filter has no meta-object of its own, so a typed search would match any child.
    QObject* tips = toolbar->findChild<QObject*>(QStringLiteral("qv-toolbar-tips"),
                                                 Qt::FindDirectChildrenOnly);
    for (const auto& entry : res->entries) {
        if (entry.commandId == ID_SEPARATOR) {
            toolbar->addSeparator();
            continue;
        }
        QAction* action = frame->m_impl->ActionFor(frame, static_cast<UINT>(entry.commandId));
        // Both sizes: the icon shows the sharp one at a scale factor of 2 (the style greys a
        // disabled button's image).
        const int w = res->buttonWidth, h = res->buttonHeight;
        QIcon icon(strip.copy(entry.imageIndex * w, 0, w, h));
        if (!strip2x.isNull()) {
            QPixmap sharp = strip2x.copy(entry.imageIndex * 2 * w, 0, 2 * w, 2 * h);
            sharp.setDevicePixelRatio(2.0);
            icon.addPixmap(sharp);
        }
        action->setIcon(icon);
        toolbar->addAction(action);
        if (QWidget* button = toolbar->widgetForAction(action)) {
            // A classic toolbar button: the image plus 7 by 6 pixels of frame. With Qt's
            // own margins the seven buttons would not fit into the main window's width.
            button->setFixedSize(res->buttonWidth + 7, res->buttonHeight + 6);
            WndPrivate::SetId(button, entry.commandId);
            if (tips) button->installEventFilter(tips);
        }
    }
    return TRUE;
}

void CToolBar::SetBarStyle(DWORD dwStyle) {
    CControlBar::SetBarStyle(dwStyle);
    if (auto* toolbar = qobject_cast<QToolBar*>(WndPrivate::Widget(this))) {
        // A bar that may float may also be reshaped; Qt floats it as a tool window.
        if (!(dwStyle & CBRS_SIZE_DYNAMIC)) toolbar->setFloatable(false);
        else if (m_dwDockStyle) toolbar->setFloatable(true);
    }
}