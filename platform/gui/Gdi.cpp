/*
 * Maps bitmaps, fonts and device contexts onto Qt's QPixmap, QFont and QPainter. A picture reaches
 * the screen in steps: load it into a bitmap, select the bitmap into a memory context, then BitBlt
 * from there into a paint context, which holds the painter. Selecting stores only a pointer, so
 * contexts share the caller's objects and own none of them. Coordinates and sizes are in window
 * pixels, even for pictures stored at double scale.
 */
#include "platform/gui/Gdi.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cstring>

#include "platform/gui/WndPrivate.h"
#include "platform/gui/ResourceTable.h"

struct CBitmap::Impl {
    QPixmap pixmap;
};

struct CFont::Impl {
    QFont font;
};

struct CDC::Impl {
    // Null in memory and client contexts, where BitBlt therefore returns FALSE.
    std::unique_ptr<QPainter> painter;  // a paint context
    bool memory = false;
    // Borrowed, like the font below: a selected object must outlive its selection, because BitBlt
    // and GetTextExtent dereference these pointers.
    CBitmap* bitmap = nullptr;
    CFont* font = nullptr;
};

namespace qv::gui {

QFont& WndPrivate::FontOf(CFont& font) { return font.m_impl->font; }

}  // namespace qv::gui

// ---- CBitmap ----------------------------------------------------------------------------------

CBitmap::CBitmap() : m_impl(std::make_unique<Impl>()) {}
CBitmap::~CBitmap() = default;

// The member is replaced only after a successful load, so a failure keeps the previous picture.
BOOL CBitmap::LoadBitmap(UINT nIDResource) {
    const char* path = qv::gui::FindBitmapPath(static_cast<int>(nIDResource));
    if (!path) return FALSE;
    const QPixmap pixmap = qv::gui::WndPrivate::LoadScaledPixmap(path);
    if (pixmap.isNull()) return FALSE;
    m_impl->pixmap = pixmap;
    return TRUE;
}

bool qv::gui::WndPrivate::LoadBothPixmaps(const char* path, QPixmap& plain, QPixmap& doubled) {
    QString name = QString::fromUtf8(path);
    if (!plain.load(name)) return false;
    const auto dot = name.lastIndexOf('.');
    name.insert(dot < 0 ? name.size() : dot, QStringLiteral("@2x"));
    // Ratio 2 makes a picture 64 pixels wide count as 32 window pixels. The doubled picture is
    // optional: without it the result is still true and doubled is null.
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
    // Rows are rounded up to whole 16-bit words: 5 pixels of 24 bits are 120 bits, so 135 / 16 = 8
    // words, or 16 bytes.
    bm.bmWidthBytes = (bm.bmWidth * bm.bmBitsPixel + 15) / 16 * 2;
    std::memcpy(lpObject, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
}

BOOL CBitmap::DeleteObject() {
    const BOOL had = m_impl->pixmap.isNull() ? FALSE : TRUE;
    m_impl->pixmap = QPixmap();
    return had;
}

// ---- CFont ------------------------------------------------------------------------------------

CFont::CFont() : m_impl(std::make_unique<Impl>()) {}
CFont::~CFont() = default;
int CFont::GetObject(int, void*) const { return 0; }
BOOL CFont::DeleteObject() {
    m_impl->font = QFont();
    return TRUE;
}

// ---- CDC --------------------------------------------------------------------------------------

CDC::CDC() : m_impl(std::make_unique<Impl>()) {}
CDC::~CDC() = default;

BOOL CDC::CreateCompatibleDC(CDC*) {
    m_impl->memory = true;
    return TRUE;
}

BOOL CDC::DeleteDC() {
    m_impl->bitmap = nullptr;
    m_impl->font = nullptr;
    m_impl->memory = false;
    return TRUE;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap) {
    CBitmap* previous = m_impl->bitmap;
    m_impl->bitmap = pBitmap;
    return previous;
}

CFont* CDC::SelectObject(CFont* pFont) {
    CFont* previous = m_impl->font;
    m_impl->font = pFont;
    // The painter takes its own copy of the font here, while GetTextExtent reads the selected
    // CFont at each call.
    if (m_impl->painter && pFont) m_impl->painter->setFont(pFont->m_impl->font);
    return previous;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    if (!m_impl->painter || !pSrcDC || !pSrcDC->m_impl->bitmap || dwRop != SRCCOPY) return FALSE;
    const QPixmap& source = pSrcDC->m_impl->bitmap->m_impl->pixmap;
    // Coordinates are the window's pixels; a picture drawn at twice the size holds two of its
    // own per window pixel.
    const qreal r = source.devicePixelRatio();
    // With r = 2, a 16-wide cell at xSrc 16 is read from picture pixels 32 to 64 and still fills
    // 16 window pixels.
    m_impl->painter->drawPixmap(QRectF(x, y, nWidth, nHeight), source, QRectF(xSrc * r, ySrc * r, nWidth * r, nHeight * r));
    return TRUE;
}

CSize CDC::GetTextExtent(const char* text, int nCount) const {
    const QFont font = m_impl->font ? m_impl->font->m_impl->font : QApplication::font();
    // nCount counts UTF-8 bytes, not characters; a negative value measures up to the terminating
    // null.
    const QString s = QString::fromUtf8(text ? text : "", nCount < 0 ? -1 : nCount);
    return CSize{qv::gui::WndPrivate::TextWidth(font, s), QFontMetrics(font).height()};
}

int qv::gui::WndPrivate::TextWidth(const QFont& font, const QString& text) {
    // What QLabel lays out for one line of plain text.
    return QFontMetrics(font).boundingRect(QRect(), Qt::TextSingleLine, text).width();
}

CSize CDC::GetTextExtent(const char* text) const { return GetTextExtent(text, -1); }

CPaintDC::CPaintDC(CWnd* pWnd) {
    if (QWidget* w = qv::gui::WndPrivate::Widget(pWnd)) m_impl->painter = std::make_unique<QPainter>(w);
}
CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* pWnd) {
    if (pWnd) {
        if (CFont* font = pWnd->GetFont()) m_impl->font = font;  // measuring only
    }
}
CClientDC::~CClientDC() = default;
