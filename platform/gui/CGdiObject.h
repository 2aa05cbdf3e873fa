// SPDX-License-Identifier: MIT
// The base of the objects a device context draws with (bitmaps, fonts), and the record
// GetObject fills for a bitmap.
#pragma once
#include "platform/gui/Types.h"

struct BITMAP {
    LONG bmType = 0;
    LONG bmWidth = 0;
    LONG bmHeight = 0;
    LONG bmWidthBytes = 0;
    unsigned short bmPlanes = 1;
    unsigned short bmBitsPixel = 0;
    void* bmBits = nullptr;
};

class CGdiObject {
public:
    virtual ~CGdiObject() = default;
    // Copies the object's description (a BITMAP for a bitmap) into buffer; returns the number
    // of bytes written, 0 when the object is empty or the buffer too small.
    virtual int GetObject(int nCount, void* lpObject) const = 0;
    virtual BOOL DeleteObject() = 0;
};
