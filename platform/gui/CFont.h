// SPDX-License-Identifier: MIT
// A window's font, as a device context measures text with it.
#pragma once
#include <memory>

#include "platform/gui/CGdiObject.h"

namespace qv::gui {
class WndPrivate;
}

class CFont : public CGdiObject {
public:
    CFont();
    ~CFont() override;
    int GetObject(int nCount, void* lpObject) const override;  // not offered: returns 0
    BOOL DeleteObject() override;

private:
    friend class qv::gui::WndPrivate;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
