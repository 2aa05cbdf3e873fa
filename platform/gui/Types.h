// SPDX-License-Identifier: MIT
// The small value types of the desktop stand-in: integer aliases, points, sizes, rectangles.
// No Qt here: the program's classes include these headers.
#pragma once
#include <cstdint>

using BOOL = int;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using LONG = long;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// An opaque window handle: valid while the window exists (see CWnd::GetSafeHwnd).
struct WindowHandle;
using HWND = WindowHandle*;

struct CPoint {
    int x = 0;
    int y = 0;
};

struct CSize {
    int cx = 0;
    int cy = 0;
};

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};
