// SPDX-License-Identifier: MIT
#include "shell/QuillvaneDoc.h"

IMPLEMENT_DYNCREATE(CQuillvaneDoc, CDocument)

BEGIN_MESSAGE_MAP(CQuillvaneDoc, CDocument)
END_MESSAGE_MAP()

CQuillvaneDoc::CQuillvaneDoc() = default;

CQuillvaneDoc::~CQuillvaneDoc() = default;

void CQuillvaneDoc::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        // nothing is stored
    } else {
        // nothing is loaded
    }
}
