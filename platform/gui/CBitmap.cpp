// SPDX-License-Identifier: MIT
#include "platform/gui/CBitmap.h"

#include <QApplication>
#include <QPixmap>
#include <cstring>

#include "platform/gui/ResourceTable.h"
#include "platform/gui/WndPrivate.h"

// Keeps a picture in a QPixmap, where a null pixmap stands for the empty state before a load and
// after DeleteObject. LoadBitmap turns the resource number into a path and lets LoadScaledPixmap
// choose between the plain and the doubled file. GetObject and PixmapOf then read what was stored.
struct CBitmap::Impl {
    QPixmap pixmap;
};

CBitmap::CBitmap() : m_impl(std::make_unique<Impl>()) {}
CBitmap::~CBitmap() = default;

BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    const char* path = qv::gui::FindBitmapPath(static_cast<int>(nIDResource));
    if (!path) return FALSE;
    const QPixmap pixmap = qv::gui::WndPrivate::LoadScaledPixmap(path);
    // A failed load returns before the assignment, so the picture held until then stays.
    if (pixmap.isNull()) return FALSE;
    m_impl->pixmap = pixmap;
    return TRUE;
}

bool qv::gui::WndPrivate::LoadBothPixmaps(const char* path, QPixmap& plain, QPixmap& doubled) {
    QString name = QString::fromUtf8(path);
    if (!plain.load(name)) return false;
    const auto dot = name.lastIndexOf('.');
    name.insert(dot < 0 ? name.size() : dot, QStringLiteral("@2x"));
    // With ratio 2.0 an 800-pixel-wide file counts as 400 wide in device-independent size.
    if (doubled.load(name)) doubled.setDevicePixelRatio(2.0);
    else doubled = QPixmap();
    return true;
}

QPixmap qv::gui::WndPrivate::LoadScaledPixmap(const char* path) {
    QPixmap plain, doubled;
    if (!LoadBothPixmaps(path, plain, doubled)) return QPixmap();
    return qApp && qApp->devicePixelRatio() > 1.0 && !doubled.isNull() ? doubled : plain;
}

int CBitmap::GetObject(int nCount, void* lpObject) const {
    if (m_impl->pixmap.isNull() || !lpObject || nCount < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    // In the pixels of the window it is drawn in, whatever the picture's scale.
    const QSize size = m_impl->pixmap.deviceIndependentSize().toSize();
    bm.bmWidth = size.width();
    bm.bmHeight = size.height();
    bm.bmBitsPixel = static_cast<unsigned short>(m_impl->pixmap.depth());
    // Rows are rounded up to whole 16-bit words: 3 pixels of 24 bits are 72 bits, (72 + 15) / 16 *
    // 2 = 10 bytes.
    bm.bmWidthBytes = (bm.bmWidth * bm.bmBitsPixel + 15) / 16 * 2;
    std::memcpy(lpObject, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
}

namespace qv::gui {

const QPixmap& WndPrivate::PixmapOf(const CBitmap& bitmap) { return bitmap.m_impl->pixmap; }

}  // namespace qv::gui

BOOL CBitmap::DeleteObject() {
    const BOOL had = m_impl->pixmap.isNull() ? FALSE : TRUE;
    m_impl->pixmap = QPixmap();
    return had;
}
