// SPDX-License-Identifier: MIT
// The stand-in's rules that the program relies on, with classes of the test's own: command
// routing view -> frame -> application, the enabled state from handlers and update handlers,
// disabled commands not carried out, the open-file dialog's result buffer, time formatting.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QWindow>
#include <clocale>
#include <ctime>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/gui/CWinApp.h"
#include "platform/gui/AppMain.h"
#include "platform/base/CTime.h"
#include "platform/gui/CFileDialog.h"
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/ResourceTable.h"
#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

// One log for the command handlers, the application's message hook and the widget filter. Because
// they all append to the same list, comparing it whole checks the order between them as well as
// the calls. It outlives a test, so the fixture clears it.
std::vector<std::string> g_calls;

// The constructor is protected: objects of this class are made through its runtime class, which
// the document template in TestApp::InitInstance is given. The view and the frame work the same
// way.
class TestDoc : public CDocument {
    DECLARE_DYNCREATE(TestDoc)
protected:
    TestDoc() = default;
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CView {
    DECLARE_DYNCREATE(TestView)
protected:
    TestView() = default;
    // The view, the frame and the application each have a handler for ID_FILE_ENCRYPT, and each
    // logs a different text, so the log shows which one the routing chose.
    void OnEncrypt() { g_calls.push_back("view encrypt"); }
    void OnDeselect() { g_calls.push_back("view deselect"); }
    // This command has a working handler too, so if "view deselect" ever appears in the log, the
    // disabled state was ignored.
    void OnUpdateDeselect(CCmdUI* ui) { ui->Enable(FALSE); }
    // ID_HELP_ORDER has this update handler but no command handler in these classes; the test
    // looks at the text and check mark it sets, not at whether the item is enabled.
    void OnUpdateOrder(CCmdUI* ui) {
        ui->SetText("&Changed");
        ui->SetCheck(1);
    }
    void OnEdit() { g_calls.push_back("view edit change"); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestView, CView)
BEGIN_MESSAGE_MAP(TestView, CView)
    ON_COMMAND(ID_FILE_ENCRYPT, OnEncrypt)
    ON_COMMAND(ID_FILE_DESELECT, OnDeselect)
    ON_UPDATE_COMMAND_UI(ID_FILE_DESELECT, OnUpdateDeselect)
    ON_UPDATE_COMMAND_UI(ID_HELP_ORDER, OnUpdateOrder)
    ON_EN_CHANGE(1001, OnEdit)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(TestFrame)
protected:
    TestFrame() = default;
    void OnDecrypt() { g_calls.push_back("frame decrypt"); }
    void OnEncrypt() { g_calls.push_back("frame encrypt"); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
    ON_COMMAND(ID_FILE_DECRYPT, OnDecrypt)
    ON_COMMAND(ID_FILE_ENCRYPT, OnEncrypt)
END_MESSAGE_MAP()

class TestApp : public CWinApp {
public:
    TestApp() : CWinApp("Test") {}
    // The template ties document, frame and view together and must be added before the shell
    // command is processed, since that step needs it to open the first window. SetUp then expects
    // the frame in m_pMainWnd.
    BOOL InitInstance() override {
        AddDocTemplate(new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestFrame),
                                              RUNTIME_CLASS(TestView)));
        CCommandLineInfo info;
        return ProcessShellCommand(info);
    }
    // Records the queued input it is shown (key and mouse-button presses and releases).
    BOOL PreTranslateMessage(MSG* pMsg) override {
        switch (pMsg->message) {
        case WM_KEYDOWN: case WM_KEYUP: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
            g_calls.push_back("pre " + std::to_string(pMsg->message));
            preTargets.push_back(pMsg->hwnd);
            break;
        default: break;
        }
        // The base class's answer is passed on. Returning TRUE here would mark the message as
        // dealt with, and the target would not get the input that the order test waits for.
        return CWinApp::PreTranslateMessage(pMsg);
    }
    // Grows in step with the "pre" entries of g_calls: one window handle for each recorded
    // message.
    std::vector<HWND> preTargets;
    void OnWipe() { g_calls.push_back("app wipe"); }
    void OnEncrypt() { g_calls.push_back("app encrypt"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(ID_FILE_WIPE, OnWipe)
    ON_COMMAND(ID_FILE_ENCRYPT, OnEncrypt)
END_MESSAGE_MAP()

class Routing : public ::testing::Test {
protected:
    // The log is emptied before the start, so it holds only what this test's application causes. A
    // failed assertion here keeps the test body from running with a null frame.
    void SetUp() override {
        g_calls.clear();
        ASSERT_TRUE(qv::gui::StartApplication(app, {}));
        frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        window = qobject_cast<QMainWindow*>(qvtest::WidgetOf(frame));
    }
    void TearDown() override { qv::gui::EndApplication(app); }
    // The menu's actions carry the decimal command id as their object name; the result is null if
    // the window has no action for that id.
    QAction* Action(unsigned id) { return window->findChild<QAction*>(QString::number(id)); }

    // Declared before the application, so it is in place before app is constructed and is
    // destroyed after it.
    qvtest::ScriptedPrompter prompter;
    TestApp app;
    CFrameWnd* frame = nullptr;
    QMainWindow* window = nullptr;
};

// ID_FILE_ENCRYPT would fit all three classes, yet only the view's entry may appear: the search
// stops at the first handler. The other two commands pass the classes that lack them.
TEST_F(Routing, ViewFirstThenFrameThenApplication) {
    frame->SendMessage(WM_COMMAND, ID_FILE_ENCRYPT, 0);
    frame->SendMessage(WM_COMMAND, ID_FILE_DECRYPT, 0);
    frame->SendMessage(WM_COMMAND, ID_FILE_WIPE, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"view encrypt", "frame decrypt", "app wipe"}));
}

// Records the input events that reach a widget.
class InputLog final : public QObject {
public:
    explicit InputLog(QWidget* target) { target->installEventFilter(this); }
    // Returning false lets the event go on to the widget; the filter only listens.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease || e->type() == QEvent::MouseButtonPress ||
            e->type() == QEvent::MouseButtonRelease)
            g_calls.push_back("target " + std::to_string(static_cast<int>(e->type())));
        return false;
    }
};

TEST_F(Routing, TheApplicationSeesEveryQueuedPressAndReleaseBeforeItsTarget) {
    QWidget* view = window->centralWidget();
    ASSERT_NE(view, nullptr);
    // Keys go to the widget that has the focus, so the view must be able to take it and must hold
    // it before the first key press.
    view->setFocusPolicy(Qt::StrongFocus);
    window->activateWindow();
    view->setFocus();
    InputLog log(view);
    // The input is given to the window, not to the view, so Qt picks the target itself: by focus
    // for keys, by position for the mouse. That is why the point is converted to window
    // coordinates.
    QWindow* handle = window->windowHandle();
    const QPoint inView = view->mapTo(window, QPoint(10, 10));
    QTest::keyPress(handle, Qt::Key_A);
    QTest::keyRelease(handle, Qt::Key_A);
    QTest::mousePress(handle, Qt::LeftButton, {}, inView);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, inView);
    const auto target = [](QEvent::Type t) { return "target " + std::to_string(static_cast<int>(t)); };
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "pre " + std::to_string(WM_KEYDOWN), target(QEvent::KeyPress),
                           "pre " + std::to_string(WM_KEYUP), target(QEvent::KeyRelease),
                           "pre " + std::to_string(WM_LBUTTONDOWN), target(QEvent::MouseButtonPress),
                           "pre " + std::to_string(WM_LBUTTONUP), target(QEvent::MouseButtonRelease)}));
    // Each message names the program's window it is for: the view.
    const HWND viewHandle = qv::gui::WndPrivate::Handle(view);
    EXPECT_EQ(app.preTargets, std::vector<HWND>(4, viewHandle));
}

TEST_F(Routing, EnabledStateFollowsHandlersAndUpdateHandlers) {
    // The actions are brought up to date in the idle pass, so it has to run before their state is
    // read.
    qvtest::RunIdlePass();
    EXPECT_TRUE(Action(ID_FILE_ENCRYPT)->isEnabled());   // handler, no update handler
    EXPECT_TRUE(Action(ID_FILE_DECRYPT)->isEnabled());
    EXPECT_TRUE(Action(ID_FILE_WIPE)->isEnabled());
    EXPECT_TRUE(Action(ID_APP_EXIT)->isEnabled());       // the framework's
    EXPECT_FALSE(Action(ID_FILE_SELECT)->isEnabled());   // no handler anywhere
    EXPECT_FALSE(Action(ID_FILE_DESELECT)->isEnabled()); // its update handler says so
    EXPECT_FALSE(Action(ID_APP_ABOUT)->isEnabled());
    EXPECT_EQ(Action(ID_HELP_ORDER)->text().toStdString(), "&Changed");
    EXPECT_TRUE(Action(ID_HELP_ORDER)->isChecked());
}

TEST_F(Routing, ADisabledCommandIsNotCarriedOut) {
    // Two different reasons to refuse: the first command has a handler but its update handler
    // disables it, the second has no handler at all. The test runs no idle pass itself, so it does
    // not lean on the menu having been refreshed.
    frame->SendMessage(WM_COMMAND, ID_FILE_DESELECT, 0);
    frame->SendMessage(WM_COMMAND, ID_FILE_SELECT, 0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Routing, ControlNotificationsReachTheirEntries) {
    // The same id with two codes: 1001 has an entry for EN_CHANGE only, so as a plain command it
    // is reported as not handled.
    EXPECT_FALSE(frame->OnCmdMsg(1001, CN_COMMAND, nullptr));
    EXPECT_TRUE(frame->OnCmdMsg(1001, static_cast<int>(EN_CHANGE), nullptr));
    EXPECT_EQ(g_calls, std::vector<std::string>{"view edit change"});
}

// The name buffer as the Windows framework fills it.
class BufferChooser final : public qv::gui::FileChooser {
public:
    std::vector<std::string> result;
    // Stands for a user who accepts the dialog with the paths in result, whatever was requested.
    bool Choose(const qv::gui::FileChooserRequest&, std::vector<std::string>& paths) override {
        paths = result;
        return true;
    }
};

std::vector<std::string> Walk(CFileDialog& dialog) {
    std::vector<std::string> out;
    // GetNextPathName moves pos forward itself and makes it null after the last name, so the loop
    // has no step of its own.
    for (POSITION pos = dialog.GetStartPosition(); pos;) out.push_back(dialog.GetNextPathName(pos).str());
    return out;
}

TEST(FileDialog, ResultBufferAndItsWalk) {
    BufferChooser chooser;
    qv::gui::FileChooser* previous = qv::gui::SetFileChooser(&chooser);
    qvtest::ScriptedPrompter prompter;
    struct Case {
        std::vector<std::string> chosen;
        std::string buffer;  // what the name buffer holds afterwards (up to the final NUL)
    };
    // The lengths are given because the texts contain NULs, at which a plain string literal would
    // end. One file is stored as its full path; several are stored as the folder, then each name,
    // each ended by a NUL. For /d/a and /d/b that is "/d", "a", "b": 3 + 2 + 2 = 7 bytes, and the
    // closing NUL is checked separately at index 7. Files from different folders share "/" as
    // their folder.
    const std::vector<Case> cases = {
        {{"/d/one.txt"}, std::string("/d/one.txt\0", 11)},
        {{"/d/a", "/d/b"}, std::string("/d\0a\0b\0", 7)},
        {{"/a", "/b"}, std::string("/\0a\0b\0", 6)},
        {{"/x/a", "/y/b"}, std::string("/\0x/a\0y/b\0", 10)},  // different folders
    };
    for (const Case& c : cases) {
        char buffer[64] = "*.qvn";
        CFileDialog dialog(TRUE, "*.*", nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR,
                           "All (*.*)|*.*||");
        // The dialog writes into the caller's buffer, so the buffer is declared first and outlives
        // the dialog and the walk over its result.
        dialog.m_ofn.lpstrFile = buffer;
        dialog.m_ofn.nMaxFile = sizeof buffer;
        chooser.result = c.chosen;
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(std::string(buffer, c.buffer.size()), c.buffer);
        EXPECT_EQ(buffer[c.buffer.size()], '\0');
        EXPECT_EQ(Walk(dialog), c.chosen);
    }
    // Exactly the buffer's size fits; one byte more does not.
    char small[8];
    CFileDialog fits(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR);
    fits.m_ofn.lpstrFile = small;
    fits.m_ofn.nMaxFile = sizeof small;
    chooser.result = {"/abcde"};  // 6 + 2 NULs = 8
    EXPECT_EQ(fits.DoModal(), IDOK);
    // 7 characters and 2 NULs make 9 bytes for a buffer of 8: the dialog reports a cancel, and the
    // single prompt counted below belongs to this failure, as the choices that fit show none.
    chooser.result = {"/abcdef"};
    EXPECT_EQ(fits.DoModal(), IDCANCEL);
    EXPECT_EQ(prompter.shown.size(), 1u);
    qv::gui::SetFileChooser(previous);
}

TEST(FileDialog, QtsDialogShowsTheTemplatesFiltersAndAllFilesMatchesEveryFile) {
    qv::gui::FileChooser* previous = qv::gui::SetFileChooser(nullptr);  // Qt's own dialog
    QStringList shown, qvnPatterns, allPatterns;
    QString folder;
    // DoModal blocks, so the inspection is queued beforehand and runs inside the dialog's own
    // event loop. It fills the locals by reference, and they are compared once DoModal has
    // returned.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        folder = dialog->directory().absolutePath();
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        // If Qt's inner widgets are not found, the lists stay empty and the comparisons below
        // fail, while the dialog is still closed.
        if (types && model) {
            for (int i = 0; i < types->count(); ++i) shown << types->itemText(i);
            qvnPatterns = model->nameFilters();
            types->setCurrentIndex(1);  // as the user picks it
            // Changing the index in code does not emit activated, which Qt keeps for a user's
            // choice, so the signal that makes the dialog apply the filter is sent by hand.
            emit types->activated(1);
            allPatterns = model->nameFilters();
        }
        // Without this the modal loop would not end and DoModal would not return.
        dialog->reject();
    });
    char buffer[64] = "*.qvn";
    CFileDialog dialog(TRUE, "*.*", nullptr, OFN_ALLOWMULTISELECT | OFN_NOCHANGEDIR,
                       "Quillvane Files (*.qvn)|*.qvn|All Files (*.*)|*.*||");
    dialog.m_ofn.lpstrFile = buffer;
    dialog.m_ofn.nMaxFile = sizeof buffer;
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, QStringList({"Quillvane Files (*.qvn)", "All Files (*.*)"}));
    EXPECT_EQ(qvnPatterns, QStringList({"*.qvn"}));
    // Qt would take "*.*" literally and demand a dot in the name, so the pattern has to reach the
    // model as "*".
    EXPECT_EQ(allPatterns, QStringList({"*"})) << "a name without a dot matches too";
    EXPECT_EQ(folder, QDir::currentPath()) << "it opens in the current folder";
    qv::gui::SetFileChooser(previous);
}

// The platform knows the program's resources only through the table handed to it.
TEST(Resources, TheApplicationTakesItsNameFromTheTableHandedOverAtStart) {
    // Only the title lookup is filled in, and it answers null for any other id. The null entries
    // must count as "nothing there", which the dialog template and icon lookups below check.
    const qv::gui::ResourceTable table = {
        [](unsigned id) -> const char* { return id == AFX_IDS_APP_TITLE ? "Other Title" : nullptr; },
        nullptr, nullptr, nullptr, nullptr, nullptr};
    // Takes the program's table out and keeps it, so that it can be put back for the tests that
    // follow.
    const qv::gui::ResourceTable* program = qv::gui::SetResourceTable(nullptr);
    {
        CWinApp app;  // made before any table, as the program's global application object is
        EXPECT_STREQ(app.m_pszAppName, "");
        qv::gui::SetResourceTable(&table);
        EXPECT_EQ(qv::gui::FindDialogTemplate(IDD_ABOUTBOX), nullptr);
        EXPECT_TRUE(qv::gui::FindIconPaths(IDR_MAINFRAME).empty());
        ASSERT_TRUE(qv::gui::StartApplication(app, {}));
        EXPECT_STREQ(app.m_pszAppName, "Other Title");
        qv::gui::EndApplication(app);
    }
    qv::gui::SetResourceTable(program);
}

TEST(Time, FormatsInTheCLocale) {
    // A locale whose own %X is 12-hour ("02:13:20 PM"): tools/test.sh generates it.
    if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr)
        GTEST_SKIP() << "the en_US.UTF-8 locale is not installed (tools/test.sh generates it)";
    // The expected text is built from the same moment in the same local time zone, so the
    // comparison does not depend on where the test runs.
    const CTime t(static_cast<std::time_t>(1700000000));
    std::tm local{};
    const std::time_t at = 1700000000;
    localtime_r(&at, &local);
    char own[64] = {};
    std::strftime(own, sizeof own, "%X", &local);
    // If the locale's own %X already looked like %H:%M:%S, the check below would pass without
    // proving anything.
    ASSERT_NE(std::string(own), t.Format("%H:%M:%S").str()) << "the locale's %X is 24-hour already";
    // Whatever the user's locale, %X stays 24-hour.
    EXPECT_EQ(t.Format("%X").str(), t.Format("%H:%M:%S").str());
    EXPECT_EQ(t.Format("").str(), "");
    // The locale belongs to the whole process, so it is set back for the tests that run later.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
