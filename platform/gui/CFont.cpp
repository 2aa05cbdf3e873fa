// SPDX-License-Identifier: MIT
#include "platform/gui/CFont.h"

#include <QFont>

#include "platform/gui/WndPrivate.h"

struct CFont::Impl {
    QFont font;
};

namespace qv::gui {

QFont& WndPrivate::FontOf(CFont& font) { return font.m_impl->font; }

}  // namespace qv::gui

CFont::CFont() : m_impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
CFont::~CFont() = default;
int CFont::GetObject(int, void*) const { return 0; }
BOOL CFont::DeleteObject() {
    // The object stays usable: it holds the application's default font again.
    m_impl->font = QFont();
    return TRUE;
}
