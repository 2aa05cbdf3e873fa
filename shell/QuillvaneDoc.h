// SPDX-License-Identifier: MIT
// The document of the single-document architecture: it holds no data and reads and writes
// nothing; all work is done by the view's commands on the file list.
#pragma once
#include "platform/gui/CDocument.h"

class CQuillvaneDoc : public CDocument {
    DECLARE_DYNCREATE(CQuillvaneDoc)
public:
    ~CQuillvaneDoc() override;
    void Serialize(CArchive& ar) override;

protected:
    CQuillvaneDoc();

    DECLARE_MESSAGE_MAP()
};
