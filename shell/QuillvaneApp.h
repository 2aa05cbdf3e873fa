// SPDX-License-Identifier: MIT
// The application: start-up, the profile, and the pre-translation of every queued message.
#pragma once
#include "platform/gui/CWinApp.h"

class CQuillvaneApp : public CWinApp {
public:
    CQuillvaneApp();
    ~CQuillvaneApp() override;

    BOOL InitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    int ExitInstance() override;

    void OnAppAbout();  // Help, About

    DECLARE_MESSAGE_MAP()
};
