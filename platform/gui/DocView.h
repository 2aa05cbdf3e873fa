// The single-document architecture: a document, the template that joins it to its frame and
// view class, and the view.
#pragma once
#include <string>

#include "platform/base/CString.h"
#include "platform/gui/CmdTarget.h"
#include "platform/gui/Wnd.h"

class CDocTemplate;
class CFrameWnd;
class CView;

// What Serialize is handed: whether the document is being stored or loaded.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    explicit CArchive(Mode mode) : m_mode(mode) {}
    BOOL IsStoring() const { return m_mode == store ? TRUE : FALSE; }
    BOOL IsLoading() const { return m_mode == load ? TRUE : FALSE; }

private:
    Mode m_mode;
};

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    ~CDocument() override;

    virtual void Serialize(CArchive& ar);
    virtual BOOL OnNewDocument();  // the title becomes "Untitled"

    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const char* lpszTitle);
    BOOL IsModified() const { return m_bModified; }
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    CView* GetFirstView() const { return m_pView; }

protected:
    CDocument() = default;

    DECLARE_MESSAGE_MAP()

private:
    friend class CDocTemplate;
    friend class CView;
    CString m_strTitle;
    BOOL m_bModified = FALSE;
    CDocTemplate* m_pDocTemplate = nullptr;
    CView* m_pView = nullptr;  // a single-document program has one view
};

// Handed to the frame's creation: which view to create for which document.
struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pTemplate = nullptr;
};

class CDocTemplate : public CCmdTarget {
public:
    enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

    ~CDocTemplate() override;
    // Creates (or, for a single document, reuses) the document; creates the frame and view the
    // first time and shows them. nullptr on failure.
    virtual CDocument* OpenDocumentFile(const char* lpszPathName, BOOL bMakeVisible = TRUE) = 0;
    // Part index of the document string (resource nIDResource, parts separated by '\n').
    BOOL GetDocString(CString& rString, DocStringIndex index) const;
    UINT GetResourceId() const { return m_nIDResource; }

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
