// SPDX-License-Identifier: MIT
// The list control in report style: its items, columns and list styles.
#pragma once
#include "platform/base/CString.h"
#include "platform/gui/CWnd.h"

// Item and column records.
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVCF_FMT = 0x0001;
constexpr UINT LVCF_WIDTH = 0x0002;
constexpr UINT LVCF_TEXT = 0x0004;
constexpr int LVCFMT_LEFT = 0x0000;
constexpr int LVCFMT_RIGHT = 0x0001;
constexpr int LVCFMT_CENTER = 0x0002;

// List styles (in CREATESTRUCT::style).
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_AUTOARRANGE = 0x0100;

struct LVITEM {
    UINT mask = 0;
    int iItem = 0;
    int iSubItem = 0;
    const char* pszText = nullptr;  // the control keeps its own copy
};

struct LVCOLUMN {
    UINT mask = 0;
    int fmt = LVCFMT_LEFT;
    int cx = 0;
    const char* pszText = nullptr;
    int iSubItem = 0;
};

class CListCtrl : public CWnd {
public:
    CListCtrl() = default;
    ~CListCtrl() override;

    int GetItemCount() const;
    // The text of item nItem in column nSubItem; empty when there is no such item.
    CString GetItemText(int nItem, int nSubItem) const;
    // Inserts at pItem->iItem (after the last item when beyond); returns the new item's index,
    // -1 on failure (no text, negative index, sub-item other than 0).
    int InsertItem(const LVITEM* pItem);
    int InsertItem(int nItem, const char* lpszItem);
    BOOL DeleteAllItems();
    // Returns the new column's index, -1 on failure.
    int InsertColumn(int nCol, const LVCOLUMN* pColumn);
    int InsertColumn(int nCol, const char* lpszColumnHeading, int nFormat = LVCFMT_LEFT,
                     int nWidth = -1, int nSubItem = -1);
};
