// Drawing: bitmaps, fonts and device contexts, as far as the program draws (the splash picture,
// the measuring of the clock's text).
#pragma once
#include <memory>

#include "platform/gui/Types.h"

class CWnd;

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    unsigned short bmPlanes = 1;
    unsigned short bmBitsPixel = 0;
    void* bmBits = nullptr;
};

namespace qv::gui {
class WndPrivate;
}

class CGdiObject {
public:
    virtual ~CGdiObject() = default;
    // Copies the object's description (a BITMAP for a bitmap) into buffer; returns the number
    // of bytes written, 0 when the object is empty or the buffer too small.
    virtual int GetObject(int nCount, void* lpObject) const = 0;
    virtual BOOL DeleteObject() = 0;
};

class CBitmap : public CGdiObject {
public:
    CBitmap();
    ~CBitmap() override;
    // Loads bitmap resource nIDResource (the program's embedded pictures). FALSE when absent.
    BOOL LoadBitmap(UINT nIDResource);
    int GetObject(int nCount, void* lpObject) const override;
    int GetBitmap(BITMAP* pBitMap) const { return GetObject(sizeof(BITMAP), pBitMap); }
    BOOL DeleteObject() override;

private:
    friend class qv::gui::WndPrivate;
    friend class CDC;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class CFont : public CGdiObject {
public:
    CFont();
    ~CFont() override;
    int GetObject(int nCount, void* lpObject) const override;  // not offered: returns 0
    BOOL DeleteObject() override;

private:
    friend class qv::gui::WndPrivate;
    friend class CDC;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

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
