// SPDX-License-Identifier: MIT
#include "tests/support/gui/GuiTestSupport.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <fstream>

#include "platform/gui/AppMain.h"
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/CListView.h"
#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "shell/QuillvaneApp.h"

namespace qvtest {

void RunIdlePass() {
    QEventLoop loop;
    const unsigned long start = qv::gui::IdlePassCount();
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // aboutToBlock comes just before the loop waits. Comparing with the count taken at the start
    // ignores earlier passes: if start is 7, the loop ends once the count reaches 8.
    const auto connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (qv::gui::IdlePassCount() > start) loop.quit();
    });
    // A safety limit for a program without the idle hook; no test relies on it.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(10000);
    loop.exec();
    QObject::disconnect(connection);
}

// ---- ScriptedFileChooser ----------------------------------------------------------------------

ScriptedFileChooser::ScriptedFileChooser() : m_previous(qv::gui::SetFileChooser(this)) {}
ScriptedFileChooser::~ScriptedFileChooser() { qv::gui::SetFileChooser(m_previous); }

bool ScriptedFileChooser::Choose(const qv::gui::FileChooserRequest& request, std::vector<std::string>& paths) {
    requests.push_back(request);
    if (m_script.empty()) return false;
    paths = std::move(m_script.front());
    m_script.pop_front();
    // Cancel() queues an empty list, which comes out here as false, just like a script that is
    // used up.
    return !paths.empty();
}

// ---- FakeLockKeys -----------------------------------------------------------------------------

FakeLockKeys::FakeLockKeys() : m_previous(qv::gui::SetLockKeySource(this)) {}
FakeLockKeys::~FakeLockKeys() { qv::gui::SetLockKeySource(m_previous); }

// ---- AppSession -------------------------------------------------------------------------------

struct AppSession::Impl {
    // Declared first and so destroyed last: the chooser and prompter have put back what they
    // replaced before the application object goes.
    CQuillvaneApp app;
    std::unique_ptr<qvtest::ScriptedPrompter> prompter;
    std::unique_ptr<ScriptedFileChooser> chooser;
    // Choosing files makes their folder the current one: the session gives the folder back.
    QString startFolder = QDir::currentPath();
};

AppSession::AppSession(std::vector<std::string> arguments)
    : m_impl(std::make_unique<Impl>()) {
    {
        // Keep a prompter the test installed; otherwise install the session's own.
        qv::Prompter* previous = qv::SetPrompter(nullptr);
        // The setter returns what it replaces, so setting null and then restoring it is how the
        // current prompter is read. The chooser is read the same way below.
        qv::SetPrompter(previous);
        if (!previous) {
            m_impl->prompter = std::make_unique<qvtest::ScriptedPrompter>();
            prompter = m_impl->prompter.get();
        }
        qv::gui::FileChooser* previousChooser = qv::gui::SetFileChooser(nullptr);
        qv::gui::SetFileChooser(previousChooser);
        if (!previousChooser) {
            m_impl->chooser = std::make_unique<ScriptedFileChooser>();
            chooser = m_impl->chooser.get();
        }
    }
    m_started = qv::gui::StartApplication(m_impl->app, arguments);
}

AppSession::~AppSession() {
    if (m_started) qv::gui::EndApplication(m_impl->app);
    // Objects given to deleteLater normally wait for an event loop; this deletes them now, while
    // the application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(m_impl->startFolder);
}

CWinApp& AppSession::App() { return m_impl->app; }

CFrameWnd* AppSession::Frame() const { return dynamic_cast<CFrameWnd*>(m_impl->app.m_pMainWnd); }

QMainWindow* AppSession::Window() const { return qobject_cast<QMainWindow*>(WidgetOf(Frame())); }

// Call only while the frame is open and its active view is a CListView, since both are
// dereferenced directly.
CListCtrl& AppSession::List() const {
    auto* view = dynamic_cast<CListView*>(Frame()->GetActiveView());
    return view->GetListCtrl();
}

QTreeWidget* AppSession::ListWidget() const { return Window() ? qobject_cast<QTreeWidget*>(Window()->centralWidget()) : nullptr; }

QToolBar* AppSession::ToolBar() const {
    // Found by object name, which is the control id in decimal; the status bar and the actions are
    // looked up in the same way.
    return Window() ? Window()->findChild<QToolBar*>(QString::number(AFX_IDW_TOOLBAR)) : nullptr;
}

QStatusBar* AppSession::StatusBar() const {
    return Window() ? Window()->findChild<QStatusBar*>(QString::number(AFX_IDW_STATUS_BAR)) : nullptr;
}

QAction* AppSession::Action(unsigned id) const {
    return Window() ? Window()->findChild<QAction*>(QString::number(id)) : nullptr;
}

void AppSession::Command(unsigned id) {
    if (CFrameWnd* frame = Frame()) frame->SendMessage(WM_COMMAND, id, 0);
}

void AppSession::SelectFiles(const std::vector<std::string>& paths) {
    ScriptedFileChooser* c = chooser;
    std::unique_ptr<ScriptedFileChooser> own;
    // The session has no chooser when the test brought its own. A temporary one then takes over
    // for this command and restores the other on return.
    if (!c) {
        own = std::make_unique<ScriptedFileChooser>();
        c = own.get();
    }
    // Goes to the end of the script, so answers still waiting there are used first.
    c->Choose(paths);
    Command(ID_FILE_SELECT);
}

QWidget* WidgetOf(const CWnd* wnd) { return qv::gui::WndPrivate::Widget(wnd); }

// ---- ScratchDir -------------------------------------------------------------------------------

ScratchDir::ScratchDir() {
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qv-gui-XXXXXX"));
    // The QTemporaryDir ends with this constructor and would take the folder with it; the
    // destructor removes the folder instead.
    dir.setAutoRemove(false);
    m_path = dir.path().toStdString();
}

ScratchDir::~ScratchDir() { QDir(QString::fromStdString(m_path)).removeRecursively(); }

std::string ScratchDir::File(const std::string& name, const std::string& content) const {
    const std::string path = m_path + "/" + name;
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the path is returned. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

}  // namespace qvtest
