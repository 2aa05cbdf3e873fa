// SPDX-License-Identifier: MIT
// The template that joins a document class to its frame and view class, and the one a
// single-document program has.
#pragma once
#include "platform/base/CString.h"
#include "platform/gui/CCmdTarget.h"
#include "platform/gui/CDocument.h"

class CFrameWnd;

// Handed to the frame's creation: which view to create for which document.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pTemplate = nullptr;
};

class CDocTemplate : public CCmdTarget {
public:
    ~CDocTemplate() override;
    // Creates (or, for a single document, reuses) the document; creates the frame and view the
    // first time and shows them. nullptr on failure.
    virtual CDocument* OpenDocumentFile(const char* lpszPathName, BOOL bMakeVisible = TRUE) = 0;

protected:
    CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass, const CRuntimeClass* pFrameClass,
                 const CRuntimeClass* pViewClass);
    CDocument* CreateNewDocument();
    CFrameWnd* CreateNewFrame(CDocument* pDoc);
    void InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible);

    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
};

class CSingleDocTemplate : public CDocTemplate {
public:
    CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                       const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass);
    ~CSingleDocTemplate() override;
    CDocument* OpenDocumentFile(const char* lpszPathName, BOOL bMakeVisible = TRUE) override;

private:
    CDocument* m_pOnlyDoc = nullptr;
};
