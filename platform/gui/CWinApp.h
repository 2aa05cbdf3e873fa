// SPDX-License-Identifier: MIT
// CWinApp: the one application object of the program, its command line, its profile and its
// message loop. The program defines exactly one global object of a class derived from CWinApp;
// its constructor makes it the application (AfxGetApp), and main() calls AfxWinMain.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/base/CString.h"
#include "platform/gui/CCmdTarget.h"
#include "platform/gui/CCommandLineInfo.h"
#include "platform/gui/Messages.h"
#include "platform/gui/CWnd.h"

class CDocTemplate;

class CWinApp : public CCmdTarget {
public:
    // The name is taken from string AFX_IDS_APP_TITLE when none is given (again at start-up,
    // when the program's resources have been handed to the platform).
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();       // the base does nothing and returns TRUE
    virtual int Run();                 // the message loop; returns the exit code
    virtual int ExitInstance();        // returns the exit code (0)
    // Sees every queued key and mouse-button message of every window before its target does.
    // TRUE: the message is consumed. The base consumes nothing.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Idle time: the base updates the main frame's menu items, toolbar buttons and status-bar
    // panes. Returns FALSE (no more idle work).
    virtual BOOL OnIdle(LONG lCount);

    // Nothing to do here: Qt's style looks three-dimensional already. Returns TRUE.
    BOOL Enable3dControls() { return TRUE; }
    // Nothing to do here: the program keeps no list of recent files.
    void LoadStdProfileSettings(UINT nMaxMRU = 4) { (void)nMaxMRU; }
    // From here on the profile is kept per user under key / the application's name.
    void SetRegistryKey(const char* lpszRegistryKey);
    // The stored integer, or nDefault when absent, not an integer, unreadable, or before
    // SetRegistryKey.
    int GetProfileInt(const char* lpszSection, const char* lpszEntry, int nDefault);
    // FALSE when it could not be stored (or before SetRegistryKey).
    BOOL WriteProfileInt(const char* lpszSection, const char* lpszEntry, int nValue);
    // The stored text, or lpszDefault ("" for nullptr) when absent, unreadable, or before
    // SetRegistryKey.
    CString GetProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszDefault = nullptr);
    // FALSE when it could not be stored (or before SetRegistryKey).
    BOOL WriteProfileString(const char* lpszSection, const char* lpszEntry, const char* lpszValue);

    // The application owns the template from now on.
    void AddDocTemplate(CDocTemplate* pTemplate);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    // FileNew: a new document with its frame and view, shown. FALSE on failure.
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);

    HCURSOR LoadStandardCursor(int nIDCursor) const { return LoadStandardCursorHandle(nIDCursor); }

    // The framework's command handlers (public so that derived maps can name them).
    void OnFileNew();
    void OnFileOpen();
    void OnAppExit();

    // The command line the program was started with, without Qt's options and the program
    // name (set by AfxWinMain or by a test before InitInstance).
    void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }
    const std::vector<std::string>& Arguments() const { return m_arguments; }
    // Platform use (start-up): takes the name from the resources unless the program gave one.
    void TakeNameFromResources();

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName = nullptr;
    const char* m_pszRegistryKey = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    std::string m_appName;
    bool m_namedByProgram = false;
    std::string m_registryKey;
    std::vector<std::string> m_arguments;
    bool m_warnedArguments = false;
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

// The program's entry: checks that a display is available, creates Qt's application (unless one
// exists), runs InitInstance, the message loop and ExitInstance. Returns the exit code.
int AfxWinMain(int argc, char** argv);
