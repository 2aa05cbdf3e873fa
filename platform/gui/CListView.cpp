// SPDX-License-Identifier: MIT
#include "platform/gui/CListView.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/gui/CFrameWnd.h"
#include "platform/gui/WndPrivate.h"

using qv::gui::WndPrivate;

namespace {

QTreeWidget* Tree(const CWnd* wnd) { return qobject_cast<QTreeWidget*>(WndPrivate::Widget(wnd)); }

}  // namespace

IMPLEMENT_DYNAMIC(CListView, CView)

BEGIN_MESSAGE_MAP(CListView, CView)
END_MESSAGE_MAP()

CListView::CListView() = default;
CListView::~CListView() = default;

CListCtrl& CListView::GetListCtrl() const { return m_listCtrl; }

BOOL CListView::CreateViewWindow(CFrameWnd* pParent, CREATESTRUCT& cs) {
    auto* tree = new QTreeWidget(WndPrivate::Widget(pParent));
    tree->setRootIsDecorated(false);
    tree->setItemsExpandable(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    // An item too long for its column is cut in its middle: both its ends (a path's first
    // folders and its file name) stay in sight. The whole text is the item's tool tip.
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionsMovable(false);
    tree->setHeaderHidden(true);  // until the report style is applied
    if (cs.style & WS_BORDER) tree->setFrameShape(QFrame::StyledPanel);
    else tree->setFrameShape(QFrame::NoFrame);
    // The list control is the view's own widget, seen through CListCtrl.
    WndPrivate::Attach(*this, tree, true);
    WndPrivate::Share(m_listCtrl, tree);
    return WndPrivate::Create(*this, tree, cs);
}

int CListView::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    QTreeWidget* tree = Tree(this);
    if (!tree) return -1;
    const DWORD style = lpCreateStruct ? lpCreateStruct->style : 0;
    tree->setHeaderHidden((style & LVS_REPORT) == 0);
    tree->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    return CView::OnCreate(lpCreateStruct);
}
