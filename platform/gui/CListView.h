// SPDX-License-Identifier: MIT
// The view that is a list control.
#pragma once
#include "platform/gui/CListCtrl.h"
#include "platform/gui/CView.h"

class CListView : public CView {
    DECLARE_DYNAMIC(CListView)
public:
    ~CListView() override;
    // The view's own list control.
    CListCtrl& GetListCtrl() const;

protected:
    CListView();
    // Applies the list styles of lpCreateStruct->style (report, single selection).
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    BOOL CreateViewWindow(CFrameWnd* pParent, CREATESTRUCT& cs) override;

    DECLARE_MESSAGE_MAP()

private:
    mutable CListCtrl m_listCtrl;  // shares the view's widget
};
