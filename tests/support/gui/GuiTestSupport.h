// SPDX-License-Identifier: MIT
// Helpers for tests of the desktop program on Qt's offscreen platform (library
// qv_gui_test_support; it also brings a main() that creates the QApplication first).
//
//   qvtest::AppSession app;                 // the whole program, started without splash
//   app.Command(ID_FILE_SELECT);           // a command, as the menu would send it
//   qvtest::RunIdlePass();                  // let the idle-time update run once
//   EXPECT_FALSE(app.Action(ID_FILE_WIPE)->isEnabled());
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ScriptedPrompter.h"
#include "platform/gui/CFileDialog.h"
#include "platform/gui/LockKeys.h"

class CFrameWnd;
class CListCtrl;
class CWinApp;
class CWnd;
class QAction;
class QMainWindow;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace qvtest {

// Runs a real event loop until the application's idle-time update has run once more (Qt runs
// it only when a real loop is about to wait, not in processEvents). Without a started
// application it returns after a safety limit.
void RunIdlePass();

// Stands in for the open-file dialog while it exists: each DoModal takes the next scripted
// answer (a list of paths, or a cancel); with the script used up it cancels.
class ScriptedFileChooser final : public qv::gui::FileChooser {
public:
    ScriptedFileChooser();
    ~ScriptedFileChooser() override;
    void Choose(std::vector<std::string> paths) { m_script.push_back(std::move(paths)); }
    void Cancel() { m_script.emplace_back(); }
    bool Choose(const qv::gui::FileChooserRequest& request, std::vector<std::string>& paths) override;
    std::vector<qv::gui::FileChooserRequest> requests;

private:
    qv::gui::FileChooser* m_previous;
    std::deque<std::vector<std::string>> m_script;
};

// Lock keys as the test sets them; installed while it exists.
class FakeLockKeys final : public qv::gui::LockKeySource {
public:
    FakeLockKeys();
    ~FakeLockKeys() override;
    qv::gui::LockKeyState Read() override { return state; }
    qv::gui::LockKeyState state;

private:
    qv::gui::LockKeySource* m_previous;
};

// The whole program: a fresh application object, started with arguments (by default without
// the splash screen) and ended again at destruction, which also makes the folder that was
// current at its start current again. A scripted prompter and file chooser are
// installed for the session unless the test installed its own before.
class AppSession {
public:
    explicit AppSession(std::vector<std::string> arguments = {"--no-splash"});
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    bool Started() const { return m_started; }
    CWinApp& App();
    CFrameWnd* Frame() const;        // the main frame (nullptr once closed)
    QMainWindow* Window() const;     // its widget
    CListCtrl& List() const;         // the view's list control
    QTreeWidget* ListWidget() const;
    QToolBar* ToolBar() const;
    QStatusBar* StatusBar() const;
    QAction* Action(unsigned id) const;  // the action of a menu item / toolbar button
    // Sends command id to the main frame as a menu item would (a disabled command is ignored).
    void Command(unsigned id);
    // Puts paths into the file list through Select Files and the scripted chooser.
    void SelectFiles(const std::vector<std::string>& paths);

    qvtest::ScriptedPrompter* prompter = nullptr;        // the session's own, if it installed one
    ScriptedFileChooser* chooser = nullptr;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_started = false;
};

// The Qt widget of a CWnd (nullptr when it has none).
QWidget* WidgetOf(const CWnd* wnd);

// A folder for test files that is removed with the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return m_path; }
    // Creates a file with content; returns its full path.
    std::string File(const std::string& name, const std::string& content = "x") const;

private:
    std::string m_path;
};

}  // namespace qvtest
