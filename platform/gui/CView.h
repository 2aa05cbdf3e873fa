// SPDX-License-Identifier: MIT
// The view: the window inside the frame that shows a document.
#pragma once
#include "platform/gui/CDocTemplate.h"
#include "platform/gui/CDocument.h"
#include "platform/gui/CWnd.h"

class CFrameWnd;

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    virtual void OnInitialUpdate() {}

    // Creates the view's window as the client area of pParent (a frame). FALSE on failure.
    BOOL Create(CFrameWnd* pParent, CCreateContext* pContext);

protected:
    CView() = default;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;  // WS_CHILD | WS_VISIBLE | WS_BORDER
    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void PostNcDestroy() override;  // a view deletes itself
    // Makes the view's widget (a plain one here; list views make a list) and creates the window.
    virtual BOOL CreateViewWindow(CFrameWnd* pParent, CREATESTRUCT& cs);

    DECLARE_MESSAGE_MAP()

private:
    friend class CDocument;
    CDocument* m_pDocument = nullptr;
};
