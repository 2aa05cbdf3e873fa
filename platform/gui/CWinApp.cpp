// SPDX-License-Identifier: MIT
#include "platform/gui/CWinApp.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/MessageBox.h"
#include "platform/gui/CDocTemplate.h"
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/WndPrivate.h"
#include "platform/gui/FrameworkIds.h"
#include "platform/gui/ResourceTable.h"

namespace {

// Connects the program's application object to Qt: the constructor records the object here, the
// free functions hand it out, and Run enters Qt's event loop. The application name and the
// registry key together pick the QSettings store, so the profile functions return their default or
// fail until SetRegistryKey has run. Command-line words go from SetArguments through
// ParseCommandLine into a CCommandLineInfo, which ProcessShellCommand then turns into opening a
// document from the first template added.
CWinApp* g_app = nullptr;

}  // namespace

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_APP_EXIT, OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* lpszAppName) : m_namedByProgram(lpszAppName != nullptr) {
    if (lpszAppName) m_appName = lpszAppName;
    TakeNameFromResources();
    g_app = this;
}

void CWinApp::TakeNameFromResources() {
    if (!m_namedByProgram) {
        // The program's resources may not have been handed over yet when its application
        // object is made: start-up asks again.
        const char* title = qv::gui::LoadResourceString(AFX_IDS_APP_TITLE);
        m_appName = title ? title : "";
    }
    // Points into m_appName's own buffer, so it must be taken again after each assignment to that
    // string; the old pointer may dangle.
    m_pszAppName = m_appName.c_str();
    qv::SetApplicationTitle(m_appName);
}

CWinApp::~CWinApp() {
    // Only the registered object clears the pointer: if a later CWinApp took over, destroying an
    // earlier one leaves the later one in place.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() { return QApplication::exec(); }

int CWinApp::ExitInstance() { return 0; }

BOOL CWinApp::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWinApp::OnIdle(LONG) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) frame->OnIdleUpdateCmdUI();
    return FALSE;
}

void CWinApp::SetRegistryKey(const char* lpszRegistryKey) {
    m_registryKey = lpszRegistryKey ? lpszRegistryKey : "";
    m_pszRegistryKey = m_registryKey.empty() ? nullptr : m_registryKey.c_str();
}

int CWinApp::GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault) {
    if (!m_pszRegistryKey || !lpszSection || !lpszEntry) return nDefault;
    QSettings settings(QString::fromUtf8(m_pszRegistryKey), QString::fromUtf8(m_pszAppName));
    if (settings.status() != QSettings::NoError) return nDefault;
    settings.beginGroup(QString::fromUtf8(lpszSection));
    const QVariant value = settings.value(QString::fromUtf8(lpszEntry));
    if (!value.isValid()) return nDefault;
    bool ok = false;
    // Going through text accepts a number stored as a string: " 42 " gives 42, while "12abc" or a
    // value beyond int's range leaves ok false and gives nDefault.
    const int result = value.toString().trimmed().toInt(&ok);
    return ok ? result : nDefault;
}

BOOL CWinApp::WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue) {
    if (!m_pszRegistryKey || !lpszSection || !lpszEntry) return FALSE;
    QSettings settings(QString::fromUtf8(m_pszRegistryKey), QString::fromUtf8(m_pszAppName));
    settings.beginGroup(QString::fromUtf8(lpszSection));
    settings.setValue(QString::fromUtf8(lpszEntry), nValue);
    settings.endGroup();
    // setValue reports nothing itself; sync writes the change out now, so that status can show a
    // failed write in the return value.
    settings.sync();
    return settings.status() == QSettings::NoError ? TRUE : FALSE;
}

CString CWinApp::GetProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszDefault) {
    const CString fallback(lpszDefault ? lpszDefault : "");
    if (!m_pszRegistryKey || !lpszSection || !lpszEntry) return fallback;
    QSettings settings(QString::fromUtf8(m_pszRegistryKey), QString::fromUtf8(m_pszAppName));
    if (settings.status() != QSettings::NoError) return fallback;
    settings.beginGroup(QString::fromUtf8(lpszSection));
    const QVariant value = settings.value(QString::fromUtf8(lpszEntry));
    // An entry stored as empty text is valid, so it yields "" and not the fallback.
    if (!value.isValid() || !value.canConvert<QString>()) return fallback;
    return CString(value.toString().toUtf8().toStdString());
}

BOOL CWinApp::WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue) {
    // A null value is refused; it does not remove the entry.
    if (!m_pszRegistryKey || !lpszSection || !lpszEntry || !lpszValue) return FALSE;
    QSettings settings(QString::fromUtf8(m_pszRegistryKey), QString::fromUtf8(m_pszAppName));
    settings.beginGroup(QString::fromUtf8(lpszSection));
    settings.setValue(QString::fromUtf8(lpszEntry), QString::fromUtf8(lpszValue));
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError ? TRUE : FALSE;
}

void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
    if (!pTemplate) return;
    // The unique_ptr deletes the template with the application, so the same template must not be
    // added twice. The first one added serves FileNew and FileOpen.
    m_templates.emplace_back(pTemplate);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    const std::size_t n = m_arguments.size();
    bool options = true;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& arg = m_arguments[i];
        const bool last = i + 1 == n;
        if (options && arg == "--") {
            options = false;  // what follows are names, even those that begin with "-"
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // "-x" is passed on as "x" and "--new" as "new". A lone "-" fails the size test above
            // and is passed as a name.
            const std::size_t skip = arg.size() > 2 && arg[1] == '-' ? 2 : 1;
            rCmdInfo.ParseParam(arg.c_str() + skip, TRUE, last ? TRUE : FALSE);
        } else {
            rCmdInfo.ParseParam(arg.c_str(), FALSE, last ? TRUE : FALSE);
        }
    }
    if (!m_warnedArguments) {
        for (const auto& ignored : rCmdInfo.m_ignored)
            std::fprintf(stderr, "quillvane: argument ignored: %s\n", ignored.c_str());
        m_warnedArguments = true;
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo) {
    switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        OnFileNew();
        // OnFileNew returns nothing, so the presence of a main window is taken as the sign of
        // success.
        return m_pMainWnd ? TRUE : FALSE;
    case CCommandLineInfo::FileOpen:
        if (m_templates.empty()) return FALSE;
        return m_templates.front()->OpenDocumentFile(rCmdInfo.m_strFileName) ? TRUE : FALSE;
    case CCommandLineInfo::FileNothing:
        return TRUE;
    }
    return FALSE;
}

void CWinApp::OnFileNew() {
    if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
    // The program's document holds no data and no template names a file type: there is nothing
    // a file could be opened into.
}

void CWinApp::OnAppExit() {
    // SendMessage calls the window's virtual OnClose before it returns, so an override there
    // decides whether the window really closes.
    if (m_pMainWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}
