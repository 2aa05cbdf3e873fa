// SPDX-License-Identifier: MIT
#include "shell/SplashWnd.h"

#include "platform/gui/CWinApp.h"
#include "resources/Resource.h"

namespace {

constexpr UINT_PTR kSplashTimer = 1;
constexpr UINT kSplashMilliseconds = 10000;

}  // namespace

// Off until EnableSplash is called, so a ShowSplash before that does nothing.
BOOL CSplashWnd::s_enabled = FALSE;
CSplashWnd* CSplashWnd::s_instance = nullptr;

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_TIMER()
END_MESSAGE_MAP()

CSplashWnd::CSplashWnd() = default;

CSplashWnd::~CSplashWnd() {
    // Once this is cleared, FilterAppMessage does nothing and ShowSplash may create a new splash.
    if (s_instance == this) s_instance = nullptr;
    m_bitmap.DeleteObject();
}

void CSplashWnd::EnableSplash(BOOL bEnable) { s_enabled = bEnable; }

void CSplashWnd::ShowSplash(CWnd* pParentWnd) {
    if (!s_enabled || s_instance) return;
    s_instance = new CSplashWnd;
    if (!s_instance->CreatePopup(pParentWnd)) {
        delete s_instance;  // its destructor sets s_instance to none
        return;
    }
    // Paints at once, without waiting for the message loop, which may not be running yet during
    // start-up.
    s_instance->UpdateWindow();
}

BOOL CSplashWnd::CreatePopup(CWnd* pParentWnd) {
    // The picture is loaded before the window is created because its width and height become the
    // window's size.
    if (!m_bitmap.LoadBitmap(IDB_SPLASH)) return FALSE;
    BITMAP bm;
    if (!m_bitmap.GetObject(sizeof(BITMAP), &bm)) return FALSE;
    // Without an application object the cursor is taken from the system directly.
    const char* windowClass = AfxRegisterWndClass(0, AfxGetApp() ? AfxGetApp()->LoadStandardCursor(IDC_ARROW)
                                                                  : LoadStandardCursorHandle(IDC_ARROW));
    return CreateEx(0, windowClass, nullptr, WS_POPUP | WS_VISIBLE, 0, 0, static_cast<int>(bm.bmWidth),
                    static_cast<int>(bm.bmHeight), pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr, 0);
}

int CSplashWnd::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    // The owner is not visible yet: this centres the splash on the screen.
    CenterWindow();
    // The timer would repeat, but its first tick destroys the window and the timer with it.
    SetTimer(kSplashTimer, kSplashMilliseconds, nullptr);
    return 0;
}

void CSplashWnd::OnPaint() {
    CPaintDC dc(this);
    CDC memoryDC;
    if (!memoryDC.CreateCompatibleDC(&dc)) return;
    BITMAP bm;
    m_bitmap.GetObject(sizeof(BITMAP), &bm);
    // The bitmap is only lent to the memory DC. The old one is selected again before DeleteDC, so
    // that m_bitmap is free for the next paint and for DeleteObject in the destructor.
    CBitmap* oldBitmap = memoryDC.SelectObject(&m_bitmap);
    dc.BitBlt(0, 0, static_cast<int>(bm.bmWidth), static_cast<int>(bm.bmHeight), &memoryDC, 0, 0, SRCCOPY);
    memoryDC.SelectObject(oldBitmap);
    memoryDC.DeleteDC();
}

void CSplashWnd::OnTimer(UINT_PTR) { Dismiss(); }

void CSplashWnd::FilterAppMessage(MSG* pMsg) {
    if (!s_instance || !pMsg) return;
    switch (pMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        // The object is gone after this call, so nothing that follows may use s_instance without
        // testing it again.
        s_instance->Dismiss();
        break;
    default:
        break;
    }
}

void CSplashWnd::Dismiss() {
    DestroyWindow();  // this object is deleted now (PostNcDestroy)
    // Touches no member, since the object no longer exists. Repainting the main window at once
    // fills the area the splash covered.
    if (CWnd* mainWnd = AfxGetMainWnd()) mainWnd->UpdateWindow();
}

// The last call a window object receives. It requires the splash to be created with new, as
// ShowSplash does.
void CSplashWnd::PostNcDestroy() { delete this; }
