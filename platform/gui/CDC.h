// SPDX-License-Identifier: MIT
// Device contexts, as far as the program draws: painting a window (the splash picture) and
// measuring text (the clock's pane).
#pragma once
#include <memory>

#include "platform/gui/CBitmap.h"
#include "platform/gui/CFont.h"
#include "platform/gui/Types.h"

class CWnd;

namespace qv::gui {
class WndPrivate;
}

constexpr DWORD SRCCOPY = 0x00CC0020;

class CDC {
public:
    CDC();
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // A memory context that draws like pDC; a bitmap selected into it is the source of BitBlt.
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    // Select returns the previous object of that kind (nullptr when none was selected).
    CBitmap* SelectObject(CBitmap* pBitmap);
    CFont* SelectObject(CFont* pFont);

    // Copies nWidth x nHeight from pSrcDC's selected bitmap at xSrc, ySrc to x, y (SRCCOPY only).
    BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);

    // The width and height of text in the selected font (the default GUI font when none).
    CSize GetTextExtent(const char* text, int nCount) const;
    CSize GetTextExtent(const char* text) const;

protected:
    friend class qv::gui::WndPrivate;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The context of a window's painting: only inside OnPaint.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};

// A context for measuring: of a window, or of the screen when pWnd is null.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;
};
