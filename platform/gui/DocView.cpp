/*
 * Joins one document to its frame and view. On its first call CSingleDocTemplate::OpenDocumentFile
 * creates the document and the frame from their runtime classes; later calls reuse the document.
 * The frame receives a CCreateContext naming the view class and the document, and CView::Create
 * links view and document by plain pointers in both directions. Each destructor clears the other
 * side's pointer, so the two may go in either order. The template owns the document, while a view
 * deletes itself in PostNcDestroy.
 */
#include "platform/gui/DocView.h"

#include <QWidget>

#include "platform/gui/App.h"
#include "platform/gui/FrameWnd.h"
#include "platform/gui/WndPrivate.h"
#include "resources/ResourceTypes.h"

using qv::gui::WndPrivate;

// ---- CDocument --------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
END_MESSAGE_MAP()

CDocument::~CDocument() {
    // A view may outlive its document; without this GetDocument would return a dangling pointer
    // and ~CView would follow it.
    if (m_pView) m_pView->m_pDocument = nullptr;
}

void CDocument::Serialize(CArchive&) {}

// Resets the title and the flag but no data of a derived class. As the one document is reused, an
// override has to clear what the previous use left. FALSE makes OpenDocumentFile return nullptr.
BOOL CDocument::OnNewDocument() {
    SetTitle("Untitled");
    m_bModified = FALSE;
    return TRUE;
}

void CDocument::SetTitle(const char* lpszTitle) {
    // The frame shows it from its next title update (InitialUpdateFrame).
    m_strTitle = lpszTitle ? lpszTitle : "";
}

// ---- CDocTemplate -----------------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                           const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {}

CDocTemplate::~CDocTemplate() = default;

// Drops index leading parts, then cuts at the next line break: "App\nDoc\nNew" with docName (1)
// loses "App\n" and yields "Doc". A missing string, too few parts and an empty part all give FALSE
// with rString empty.
BOOL CDocTemplate::GetDocString(CString& rString, DocStringIndex index) const {
    rString.Empty();
    const char* text = qv::res::LoadResourceString(m_nIDResource);
    if (!text) return FALSE;
    std::string s = text;
    for (int i = 0; i < static_cast<int>(index); ++i) {
        const auto nl = s.find('\n');
        if (nl == std::string::npos) return FALSE;
        s.erase(0, nl + 1);
    }
    rString = s.substr(0, s.find('\n'));
    return rString.IsEmpty() ? FALSE : TRUE;
}

CDocument* CDocTemplate::CreateNewDocument() {
    CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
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
    // Lives on this stack frame: LoadFrame uses it during creation and drops its pointer before
    // returning.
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

CSingleDocTemplate::~CSingleDocTemplate() { delete m_pOnlyDoc; }

// The order matters: the view is attached before Serialize or OnNewDocument runs, so the document
// can reach it, and OnInitialUpdate follows, so the view's first update finds the content in
// place.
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
            // Reset to null, so that the next call starts afresh instead of reusing a document
            // without a frame.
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
        // The title is the name after the last slash: "/data/list.txt" gives "list.txt", and a
        // name without a slash is used whole.
        const auto slash = name.find_last_of('/');
        doc->SetTitle(slash == std::string::npos ? name.c_str() : name.c_str() + slash + 1);
    } else if (!doc->OnNewDocument()) {
        return nullptr;
    }
    if (created && frame) {
        CWinApp* app = AfxGetApp();
        // Set before the first update, so that code run from OnInitialUpdate finds the main
        // window. One already set is kept.
        if (app && !app->m_pMainWnd) app->m_pMainWnd = frame;
        InitialUpdateFrame(frame, doc, bMakeVisible);
    }
    return doc;
}

// ---- CView ------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
END_MESSAGE_MAP()

CView::~CView() {
    if (m_pDocument && m_pDocument->m_pView == this) m_pDocument->m_pView = nullptr;
}

// Links the document before the window is made, so that code run during creation can call
// GetDocument. A failure undoes both ends of the link, and the view is still the caller's to
// delete.
BOOL CView::Create(CFrameWnd* pParent, CCreateContext* pContext) {
    if (!pParent || !pParent->GetSafeHwnd()) return FALSE;
    CREATESTRUCT cs;
    cs.hwndParent = pParent;
    cs.lpCreateParams = pContext;
    cs.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    if (!PreCreateWindow(cs)) return FALSE;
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

void CView::PostNcDestroy() { delete this; }

BOOL CView::CreateViewWindow(CFrameWnd* pParent, CREATESTRUCT& cs) {
    auto* widget = new QWidget(WndPrivate::Widget(pParent));
    return WndPrivate::Create(*this, widget, cs);
}
