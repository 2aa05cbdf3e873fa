// SPDX-License-Identifier: MIT
#include "platform/gui/CDC.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "platform/gui/CWnd.h"
#include "platform/gui/WndPrivate.h"

// Draws and measures through Qt for several kinds of context. A paint context owns a QPainter on
// its window, a memory context carries the selected bitmap that BitBlt reads as its source, and a
// client context takes over the window's font for measuring. Selected bitmaps and fonts are plain
// pointers that are not owned, so they must outlive their use here.
struct CDC::Impl {
    std::unique_ptr<QPainter> painter;  // a paint context
    bool memory = false;
    CBitmap* bitmap = nullptr;
    CFont* font = nullptr;
};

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
    // A null font changes only the stored pointer; the painter keeps the font it had.
    if (m_impl->painter && pFont) m_impl->painter->setFont(qv::gui::WndPrivate::FontOf(*pFont));
    return previous;
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    if (!m_impl->painter || !pSrcDC || !pSrcDC->m_impl->bitmap || dwRop != SRCCOPY) return FALSE;
    const QPixmap& source = qv::gui::WndPrivate::PixmapOf(*pSrcDC->m_impl->bitmap);
    // Coordinates are the window's pixels; a picture drawn at twice the size holds two of its
    // own per window pixel.
    const qreal r = source.devicePixelRatio();
    // The target stays in window pixels and only the source is scaled: at ratio 2, a 100 by 50
    // area from (10, 0) reads 200 by 100 from (20, 0).
    m_impl->painter->drawPixmap(QRectF(x, y, nWidth, nHeight), source, QRectF(xSrc * r, ySrc * r, nWidth * r, nHeight * r));
    return TRUE;
}

CSize CDC::GetTextExtent(const char* text, int nCount) const {
    const QFont font = m_impl->font ? qv::gui::WndPrivate::FontOf(*m_impl->font) : QApplication::font();
    // nCount counts UTF-8 bytes, not characters; a negative count reads up to the terminating
    // null.
    const QString s = QString::fromUtf8(text ? text : "", nCount < 0 ? -1 : nCount);
    // The height is the font's line height, so it does not depend on the text.
    return CSize{qv::gui::WndPrivate::TextWidth(font, s), QFontMetrics(font).height()};
}

int qv::gui::WndPrivate::TextWidth(const QFont& font, const QString& text) {
    // What QLabel lays out for one line of plain text.
    return QFontMetrics(font).boundingRect(QRect(), Qt::TextSingleLine, text).width();
}

CSize CDC::GetTextExtent(const char* text) const { return GetTextExtent(text, -1); }

CPaintDC::CPaintDC(CWnd* pWnd) {
    // Without a widget there is no painter, and BitBlt then returns FALSE.
    if (QWidget* w = qv::gui::WndPrivate::Widget(pWnd)) m_impl->painter = std::make_unique<QPainter>(w);
}
CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* pWnd) {
    if (pWnd) {
        if (CFont* font = pWnd->GetFont()) m_impl->font = font;  // measuring only
    }
}
CClientDC::~CClientDC() = default;
