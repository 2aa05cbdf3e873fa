// SPDX-License-Identifier: MIT
#include "platform/gui/CView.h"

#include <QWidget>

#include "platform/gui/CFrameWnd.h"
#include "platform/gui/WndPrivate.h"

using qv::gui::WndPrivate;

// Creates the view's window and ties it to its document. Create lets PreCreateWindow adjust or
// refuse the styles, links both pointers, then has CreateViewWindow make the widget. The
// destructor and a failed creation undo the document's link.
IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
END_MESSAGE_MAP()

CView::~CView() {
    // Cleared only while the document still points here, so that another view's link survives.
    if (m_pDocument && m_pDocument->m_pView == this) m_pDocument->m_pView = nullptr;
}

BOOL CView::Create(CFrameWnd* pParent, CCreateContext* pContext) {
    if (!pParent || !pParent->GetSafeHwnd()) return FALSE;
    CREATESTRUCT cs;
    cs.hwndParent = pParent;
    cs.lpCreateParams = pContext;
    cs.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    if (!PreCreateWindow(cs)) return FALSE;
    // Linked before CreateViewWindow, so that code run during creation can already use
    // GetDocument.
    if (pContext && pContext->m_pCurrentDoc) {
        m_pDocument = pContext->m_pCurrentDoc;
        m_pDocument->m_pView = this;
    }
    if (!CreateViewWindow(pParent, cs)) {
        if (m_pDocument && m_pDocument->m_pView == this) m_pDocument->m_pView = nullptr;
        m_pDocument = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_CHILD | WS_VISIBLE | WS_BORDER;
    return TRUE;
}

int CView::OnCreate(LPCREATESTRUCT) { return 0; }

// A view must therefore be allocated with new.
void CView::PostNcDestroy() { delete this; }

BOOL CView::CreateViewWindow(CFrameWnd* pParent, CREATESTRUCT& cs) {
    auto* widget = new QWidget(WndPrivate::Widget(pParent));
    return WndPrivate::Create(*this, widget, cs);
}
