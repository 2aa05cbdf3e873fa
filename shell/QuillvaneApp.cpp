// SPDX-License-Identifier: MIT
#include "shell/QuillvaneApp.h"

#include <cstdio>

#include "dialogs/AboutDlg.h"
#include "platform/gui/CDocTemplate.h"
#include "platform/gui/CFrameWnd.h"
#include "resources/Resource.h"
#include "shell/MainFrm.h"
#include "shell/QuillvaneCommandLineInfo.h"
#include "shell/QuillvaneDoc.h"
#include "shell/QuillvaneView.h"
#include "shell/SplashWnd.h"

BEGIN_MESSAGE_MAP(CQuillvaneApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
    ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
    ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()

CQuillvaneApp::CQuillvaneApp() = default;

CQuillvaneApp::~CQuillvaneApp() = default;

BOOL CQuillvaneApp::InitInstance() {
    {
        CQuillvaneCommandLineInfo cmdInfo;
        ParseCommandLine(cmdInfo);
        CSplashWnd::EnableSplash(cmdInfo.m_bShowSplash);
    }

    Enable3dControls();
    LoadStdProfileSettings(0);
    SetRegistryKey("Quillvane");

    auto* docTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CQuillvaneDoc),
                                               RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CQuillvaneView));
    AddDocTemplate(docTemplate);

    CQuillvaneCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (!ProcessShellCommand(cmdInfo)) return FALSE;

    m_pMainWnd->SetWindowText("Quillvane");

    // Files named on the command line (a file manager's "Open with") start in the list; a
    // folder with the files in it that the command to run works on (all for none).
    if (!cmdInfo.m_fileNames.empty()) {
        const qv::FolderFilter filter = cmdInfo.m_nStartCommand == ID_FILE_ENCRYPT   ? qv::FolderFilter::ToEncrypt
                                        : cmdInfo.m_nStartCommand == ID_FILE_DECRYPT ? qv::FolderFilter::ToDecrypt
                                                                                     : qv::FolderFilter::AllFiles;
        auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd);
        if (auto* view = frame ? dynamic_cast<CQuillvaneView*>(frame->GetActiveView()) : nullptr)
            view->ListFiles(cmdInfo.m_fileNames, filter);
    }
    // --encrypt, --decrypt, --wipe: the command runs over them once the main loop runs, as if
    // chosen from the menu (its dialog opens; with nothing listed it is disabled and does not).
    if (cmdInfo.m_nStartCommand != 0) {
        if (cmdInfo.m_fileNames.empty()) std::fputs("quillvane: no FILE given to run the command on\n", stderr);
        m_pMainWnd->PostMessage(WM_COMMAND, cmdInfo.m_nStartCommand, 0);
    }
    return TRUE;
}

BOOL CQuillvaneApp::PreTranslateMessage(MSG* pMsg) {
    CSplashWnd::FilterAppMessage(pMsg);
    return CWinApp::PreTranslateMessage(pMsg);
}

int CQuillvaneApp::ExitInstance() { return CWinApp::ExitInstance(); }

void CQuillvaneApp::OnAppAbout() {
    CAboutDlg dialog;
    dialog.DoModal();
}
