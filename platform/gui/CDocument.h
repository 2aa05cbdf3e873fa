// SPDX-License-Identifier: MIT
// The document of the single-document architecture, and what Serialize is handed.
#pragma once
#include "platform/base/CString.h"
#include "platform/gui/CCmdTarget.h"

class CDocTemplate;
class CView;

// What Serialize is handed: whether the document is being stored or loaded.
class CArchive {
public:
    enum Mode { store = 0, load = 1 };
    explicit CArchive(Mode mode) : m_mode(mode) {}
    BOOL IsStoring() const { return m_mode == store ? TRUE : FALSE; }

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
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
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
