// SPDX-License-Identifier: MIT
// A bitmap resource, as the splash screen draws it.
#pragma once
#include <memory>

#include "platform/gui/CGdiObject.h"

namespace qv::gui {
class WndPrivate;
}

class CBitmap : public CGdiObject {
public:
    CBitmap();
    ~CBitmap() override;
    // Loads bitmap resource nIDResource (the program's embedded pictures). FALSE when absent.
    BOOL LoadBitmap(UINT nIDResource);
    int GetObject(int nCount, void* lpObject) const override;
    BOOL DeleteObject() override;

private:
    friend class qv::gui::WndPrivate;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
