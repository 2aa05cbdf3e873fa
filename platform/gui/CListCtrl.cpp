// SPDX-License-Identifier: MIT
#include "platform/gui/CListCtrl.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "platform/gui/WndPrivate.h"

using qv::gui::WndPrivate;

namespace {

// Gives nullptr when the control has no window or its widget is no tree, so each caller checks the
// result.
QTreeWidget* Tree(const CWnd* wnd) { return qobject_cast<QTreeWidget*>(WndPrivate::Widget(wnd)); }

}  // namespace

CListCtrl::~CListCtrl() = default;

int CListCtrl::GetItemCount() const {
    const QTreeWidget* tree = Tree(this);
    return tree ? tree->topLevelItemCount() : 0;
}

CString CListCtrl::GetItemText(int nItem, int nSubItem) const {
    const QTreeWidget* tree = Tree(this);
    if (!tree || nItem < 0 || nSubItem < 0) return CString();
    // Qt gives nullptr for a row past the end, and an empty text for a column the row lacks.
    const QTreeWidgetItem* item = tree->topLevelItem(nItem);
    if (!item) return CString();
    return CString(item->text(nSubItem).toUtf8().toStdString());
}

int CListCtrl::InsertItem(const LVITEM* pItem) {
    QTreeWidget* tree = Tree(this);
    // Inserts whole rows only: an item for another column, a negative row or a missing text gives
    // -1.
    if (!tree || !pItem || pItem->iItem < 0 || pItem->iSubItem != 0) return -1;
    if (!(pItem->mask & LVIF_TEXT) || !pItem->pszText) return -1;
    // A row past the end is appended: 10 in a list of 3 rows becomes 3, and that is the index
    // returned.
    const int index = std::min(pItem->iItem, tree->topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromUtf8(pItem->pszText));
    item->setToolTip(0, item->text(0));  // whole, where the column shows it cut
    // Replaces Qt's default flags, which would also let the user drag rows.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    tree->insertTopLevelItem(index, item);
    return index;
}

int CListCtrl::InsertItem(int nItem, const char* lpszItem) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = nItem;
    item.pszText = lpszItem;
    return InsertItem(&item);
}

BOOL CListCtrl::DeleteAllItems() {
    QTreeWidget* tree = Tree(this);
    if (!tree) return FALSE;
    // Removes the rows only; the columns and their headings stay.
    tree->clear();
    return TRUE;
}

int CListCtrl::InsertColumn(int nCol, const LVCOLUMN* pColumn) {
    QTreeWidget* tree = Tree(this);
    if (!tree || !pColumn || nCol < 0) return -1;
    QTreeWidgetItem* header = tree->headerItem();
    const int count = tree->columnCount();
    // A fresh tree has one unnamed column: the first insertion takes it.
    const bool fresh = !tree->property("qvHasColumn").toBool();
    const int index = fresh ? 0 : std::min(nCol, count);
    if (!fresh) {
        // The headings are read before the column is added and written back with a gap: "Name",
        // "Size" and index 1 give "Name", "", "Size". The gap then takes the new heading.
        QStringList labels;
        for (int i = 0; i < count; ++i) labels << header->text(i);
        labels.insert(index, QString());
        tree->setColumnCount(count + 1);
        tree->setHeaderLabels(labels);
    }
    // Set on the tree itself, so the next insertion adds a column instead of taking the first
    // again.
    tree->setProperty("qvHasColumn", true);
    if (pColumn->mask & LVCF_TEXT) header->setText(index, QString::fromUtf8(pColumn->pszText ? pColumn->pszText : ""));
    // A screen reader names the list by its first column's heading.
    tree->setAccessibleName(header->text(0));
    // Left holds when no format is given; if both bits are set, right wins over centre.
    Qt::Alignment align = Qt::AlignLeft;
    if (pColumn->mask & LVCF_FMT) {
        if (pColumn->fmt & LVCFMT_RIGHT) align = Qt::AlignRight;
        else if (pColumn->fmt & LVCFMT_CENTER) align = Qt::AlignHCenter;
    }
    header->setTextAlignment(index, align | Qt::AlignVCenter);
    if (pColumn->mask & LVCF_WIDTH) tree->header()->resizeSection(index, pColumn->cx);
    return index;
}

int CListCtrl::InsertColumn(int nCol, const char* lpszColumnHeading, int nFormat, int nWidth, int nSubItem) {
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_FMT;
    column.pszText = lpszColumnHeading;
    column.fmt = nFormat;
    // A negative width leaves the mask bit out, so the column keeps the width Qt gives it.
    if (nWidth >= 0) {
        column.mask |= LVCF_WIDTH;
        column.cx = nWidth;
    }
    column.iSubItem = nSubItem;
    return InsertColumn(nCol, &column);
}
