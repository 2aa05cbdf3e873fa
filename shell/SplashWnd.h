// SPDX-License-Identifier: MIT
// The start-up picture: a borderless window centred on the screen, shown while the main window
// is created, gone after ten seconds or at the first key or mouse-button press in the program.
#pragma once
#include "platform/gui/CDC.h"
#include "platform/gui/Messages.h"
#include "platform/gui/CWnd.h"

class CSplashWnd : public CWnd {
public:
    ~CSplashWnd() override;

    // Whether the splash may be shown at all; decided once at start-up.
    static void EnableSplash(BOOL bEnable = TRUE);
    // Creates and shows the splash, owned by pParentWnd (the main frame), if enabled and none
    // exists yet.
    static void ShowSplash(CWnd* pParentWnd = nullptr);
    // Shown every queued message: a key press or mouse-button press closes the splash. The
    // message always goes on to its target.
    static void FilterAppMessage(MSG* pMsg);

    // The splash window that exists, or nullptr (for the program's tests).
    static CSplashWnd* Current() { return s_instance; }
    static BOOL IsEnabled() { return s_enabled; }

    BOOL CreatePopup(CWnd* pParentWnd);
    void Dismiss();

protected:
    CSplashWnd();

    int OnCreate(LPCREATESTRUCT lpCreateStruct) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR nIDEvent) override;
    void PostNcDestroy() override;

    CBitmap m_bitmap;

    static BOOL s_enabled;
    static CSplashWnd* s_instance;

    DECLARE_MESSAGE_MAP()
};
