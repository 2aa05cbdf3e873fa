// SPDX-License-Identifier: MIT
#include "platform/gui/CDocTemplate.h"

#include <string>

#include "platform/gui/CFrameWnd.h"
#include "platform/gui/CView.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/ResourceTable.h"

// Builds a document, its frame and its view from runtime class records, and keeps one document for
// the template's lifetime. OpenDocumentFile creates the document before the frame, because the
// frame's creation context names it. It then loads or resets the document, and updates and shows a
// new frame last, so that the frame starts with the finished title.
CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                           const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {}

CDocTemplate::~CDocTemplate() = default;

CDocument* CDocTemplate::CreateNewDocument() {
    CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    // A missing class record, a failed creation and an object of another type all give null here;
    // deleting a null object does nothing.
    auto* doc = dynamic_cast<CDocument*>(object);
    if (!doc) {
        delete object;
        return nullptr;
    }
    doc->m_pDocTemplate = this;
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc) {
    CObject* object = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    auto* frame = dynamic_cast<CFrameWnd*>(object);
    if (!frame) {
        delete object;
        return nullptr;
    }
    // Lives on the stack, so it is valid only during the LoadFrame call.
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = pDoc;
    context.m_pTemplate = this;
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        // A frame whose window was never made is still ours to delete.
        if (!frame->GetSafeHwnd()) delete frame;
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                                       const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

// The template owns the document, whose destructor clears the view's pointer to it.
CSingleDocTemplate::~CSingleDocTemplate() { delete m_pOnlyDoc; }

CDocument* CSingleDocTemplate::OpenDocumentFile(const char* lpszPathName, BOOL bMakeVisible) {
    bool created = false;
    if (!m_pOnlyDoc) {
        m_pOnlyDoc = CreateNewDocument();
        if (!m_pOnlyDoc) return nullptr;
        created = true;
    }
    CDocument* doc = m_pOnlyDoc;
    CFrameWnd* frame = nullptr;
    if (created) {
        frame = CreateNewFrame(doc);
        if (!frame) {
            // Forgetting the document lets the next call start afresh instead of taking the reuse
            // path without a frame.
            delete m_pOnlyDoc;
            m_pOnlyDoc = nullptr;
            return nullptr;
        }
    } else if (CView* view = doc->GetFirstView()) {
        frame = dynamic_cast<CFrameWnd*>(view->GetParent());
    }
    if (lpszPathName) {
        CArchive ar(CArchive::load);
        doc->Serialize(ar);
        std::string name = lpszPathName;
        // The title is the part after the last slash: "/home/a/notes.txt" gives "notes.txt", and a
        // name without a slash is used whole.
        const auto slash = name.find_last_of('/');
        doc->SetTitle(slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1);
    } else if (!doc->OnNewDocument()) {
        return nullptr;
    }
    if (created && frame) {
        CWinApp* app = AfxGetApp();
        // Set before the frame's first update, and only when the program has not chosen a main
        // window itself.
        if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
        InitialUpdateFrame(frame, doc, bMakeVisible);
    }
    return doc;
}
