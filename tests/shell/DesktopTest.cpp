// SPDX-License-Identifier: MIT
// The program among the others of the desktop: files from the command line and from drops, the
// current folder that follows the chosen files, a main window that keeps its size, and the names
// a screen reader speaks.
#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <climits>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/Inputs.h"
#include "cli/Options.h"
#include "platform/gui/CFrameWnd.h"
#include "commands/BatchCommands.h"
#include "platform/gui/CListView.h"
#include "platform/gui/DialogWidgets.h"
#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "tests/support/gui/DialogTestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

using qvtest::AppSession;
using qvtest::RunIdlePass;
using qvtest::ScratchDir;

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? RealPath(buffer) : std::string();
}

std::vector<std::string> Listed(const AppSession& app) {
    std::vector<std::string> items;
    for (int i = 0; i < app.List().GetItemCount(); ++i) items.push_back(app.List().GetItemText(i, 0).str());
    return items;
}

// Each test starts and ends in the folder the tests were started in.
class Desktop : public ::testing::Test {
protected:
    void SetUp() override { m_start = CurrentFolder(); }
    void TearDown() override { ASSERT_EQ(::chdir(m_start.c_str()), 0); }
    std::string m_start;
};

// Drops urls onto the file list as a file manager would (enter, then drop), with Shift held:
// the manager proposes a move, and offers a copy; true when the list took the drop.
bool Drop(const AppSession& app, const QList<QUrl>& urls, Qt::DropAction* taken = nullptr) {
    QWidget* target = app.ListWidget()->viewport();
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(10, 10);
    const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
    QDragEnterEvent enter(at.toPoint(), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(drop.proposedAction(), Qt::MoveAction);
    QApplication::sendEvent(target, &drop);
    QCoreApplication::sendPostedEvents();  // the drop is handled once the drag is over
    if (taken) *taken = drop.dropAction();
    return drop.isAccepted();
}

QString AccessibleName(QObject* object) {
    QAccessibleInterface* a = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
    return a ? a->text(QAccessible::Name) : QString();
}

// Every control inside object, as a screen reader sees it, that has no name (separators and
// the panes' plain layout aside), by role and class.
std::vector<std::string> Unnamed(QObject* object) {
    std::vector<std::string> unnamed;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* child = a->child(i);
            if (!child) continue;
            const QAccessible::Role role = child->role();
            if (role != QAccessible::Separator && child->text(QAccessible::Name).isEmpty())
                unnamed.push_back(std::to_string(role) + " " +
                                  (child->object() ? child->object()->metaObject()->className() : "?"));
            walk(child);
        }
    };
    if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object)) walk(a);
    return unnamed;
}

TEST_F(Desktop, FilesOnTheCommandLineAreListedAsIfChosen) {
    ScratchDir dir;
    dir.File("a.txt");
    dir.File("-b.txt");
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // Relative names are taken from the current folder; a missing name is listed too.
    AppSession app({"--no-splash", "a.txt", "./missing.qvn", "--", "-b.txt"});
    ASSERT_TRUE(app.Started());
    const std::string folder = CurrentFolder();
    EXPECT_EQ(Listed(app), (std::vector<std::string>{folder + "/a.txt", folder + "/missing.qvn", folder + "/-b.txt"}));
    EXPECT_TRUE(app.prompter->shown.empty());
}

TEST_F(Desktop, CommandLineNamesAreListedPlainlyWithTheirLinksAsWritten) {
    ScratchDir dir;
    ScratchDir elsewhere;
    ASSERT_EQ(::mkdir((dir.Path() + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), (dir.Path() + "/link").c_str()), 0);
    ASSERT_EQ(::chdir((dir.Path() + "/sub").c_str()), 0);
    const std::string d = CurrentFolder();
    const std::string root = d.substr(0, d.rfind('/'));  // dir, as the current folder names it
    const std::pair<std::string, std::string> cases[] = {
        {"../a.txt", root + "/a.txt"},
        {"./././b.txt", d + "/b.txt"},
        {".//c.txt/", d + "/c.txt"},
        {"../sub/../sub/d.txt", d + "/d.txt"},
        {"../link/e.txt", root + "/link/e.txt"},   // the link stays a link
        {"../link/../f.txt", root + "/f.txt"},     // not its target's folder
        {"/tmp/../dev/shm/x.txt", "/dev/shm/x.txt"},
        {"/../../g.txt", "/g.txt"},
    };
    std::vector<std::string> arguments = {"--no-splash"}, expected;
    for (const auto& [given, listed] : cases) {
        arguments.push_back(given);
        expected.push_back(listed);
    }
    AppSession app(arguments);
    ASSERT_TRUE(app.Started());
    EXPECT_EQ(Listed(app), expected);
}

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
}

// --encrypt, --decrypt and --wipe: the program starts with the files listed and the command's
// dialog open, as the menu opens it; what the dialog is answered with is done to the files.
TEST_F(Desktop, ACommandGivenOnTheCommandLineRunsAtOnceOverTheFiles) {
    ScratchDir dir;
    const std::string a = dir.File("a.txt", "alpha"), b = dir.File("b.txt", "beta");
    const auto password = [](CDialog& d) {
        qvtest::Type(d, IDC_PASSWORD, "secret");
        qvtest::Type(d, IDC_VERIFY, "secret");
        qvtest::Click(d, IDC_PASSWORD_OK);
    };
    const auto yes = [](CDialog& d) { qvtest::Click(d, IDC_WIPE_YES); };
    struct Step {
        const char* option;
        std::vector<std::string> files;
        UINT dialog;
        std::function<void(CDialog&)> answer;
        std::vector<std::string> exist, gone;
    };
    const Step steps[] = {
        {"--encrypt", {a, b}, IDD_PASSWORD, password, {a, b, a + ".qvn", b + ".qvn"}, {}},
        {"--wipe", {a, b}, IDD_WIPE_INFO, yes, {a + ".qvn", b + ".qvn"}, {a, b}},
        {"--decrypt", {a + ".qvn", b + ".qvn"}, IDD_PASSWORD, password, {a, b}, {}},
    };
    for (const Step& step : steps) {
        std::vector<std::string> arguments = {"--no-splash", step.option};
        arguments.insert(arguments.end(), step.files.begin(), step.files.end());
        AppSession app(arguments);
        ASSERT_TRUE(app.Started());
        UINT shown = 0;
        std::vector<std::string> listed;
        qvtest::WithDialogs({[&](CDialog& d) {
                                shown = d.GetTemplateId();
                                listed = Listed(app);
                                step.answer(d);
                            }},
                            [] { RunIdlePass(); });
        EXPECT_EQ(shown, step.dialog) << step.option;
        EXPECT_EQ(listed, step.files) << step.option;
        EXPECT_EQ(app.List().GetItemCount(), 0) << step.option << ": emptied by the command";
        for (const std::string& f : step.exist) EXPECT_EQ(::access(f.c_str(), F_OK), 0) << step.option << " " << f;
        for (const std::string& f : step.gone) EXPECT_NE(::access(f.c_str(), F_OK), 0) << step.option << " " << f;
    }
    EXPECT_EQ(Content(a), "alpha");
    EXPECT_EQ(Content(b), "beta");
}

TEST_F(Desktop, ACommandGivenOnTheCommandLineWithNothingListedDoesNotRun) {
    AppSession app({"--no-splash", "--wipe"});
    ASSERT_TRUE(app.Started());
    int open = 0;
    UINT shown = 0;
    qvtest::WithDialogs({[&](CDialog& d) { shown = d.GetTemplateId(); }}, [] { RunIdlePass(); }, &open);
    EXPECT_EQ(shown, 0u) << "the command is disabled while the list is empty";
    EXPECT_TRUE(app.Window()->isEnabled());
}

TEST_F(Desktop, TooManyNamesOnTheCommandLineGiveTheDialogsMessage) {
    std::vector<std::string> arguments = {"--no-splash"};
    for (int i = 0; i < 40; ++i) arguments.push_back("/tmp/" + std::string(80, 'x') + std::to_string(i));
    AppSession app(arguments);
    ASSERT_TRUE(app.Started());
    EXPECT_EQ(app.List().GetItemCount(), 0);
    ASSERT_EQ(app.prompter->shown.size(), 1u);
    EXPECT_NE(app.prompter->shown[0].text.find("3000"), std::string::npos);
}

TEST_F(Desktop, TheCurrentFolderFollowsTheFirstChosenFile) {
    ScratchDir one, two;
    AppSession app;
    app.SelectFiles({one.File("x.qvn"), two.File("y.qvn")});
    EXPECT_EQ(CurrentFolder(), RealPath(one.Path())) << "Select Files";
    app.chooser->Cancel();
    app.Command(ID_FILE_SELECT);
    EXPECT_EQ(CurrentFolder(), RealPath(one.Path())) << "a cancelled dialog changes nothing";
    ASSERT_TRUE(Drop(app, {QUrl::fromLocalFile(QString::fromStdString(two.File("z.txt")))}));
    EXPECT_EQ(CurrentFolder(), RealPath(two.Path())) << "a drop";
}

// A folder of every kind of entry: files sorted in byte order, a folder inside, links to a
// file and to a folder, a FIFO. Returns the files a walk takes, in walk order.
std::vector<std::string> FillFolder(const std::string& root) {
    const auto file = [](const std::string& path) { std::ofstream(path) << "x"; };
    file(root + "/b.txt");
    file(root + "/B.qvn");
    file(root + "/a.qvn");
    EXPECT_EQ(::mkdir((root + "/sub").c_str(), 0700), 0);
    file(root + "/sub/c.txt");
    EXPECT_EQ(::mkdir((root + "/sub/deeper").c_str(), 0700), 0);
    file(root + "/sub/deeper/d.qvn");
    file(root + "/z.txt");
    EXPECT_EQ(::symlink("b.txt", (root + "/link-to-file").c_str()), 0);
    EXPECT_EQ(::symlink("sub", (root + "/link-to-folder").c_str()), 0);
    EXPECT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    return {root + "/B.qvn", root + "/a.qvn", root + "/b.txt", root + "/sub/c.txt", root + "/sub/deeper/d.qvn",
            root + "/z.txt"};
}

std::vector<std::string> Taking(const std::vector<std::string>& files, bool qvn) {
    std::vector<std::string> taken;
    for (const std::string& f : files)
        if ((f.size() >= 4 && f.compare(f.size() - 4, 4, ".qvn") == 0) == qvn) taken.push_back(f);
    return taken;
}

TEST_F(Desktop, AFolderOnTheCommandLineListsTheFilesAWalkFindsAndTellsWhatItPassedOver) {
    ScratchDir dir;
    const std::vector<std::string> all = FillFolder(dir.Path());
    ASSERT_EQ(::symlink(dir.Path().c_str(), (dir.Path() + "/sub/up").c_str()), 0);
    std::vector<std::string> toDecrypt = Taking(all, true);
    toDecrypt.push_back(dir.Path() + "/z.txt");  // named by itself: listed, whatever its name
    struct Case {
        const char* option;  // the command to run, nullptr for none
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {nullptr, all},
        {"--wipe", all},
        {"--encrypt", Taking(all, false)},  // what a folder holds to encrypt, as qvn -r takes it
        {"--decrypt", toDecrypt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"--no-splash"};
        if (c.option) arguments.push_back(c.option);
        // The folder by a name to be written plainly, and a file of it once more: listed once.
        arguments.push_back(dir.Path() + "/sub/..");
        arguments.push_back(dir.Path() + "/z.txt");
        AppSession app(arguments);
        ASSERT_TRUE(app.Started());
        std::vector<std::string> listed = Listed(app);
        if (c.option) {
            // The command opens its dialog over the files: cancelled, they stay listed.
            qvtest::WithDialogs({[&](CDialog&) { listed = Listed(app); }}, [] { RunIdlePass(); });
        }
        const std::string name = c.option ? c.option : "no command";
        EXPECT_EQ(listed, c.listed) << name;
        ASSERT_EQ(app.prompter->shown.size(), 1u) << name;
        const std::string& told = app.prompter->shown[0].text;
        for (const char* passedOver : {"/link-to-file: a symbolic link", "/link-to-folder: a symbolic link",
                                       "/sub/up: a symbolic link", "/fifo: not a regular file"})
            EXPECT_NE(told.find(dir.Path() + passedOver), std::string::npos) << name << ": " << passedOver << "\n" << told;
    }
}

// The files that qvn's walk takes from root for command (qvn COMMAND -r ROOT).
std::vector<std::string> QvnTakes(const char* command, const std::string& root) {
    const qvn::ParseResult parsed = qvn::ParseArguments({command, "-r", root});
    EXPECT_EQ(parsed.action, qvn::ParseResult::Action::Run) << parsed.error;
    qvn::InputFeed feed(parsed.options, [](const std::string&, bool) {}, false);
    std::vector<std::string> taken;
    for (qvn::Input input; feed.Next(input);) taken.push_back(input.source);
    return taken;
}

// A folder holds for --encrypt and --decrypt what qvn -r takes from it: containers of either
// format are not encrypted again, and both formats are decrypted.
TEST_F(Desktop, AFolderGivesACommandTheFilesQvnTakesFromIt) {
    ScratchDir dir;
    for (const char* name : {"a.txt", "b.qvn", "c.age"}) dir.File(name);
    const std::string root = dir.Path();
    struct Case {
        const char* option;
        const char* command;
        std::vector<std::string> files;
    };
    for (const Case& c : {Case{"--encrypt", "encrypt", {root + "/a.txt"}},
                          Case{"--decrypt", "decrypt", {root + "/b.qvn", root + "/c.age"}}}) {
        AppSession app({"--no-splash", c.option, root});
        ASSERT_TRUE(app.Started());
        std::vector<std::string> listed;
        qvtest::WithDialogs({[&](CDialog&) { listed = Listed(app); }}, [] { RunIdlePass(); });
        EXPECT_EQ(listed, QvnTakes(c.command, root)) << c.option;
        EXPECT_EQ(listed, c.files) << c.option;
    }
}

TEST_F(Desktop, ALinkToAFolderOnTheCommandLineIsNotFollowed) {
    ScratchDir dir, target;
    const std::string file = target.File("inside.txt");
    const std::string link = dir.Path() + "/link";
    ASSERT_EQ(::symlink(target.Path().c_str(), link.c_str()), 0);
    AppSession app({"--no-splash", link, dir.File("a.txt")});
    EXPECT_EQ(Listed(app), std::vector<std::string>{dir.Path() + "/a.txt"});
    ASSERT_EQ(app.prompter->shown.size(), 1u);
    EXPECT_NE(app.prompter->shown[0].text.find(link + ": a symbolic link to a folder"), std::string::npos)
        << app.prompter->shown[0].text;
}

TEST_F(Desktop, AFolderTooLargeForTheListLeavesTheListAsItWasAndSaysSo) {
    ScratchDir dir;
    for (int i = 0; i < 100; ++i) dir.File("a-file-with-a-name-of-some-length-" + std::to_string(i));
    AppSession app;
    app.SelectFiles({dir.File("kept")});
    ASSERT_TRUE(Drop(app, {QUrl::fromLocalFile(QString::fromStdString(dir.Path()))}));
    EXPECT_EQ(Listed(app), std::vector<std::string>{dir.Path() + "/kept"});
    ASSERT_EQ(app.prompter->shown.size(), 1u);
    EXPECT_NE(app.prompter->shown[0].text.find("3000"), std::string::npos) << app.prompter->shown[0].text;
}

TEST_F(Desktop, ADropReplacesTheListWithItsFilesAndFoldersLeavingOutRemoteItemsWithOneMessage) {
    ScratchDir dir, folder;
    const std::string a = dir.File("a.txt"), b = dir.File("b.qvn");
    const std::vector<std::string> inFolder = FillFolder(folder.Path());
    AppSession app;
    app.SelectFiles({dir.File("old")});
    Qt::DropAction taken = Qt::IgnoreAction;
    ASSERT_TRUE(Drop(app, {QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(folder.Path())),
                           QUrl("https://example.org/c.txt"), QUrl::fromLocalFile(QString::fromStdString(b))},
                     &taken));
    EXPECT_EQ(taken, Qt::CopyAction) << "never a move: the file manager keeps its files";
    std::vector<std::string> expected = {a};
    expected.insert(expected.end(), inFolder.begin(), inFolder.end());
    expected.push_back(b);
    EXPECT_EQ(Listed(app), expected);
    ASSERT_EQ(app.prompter->shown.size(), 1u);
    const std::string& told = app.prompter->shown[0].text;
    EXPECT_NE(told.find("1 item that is not on this computer"), std::string::npos) << told;
    EXPECT_NE(told.find(folder.Path() + "/fifo: not a regular file"), std::string::npos) << told;

    // Nothing but an empty folder: the list stays, the message says why.
    ScratchDir empty;
    ASSERT_TRUE(Drop(app, {QUrl::fromLocalFile(QString::fromStdString(empty.Path()))}));
    EXPECT_EQ(Listed(app), expected);
    ASSERT_EQ(app.prompter->shown.size(), 2u);
    EXPECT_NE(app.prompter->shown[1].text.find(empty.Path() + ": no file in it"), std::string::npos)
        << app.prompter->shown[1].text;

    // Text that is no list of files is not taken.
    QMimeData text;
    text.setText("/etc/passwd");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app.ListWidget()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(Desktop, NoDropWhileTheMainWindowIsDisabled) {
    ScratchDir dir;
    AppSession app;
    app.SelectFiles({dir.File("in-work")});
    app.Frame()->EnableWindow(FALSE);  // as a running batch does
    EXPECT_FALSE(Drop(app, {QUrl::fromLocalFile(QString::fromStdString(dir.File("other")))}));
    EXPECT_EQ(Listed(app), std::vector<std::string>{dir.Path() + "/in-work"});
    app.Frame()->EnableWindow(TRUE);
}

TEST_F(Desktop, ALongPromptIsCutAndTheWindowKeepsItsWidth) {
    AppSession app;
    RunIdlePass();
    const QSize size = app.Window()->size();
    ASSERT_EQ(size, QSize(349, 460));
    // Resting the pointer on the Order button shows its long prompt.
    QWidget* order = app.ToolBar()->widgetForAction(app.Action(ID_HELP_ORDER));
    ASSERT_NE(order, nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), order->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(order, &enter);
    RunIdlePass();
    auto* pane = app.StatusBar()->findChild<QLabel*>(QStringLiteral("pane0"));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text().toStdString(), "Learn how to order the U.S. version of Quillvane");
    EXPECT_EQ(app.Window()->size(), size);
    EXPECT_LE(pane->geometry().right(), app.StatusBar()->width()) << "cut at the pane's edge";
    // The user's own size is kept too.
    app.Window()->resize(300, 400);
    RunIdlePass();
    EXPECT_EQ(app.Window()->width(), 300);
}

TEST_F(Desktop, ALongPathKeepsItsFileNameInSightInTheListAndTheProgressDialog) {
    ScratchDir dir;
    std::string folder = dir.Path();
    for (int i = 0; i < 4; ++i) {
        folder += "/a-folder-with-a-rather-long-name-" + std::to_string(i);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }
    const std::string path = folder + "/quarterly-report.txt";
    std::ofstream(path) << "x";
    AppSession app;
    app.SelectFiles({path});
    QTreeWidget* list = app.ListWidget();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(list->topLevelItem(0)->toolTip(0).toStdString(), path);
    ASSERT_LT(list->columnWidth(0), list->fontMetrics().horizontalAdvance(QString::fromStdString(path)))
        << "the path is longer than the column";

    // While the file is wiped, the progress dialog's label shows both ends of the path.
    QString shown, tip;
    qv::SetAfterFileHookForTesting([&](int) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* label = dynamic_cast<qv::gui::StaticText*>(qv::gui::WndPrivate::FindById(top, IDC_PROGRESS_FILE));
            if (!label || !top->isVisible()) continue;
            shown = label->DisplayText();
            label->repaint();  // the tool tip follows what is drawn
            tip = label->toolTip();
        }
    });
    qvtest::WithDialogs({[](CDialog& d) { qvtest::Click(d, IDC_WIPE_YES); }}, [&] { app.Command(ID_FILE_WIPE); });
    qv::SetAfterFileHookForTesting(nullptr);
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(dir.Path().substr(0, 4)))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("quarterly-report.txt"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(tip.toStdString(), path);
}

TEST_F(Desktop, LockKeyPanesShowNothingWhereNoXServerTellsTheKeys) {
    // The offscreen platform, like Wayland, has no X server to ask: no pane claims a key is on.
    const qv::gui::LockKeyState keys = qv::gui::PlatformLockKeySource().Read();
    EXPECT_FALSE(keys.caps || keys.num || keys.scroll);
    AppSession app;
    RunIdlePass();
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(app.StatusBar()->findChild<QLabel*>(QStringLiteral("pane%1").arg(i))->text().toStdString(), "") << i;
}

TEST_F(Desktop, TheListButtonsAndPanesHaveNamesAScreenReaderSpeaks) {
    qvtest::FakeLockKeys keys;
    keys.state = {true, false, false};
    AppSession app;
    RunIdlePass();
    EXPECT_EQ(AccessibleName(app.ListWidget()).toStdString(), "Selected Files");
    const std::vector<std::pair<unsigned, std::string>> buttons = {
        {ID_FILE_SELECT, "Select Files"}, {ID_FILE_DESELECT, "Deselect Files"}, {ID_FILE_ENCRYPT, "Encrypt"},
        {ID_FILE_DECRYPT, "Decrypt"},     {ID_FILE_WIPE, "Wipe"},                {ID_HELP_ORDER, "Order"},
        {ID_APP_ABOUT, "About"},
    };
    for (const auto& [id, name] : buttons)
        EXPECT_EQ(AccessibleName(app.ToolBar()->widgetForAction(app.Action(id))).toStdString(), name) << id;
    const auto pane = [&](int i) { return app.StatusBar()->findChild<QLabel*>(QStringLiteral("pane%1").arg(i)); };
    EXPECT_EQ(AccessibleName(pane(0)).toStdString(), "Ready");
    EXPECT_EQ(AccessibleName(pane(1)).toStdString(), "Caps Lock on");
    EXPECT_EQ(AccessibleName(pane(2)).toStdString(), "Num Lock off");
    EXPECT_EQ(AccessibleName(pane(3)).toStdString(), "Scroll Lock off");
    EXPECT_EQ(AccessibleName(pane(4)), pane(4)->text()) << "the time";

    // The bars are named as the View menu names them, and nothing inside them is unnamed,
    // down to the button that shows what a narrow toolbar has no room for.
    EXPECT_EQ(AccessibleName(app.ToolBar()).toStdString(), "Toolbar");
    EXPECT_EQ(AccessibleName(app.StatusBar()).toStdString(), "Status Bar");
    app.Window()->resize(120, 400);
    RunIdlePass();
    auto* more = app.ToolBar()->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
    ASSERT_NE(more, nullptr);
    EXPECT_TRUE(more->isVisible());
    EXPECT_EQ(AccessibleName(more).toStdString(), "More Buttons");
    EXPECT_EQ(Unnamed(app.ToolBar()), std::vector<std::string>{});
    EXPECT_EQ(Unnamed(app.StatusBar()), std::vector<std::string>{});
}

}  // namespace
