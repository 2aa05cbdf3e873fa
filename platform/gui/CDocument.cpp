// SPDX-License-Identifier: MIT
#include "platform/gui/CDocument.h"

#include "platform/gui/CView.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()

CDocument::~CDocument() {
    if (m_pView) m_pView->m_pDocument = nullptr;
}

void CDocument::Serialize(CArchive&) {}

BOOL CDocument::OnNewDocument() {
    SetTitle("Untitled");
    m_bModified = FALSE;
    return TRUE;
}

void CDocument::SetTitle(const char* lpszTitle) {
    // The frame shows it from its next title update (InitialUpdateFrame).
    m_strTitle = lpszTitle ? lpszTitle : "";
}
