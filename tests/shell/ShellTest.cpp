// SPDX-License-Identifier: MIT
// The program as a whole: start-up, the main frame with its menu, toolbar and status bar, and
// the file list with Select Files and Deselect Files.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QHeaderView>
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "platform/gui/CWinApp.h"
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/CStatusBar.h"
#include "platform/gui/CListView.h"
#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "resources/Resources.h"
#include "shell/MainFrm.h"
#include "tests/support/gui/GuiTestSupport.h"

namespace {

using qvtest::AppSession;
using qvtest::RunIdlePass;

// Drives the program mostly in-process: a test builds an AppSession, sends it commands, triggered
// actions or synthetic Qt events, and reads the result back from the Qt widgets and from the
// framework objects behind them. Three start-up tests launch the built program as a child process
// instead and judge it by exit code and output. Enabled states, check marks and lock-key panes are
// refreshed by the idle-time update, so a test calls RunIdlePass between a change and the check of
// what it shows. The settings file outlives a session, so tests that depend on its content remove
// it before they start one.
std::string Text(const QString& s) { return s.toStdString(); }

// Looks the label up by its object name, "pane0" to "pane4". An index without a label gives null,
// and the callers use the result without checking it.
QLabel* Pane(const AppSession& app, int index) {
    return app.StatusBar()->findChild<QLabel*>(QStringLiteral("pane%1").arg(index));
}

// The width of a line of text in the status bar's font, in whole pixels.
int TextWidth(const AppSession& app, const QString& text) {
    // The advance can be fractional. Rounding up, say 47.2 to 48, keeps the last glyph inside the
    // width, where truncation would lose part of a pixel.
    return static_cast<int>(std::ceil(QFontMetricsF(app.StatusBar()->font()).horizontalAdvance(text)));
}

// Gives null when the session has no frame or when the frame is not a CMainFrame.
CMainFrame* MainFrame(const AppSession& app) { return dynamic_cast<CMainFrame*>(app.Frame()); }

TEST(Startup, ShowsTheFrameWithItsBarsAnEmptyListAndTheCaption) {
    // Has to come before the removal below: the generic config location follows XDG_CONFIG_HOME,
    // and without that variable the path would lead to the real settings of whoever runs the
    // tests.
    ASSERT_TRUE(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) << "the tests must not touch the user's settings";
    const QString settings =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quillvane/Quillvane.conf";
    // Cleared before the session starts, so that the check for the file at the end of the test
    // speaks about this start and not about leftovers of an earlier test.
    QFile::remove(settings);
    AppSession app;
    ASSERT_TRUE(app.Started());
    QMainWindow* window = app.Window();
    ASSERT_NE(window, nullptr);
    // The framework's global main window and the session's frame must be the same object, not
    // merely two windows of one kind.
    EXPECT_EQ(AfxGetMainWnd(), app.Frame());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->windowIcon().isNull());
    // The program's caption replaces the framework's "Untitled - Quillvane".
    EXPECT_EQ(Text(window->windowTitle()), "Quillvane");
    EXPECT_EQ(app.Frame()->GetActiveView()->GetDocument()->GetTitle().str(), "Untitled");
    // This changes the caption for the rest of the test, which is why the program's own caption is
    // checked above it.
    app.Frame()->OnUpdateFrameTitle(TRUE);  // the framework's caption for the new document
    EXPECT_EQ(Text(window->windowTitle()), "Untitled - Quillvane");
    EXPECT_EQ(window->menuBar()->actions().size(), 4);
    ASSERT_NE(app.ToolBar(), nullptr);
    EXPECT_TRUE(app.ToolBar()->isVisible());
    EXPECT_EQ(window->toolBarArea(app.ToolBar()), Qt::TopToolBarArea);
    ASSERT_NE(app.StatusBar(), nullptr);
    EXPECT_TRUE(app.StatusBar()->isVisible());
    EXPECT_EQ(MainFrame(app)->StatusBar().GetCount(), 5);
    ASSERT_NE(app.ListWidget(), nullptr);
    EXPECT_TRUE(app.ListWidget()->isVisible());
    EXPECT_EQ(app.List().GetItemCount(), 0);
    RunIdlePass();
    EXPECT_EQ(Text(Pane(app, 0)->text()), "Ready");
    // The application's name and its profile: the settings of "Quillvane"/"Quillvane", read
    // when a dialog needs them; starting writes none.
    EXPECT_STREQ(app.App().m_pszAppName, "Quillvane");
    EXPECT_STREQ(app.App().m_pszRegistryKey, "Quillvane");
    EXPECT_FALSE(QFile::exists(settings));
}

TEST(Startup, WithoutADisplayTheProgramSaysWhatToDo) {
    struct Case {
        const char* display;  // nullptr: not set
        // A fragment looked for in the standard error output. When a display is set, the message
        // must name it.
        const char* says;
    };
    const Case cases[] = {
        {nullptr, "no display"},
        {":4711", "the display :4711 cannot be used"},  // set, but no server behind it
    };
    for (const Case& c : cases) {
        QProcess process;
        // The child inherits the environment of the test run, which may itself name a display or a
        // Qt platform. All three variables go, or the program could start normally and never reach
        // the message under test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        if (c.display) env.insert("DISPLAY", c.display);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QV_PROGRAM), {});
        // Also false when the program could not be started at all. The assertion then ends the
        // test, since exit code and output would mean nothing.
        ASSERT_TRUE(process.waitForFinished(30000));
        // Checked along with the exit code, because QProcess gives a meaningful code only after a
        // normal exit.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no crash";
        EXPECT_EQ(process.exitCode(), 2);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(err.contains(c.says)) << Text(err);
        EXPECT_TRUE(err.contains("xvfb-run")) << Text(err);
        EXPECT_TRUE(err.contains("qvn")) << Text(err);
    }
}

TEST(Startup, HelpAndVersionNeedNoDisplay) {
    for (const char* option : {"--help", "--version"}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With no display and no platform named, exit code 0 shows that these options are answered
        // without opening a window.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QV_PROGRAM), {QString::fromUtf8(option)});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << option;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // Making one side a std::string compares the characters. Two plain char pointers would be
        // compared by address.
        EXPECT_TRUE(out.startsWith(option == std::string("--help") ? "quillvane - " : "quillvane (Quillvane) "))
            << Text(out);
        if (option == std::string("--help")) {
            for (const char* named : {"--encrypt", "--decrypt", "--wipe", "--no-splash"})
                EXPECT_TRUE(out.contains(QLatin1String(named))) << named;
        }
    }
}

TEST(Startup, TwoCommandsToRunAtOnceAreRefusedBeforeADisplayIsNeeded) {
    // The second case mixes the order and the spelling: a file name comes first, and one command
    // has a single dash. Both cases must still be recognised as two commands.
    const QStringList cases[] = {
        {"--encrypt", "--wipe", "a.txt"},
        {"a.txt", "--decrypt", "-encrypt"},
    };
    for (const QStringList& arguments : cases) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QV_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        // A missing display gives 2 as well, so the code alone does not tell which refusal
        // happened. The text checks below do that.
        EXPECT_EQ(process.exitCode(), 2) << Text(arguments.join(' '));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(err.startsWith("quillvane: ")) << Text(err);
        EXPECT_TRUE(err.contains("cannot be given together")) << Text(err);
        // The display variables are removed here too, so a program that looked for a display first
        // would complain about that. The absence of the word proves the order of the two checks.
        EXPECT_FALSE(err.contains("display")) << Text(err);
    }
}

TEST(Frame, StartsCentredAt349By460) {
    AppSession app;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect g = app.Window()->geometry();
    EXPECT_EQ(g.width(), 349);
    EXPECT_EQ(g.height(), 460);
    // The window's position is half the screen less half the window, in whole pixels: 349 / 2
    // gives 174 and 460 / 2 gives 230.
    EXPECT_EQ(app.Window()->x(), screen.width() / 2 - 174);
    EXPECT_EQ(app.Window()->y(), screen.height() / 2 - 230);
    // The same rule with its numbers worked out: 1024 / 2 - 174 = 338 and 768 / 2 - 230 = 154. On
    // a screen of another size the general form above is the whole check.
    if (screen.size() == QSize(1024, 768)) {
        EXPECT_EQ(app.Window()->x(), 338);
        EXPECT_EQ(app.Window()->y(), 154);
    }
}

TEST(Frame, MenuHasTheItemsIdsAndSeparators) {
    AppSession app;
    // One expected menu entry. The text includes the & that marks the mnemonic, so a moved
    // shortcut letter fails the test as well.
    struct Item {
        std::string text;
        unsigned id;  // 0: separator
    };
    const std::vector<std::pair<std::string, std::vector<Item>>> expected = {
        {"&File", {{"&Decrypt", ID_FILE_DECRYPT}, {"&Encrypt", ID_FILE_ENCRYPT}, {"&Wipe", ID_FILE_WIPE}, {"", 0},
                   {"&Select Files", ID_FILE_SELECT}, {"&Deselect Files", ID_FILE_DESELECT}, {"", 0}, {"E&xit", ID_APP_EXIT}}},
        {"&View", {{"&Toolbar", ID_VIEW_TOOLBAR}, {"&Status Bar", ID_VIEW_STATUS_BAR}}},
        {"&Options", {{".&qvn (compatible)", ID_OPTIONS_FORMAT_QVN}, {"&age (strong)", ID_OPTIONS_FORMAT_AGE}}},
        {"&Help", {{"&Order", ID_HELP_ORDER}, {"&About", ID_APP_ABOUT}}},
    };
    const QList<QAction*> menus = app.Window()->menuBar()->actions();
    // The sizes are asserted before the loops because the expected table supplies the indexes into
    // the actual lists. A missing menu or item would otherwise be read past the end.
    ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t m = 0; m < expected.size(); ++m) {
        QMenu* menu = menus[static_cast<qsizetype>(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Text(menu->title()), expected[m].first);
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].second.size())) << expected[m].first;
        for (std::size_t i = 0; i < expected[m].second.size(); ++i) {
            const Item& want = expected[m].second[i];
            QAction* got = items[static_cast<qsizetype>(i)];
            if (want.id == 0) {
                EXPECT_TRUE(got->isSeparator()) << expected[m].first << " " << i;
                continue;
            }
            EXPECT_EQ(Text(got->text()), want.text);
            // An action carries its command id as a decimal object name. A name that is no number
            // converts to 0 and so cannot match, since entries with id 0 have been handled above
            // as separators.
            EXPECT_EQ(got->objectName().toUInt(), want.id);
        }
    }
}

TEST(Frame, ToolbarButtonsShareTheMenuActionsWithImagesAndTips) {
    AppSession app;
    QToolBar* toolbar = app.ToolBar();
    ASSERT_NE(toolbar, nullptr);
    // The toolbar from left to right, with id 0 for a separator. The tips are texts of their own
    // and differ from the menu texts, for example "Deselect" against "&Deselect Files".
    const std::vector<std::pair<unsigned, std::string>> expected = {
        {ID_FILE_SELECT, "Select Files"}, {ID_FILE_DESELECT, "Deselect"}, {0, ""},
        {ID_FILE_ENCRYPT, "Encrypt"}, {ID_FILE_DECRYPT, "Decrypt"}, {ID_FILE_WIPE, "Wipe"}, {0, ""},
        {ID_HELP_ORDER, "U.S. Version"}, {ID_APP_ABOUT, "About"},
    };
    const QList<QAction*> actions = toolbar->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    QPixmap strip(QString::fromUtf8(qv::res::FindBitmapPath(IDR_MAINFRAME)));
    // Seven pictures of 38 by 38 side by side make 7 * 38 = 266. An image that failed to load has
    // size 0 by 0 and stops the test here, before any pictures are cut from it.
    ASSERT_EQ(strip.size(), QSize(266, 38));
    // The larger strip lies beside the normal one under Qt's @2x naming, with pictures of 76 by
    // 76: 7 * 76 = 532.
    QPixmap strip2x(QString::fromUtf8(qv::res::FindBitmapPath(IDR_MAINFRAME)).replace(".png", "@2x.png"));
    ASSERT_EQ(strip2x.size(), QSize(532, 76));
    // Counts pictures, not toolbar entries, because separators have none in the strip. Encrypt is
    // entry 3 but picture 2, so its picture begins at x = 2 * 38 = 76.
    int image = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QAction* a = actions[static_cast<qsizetype>(i)];
        if (expected[i].first == 0) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_EQ(a->objectName().toUInt(), expected[i].first);
        // Compares pointers. With one shared action, a change of its enabled state reaches the
        // menu item and the button together.
        EXPECT_EQ(a, app.Action(expected[i].first)) << "one action for menu item and button";
        EXPECT_EQ(Text(a->toolTip()), expected[i].second);
        // Both sides are brought to the same pixel format, since images that look alike can
        // compare unequal when their formats differ.
        const QImage got = a->icon().pixmap(QSize(38, 38), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage want = strip.copy(image * 38, 0, 38, 38).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(got, want) << "image " << image;
        // At a scale factor of 2 the button shows the picture drawn at twice the size.
        const QImage sharp = a->icon().pixmap(QSize(38, 38), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage want2x = strip2x.copy(image * 76, 0, 76, 76).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(sharp, want2x) << "image " << image << " at 2x";
        ++image;
    }
    // Nine entries less two separators. This confirms that every picture of the strip was compared
    // with a button.
    EXPECT_EQ(image, 7);
    EXPECT_EQ(toolbar->iconSize(), QSize(38, 38));
    EXPECT_EQ(app.Window()->toolBarArea(toolbar), Qt::TopToolBarArea);
    EXPECT_TRUE(toolbar->isMovable());
    EXPECT_TRUE(toolbar->isFloatable());
    EXPECT_EQ(toolbar->allowedAreas(), Qt::AllToolBarAreas);
}

TEST(Commands, EnabledOnlyWhileTheListHoldsFiles) {
    // One command and the enabled state expected of it in the two situations, an empty list and a
    // list with files.
    struct Case {
        unsigned id;
        bool emptyList, withFiles;  // enabled?
    };
    const Case cases[] = {
        {ID_FILE_SELECT, true, true},   {ID_FILE_DESELECT, false, true}, {ID_FILE_ENCRYPT, false, true},
        {ID_FILE_DECRYPT, false, true}, {ID_FILE_WIPE, false, true},     {ID_HELP_ORDER, true, true},
        {ID_APP_ABOUT, true, true},     {ID_APP_EXIT, true, true},       {ID_VIEW_TOOLBAR, true, true},
        {ID_VIEW_STATUS_BAR, true, true},
    };
    AppSession app;
    qvtest::ScratchDir dir;
    // As the menu items and toolbar buttons show them after the idle-time update.
    auto expectStates = [&](bool withFiles) {
        RunIdlePass();
        for (const Case& c : cases) {
            ASSERT_NE(app.Action(c.id), nullptr) << c.id;
            EXPECT_EQ(app.Action(c.id)->isEnabled(), withFiles ? c.withFiles : c.emptyList)
                << c.id << (withFiles ? " with files" : " with an empty list");
        }
    };
    expectStates(false);
    app.SelectFiles({dir.File("a.txt")});
    expectStates(true);
    // The list is empty as soon as the command returns, but the actions follow at the next idle
    // pass, which expectStates runs before it looks.
    app.Command(ID_FILE_DESELECT);
    EXPECT_EQ(app.List().GetItemCount(), 0);
    expectStates(false);
}

TEST(FileList, HasOneColumnSelectedFiles) {
    AppSession app;
    QTreeWidget* list = app.ListWidget();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->columnCount(), 1);
    EXPECT_EQ(Text(list->headerItem()->text(0)), "Selected Files");
    EXPECT_EQ(list->header()->sectionSize(0), 337);
    EXPECT_FALSE(list->isHeaderHidden());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(app.List().GetItemCount(), 0);
}

TEST(FileList, SelectFilesAsksForExistingQvnFilesFirst) {
    AppSession app;
    // The answer is set before the command, because the command asks the chooser while it runs. A
    // cancelled request is still recorded, which lets the test inspect what was asked for without
    // choosing a file.
    app.chooser->Cancel();
    app.Command(ID_FILE_SELECT);
    // Guards the access to the first request below, and shows that one command asks once.
    ASSERT_EQ(app.chooser->requests.size(), 1u);
    const auto& r = app.chooser->requests[0];
    EXPECT_TRUE(r.open);
    EXPECT_TRUE(r.multiple);
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_TRUE(r.pathMustExist);
    EXPECT_EQ(r.initialName, "*.qvn");
    EXPECT_EQ(r.title, "");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0], std::make_pair(std::string("Quillvane Files (*.qvn;*.age)"), std::string("*.qvn;*.age")));
    EXPECT_EQ(r.filters[1], std::make_pair(std::string("All Files (*.*)"), std::string("*.*")));
    EXPECT_EQ(r.selectedFilter, 0);
}

TEST(FileList, SelectFilesFillsAndReplacesTheList) {
    AppSession app;
    qvtest::ScratchDir dir;
    // The space in "b b.doc" matters: a selection split at spaces would give the list too many
    // rows and the wrong texts.
    const std::string a = dir.File("a.txt"), b = dir.File("b b.doc"), c = dir.File("c.qvn");

    app.SelectFiles({a});
    ASSERT_EQ(app.List().GetItemCount(), 1);
    EXPECT_EQ(app.List().GetItemText(0, 0).str(), a);

    // The order c, a, b is neither alphabetical nor the order of creation, so a list that sorts
    // its rows fails here. The count of 3 also shows that the earlier entry was replaced: adding
    // to it would give 4.
    app.SelectFiles({c, a, b});  // the dialog's order is kept
    ASSERT_EQ(app.List().GetItemCount(), 3);
    EXPECT_EQ(app.List().GetItemText(0, 0).str(), c);
    EXPECT_EQ(app.List().GetItemText(1, 0).str(), a);
    EXPECT_EQ(app.List().GetItemText(2, 0).str(), b);

    app.chooser->Cancel();
    app.Command(ID_FILE_SELECT);
    EXPECT_EQ(app.List().GetItemCount(), 3) << "a cancelled dialog leaves the list";

    app.SelectFiles({b});
    ASSERT_EQ(app.List().GetItemCount(), 1);
    EXPECT_EQ(app.List().GetItemText(0, 0).str(), b);
    // None of the steps above, the cancelled one included, may have shown a message.
    EXPECT_TRUE(app.prompter->shown.empty());
}

TEST(FileList, ASelectionBeyondTheNameLimitLeavesTheListAndSaysSo) {
    AppSession app;
    qvtest::ScratchDir dir;
    // Gives the list a known entry first, so that "unchanged" can be told apart from "emptied"
    // after the refused selection.
    app.SelectFiles({dir.File("kept")});
    std::vector<std::string> many;
    // The appended index keeps the names distinct, since the letters repeat after 26. Ten names
    // have 81 bytes and thirty have 82: 810 + 2460 = 3270, above the limit even without counting
    // the directory.
    for (int i = 0; i < 40; ++i) many.push_back(dir.Path() + "/" + std::string(80, static_cast<char>('a' + i % 26)) + std::to_string(i));
    app.SelectFiles(many);  // 40 names of 81-82 bytes: more than 3000 together
    ASSERT_EQ(app.List().GetItemCount(), 1);
    EXPECT_EQ(app.List().GetItemText(0, 0).str(), dir.Path() + "/kept");
    // One message for the whole selection, not one for each name.
    ASSERT_EQ(app.prompter->shown.size(), 1u);
    EXPECT_NE(app.prompter->shown[0].text.find("3000"), std::string::npos);
}

TEST(StatusBar, HasFivePanesAndShowsTheTime) {
    AppSession app;
    CMainFrame* frame = MainFrame(app);
    ASSERT_NE(frame, nullptr);
    CStatusBar& bar = frame->StatusBar();
    ASSERT_EQ(bar.GetCount(), 5);
    // The panes from left to right. The index in this array is the pane number used by
    // GetPaneInfo, GetPaneText and Pane.
    const UINT ids[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL, ID_INDICATOR_TIME};
    for (int i = 0; i < 5; ++i) {
        UINT id = 0, style = 0;
        int width = 0;
        bar.GetPaneInfo(i, id, style, width);
        EXPECT_EQ(id, ids[i]) << i;
    }
    EXPECT_EQ(frame->TimePane(), 4);
    EXPECT_EQ(bar.GetPaneText(4).str(), "Time");  // until the first idle pass
    int interval = 0;
    // Passing the address makes the helper report the interval as well, which the next line
    // checks.
    EXPECT_TRUE(qv::gui::WndPrivate::HasTimer(bar, 0x1000, &interval));
    EXPECT_EQ(interval, 1000);

    RunIdlePass();
    EXPECT_EQ(Text(Pane(app, 0)->text()), "Ready");
    // The text is copied once and the expected width is measured from this copy, so both width
    // checks refer to the same time even though the clock moves on.
    const QString time = Pane(app, 4)->text();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(time).hasMatch()) << Text(time);
    UINT id = 0, style = 0;
    int width = 0;
    bar.GetPaneInfo(4, id, style, width);
    const int advance = TextWidth(app, time);
    // The width is checked twice, as the framework reports it here and as the Qt label really has
    // it below. The two could drift apart if a new width were stored but not applied.
    EXPECT_EQ(width, advance);
    EXPECT_EQ(Pane(app, 4)->contentsRect().width(), advance) << "the pane is as wide as its text";
    // ... and shows all of it: nothing the label adds around its text (indent, margins) cuts
    // off the last digit.
    for (int i = 1; i <= 4; ++i)
        EXPECT_GE(Pane(app, i)->width(), Pane(app, i)->sizeHint().width()) << "pane " << i << " clips its text";
}

TEST(StatusBar, LockKeyPanesShowTheirTextsOnlyWhileOn) {
    // Declared before the session, so the fake is in place when the program starts and is
    // destroyed after the session has ended.
    qvtest::FakeLockKeys keys;
    AppSession app;
    // The three flags follow panes 1 to 3: caps lock, num lock, scroll lock.
    keys.state = {true, false, true};
    RunIdlePass();
    EXPECT_EQ(Text(Pane(app, 1)->text()), "CAP");
    EXPECT_EQ(Text(Pane(app, 2)->text()), "");
    EXPECT_EQ(Text(Pane(app, 3)->text()), "SCRL");
    // The exact opposite of the first state, so that each of the three panes is seen both with its
    // text and without it.
    keys.state = {false, true, false};
    RunIdlePass();
    EXPECT_EQ(Text(Pane(app, 1)->text()), "");
    EXPECT_EQ(Text(Pane(app, 2)->text()), "NUM");
    EXPECT_EQ(Text(Pane(app, 3)->text()), "");
    // A pane keeps its width whether it shows its text or not.
    EXPECT_EQ(Pane(app, 1)->contentsRect().width(), TextWidth(app, "CAP"));
    EXPECT_GE(Pane(app, 2)->width(), Pane(app, 2)->sizeHint().width()) << "NUM is shown whole";
}

TEST(StatusBar, PointingAtEncryptShowsItsPromptAndTip) {
    AppSession app;
    RunIdlePass();
    // The toolbar creates a widget of its own for the action. The mouse events have to go to that
    // widget, as the action itself receives none.
    QWidget* button = app.ToolBar()->widgetForAction(app.Action(ID_FILE_ENCRYPT));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(Text(button->toolTip()), "Encrypt");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
    // sendEvent delivers the event before it returns, so the prompt can be checked at once without
    // running the event loop.
    QApplication::sendEvent(button, &enter);
    EXPECT_EQ(Text(Pane(app, 0)->text()), "Encrypt the selected files");
    // An idle pass also refreshes the status bar. It must not put "Ready" back over the prompt
    // while the pointer is still on the button.
    RunIdlePass();
    EXPECT_EQ(Text(Pane(app, 0)->text()), "Encrypt the selected files") << "the prompt stays while pointed at";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(Text(Pane(app, 0)->text()), "Ready");

    // The same for a menu item.
    QMenu* file = app.Window()->menuBar()->actions()[0]->menu();
    // popup returns immediately, unlike exec, which would block the test until the menu closes.
    file->popup(QPoint(0, 0));
    // Making the action active stands in for the pointer resting on it. The doubled backslashes in
    // the expected prompt are C++ escapes for single ones.
    file->setActiveAction(app.Action(ID_FILE_SELECT));
    EXPECT_EQ(Text(Pane(app, 0)->text()), "Select files to encrypt\\decrypt\\wipe");
    file->hide();
    EXPECT_EQ(Text(Pane(app, 0)->text()), "Ready");
}

TEST(ViewMenu, TogglesTheBarsAndTheirChecks) {
    AppSession app;
    RunIdlePass();
    for (unsigned id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        // The cast gives both branches a common type, which pointers to QToolBar and QStatusBar do
        // not have by themselves.
        QWidget* bar = id == ID_VIEW_TOOLBAR ? static_cast<QWidget*>(app.ToolBar()) : app.StatusBar();
        QAction* item = app.Action(id);
        EXPECT_TRUE(item->isChecked()) << id;
        EXPECT_TRUE(bar->isVisible());
        // The bar disappears during the command, while the check mark follows at the idle pass.
        // That is why the visibility is tested before RunIdlePass and the check after it.
        app.Command(id);
        EXPECT_FALSE(bar->isVisible());
        RunIdlePass();
        EXPECT_FALSE(item->isChecked());
        // The second toggle goes through the menu action instead of the command, so both routes
        // are covered and the bar is visible again at the end.
        item->trigger();  // as the user chooses it
        EXPECT_TRUE(bar->isVisible());
        RunIdlePass();
        EXPECT_TRUE(item->isChecked());
    }
}

// Lies below XDG_CONFIG_HOME when that is set. The path must match the one the program uses, or
// the stored values written here would have no effect.
QString SettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Quillvane/Quillvane.conf";
}

// What the radio items show after the idle-time update: true for age.
bool AgeChosen(const AppSession& app) {
    QAction* qvn = app.Action(ID_OPTIONS_FORMAT_QVN);
    QAction* age = app.Action(ID_OPTIONS_FORMAT_AGE);
    // Both items are examined on every call, so any test that asks for the chosen format also
    // verifies the radio group. The group pointer is tested first, because an action outside a
    // group has none.
    for (QAction* item : {qvn, age}) {
        EXPECT_TRUE(item->isCheckable());
        EXPECT_TRUE(item->actionGroup() && item->actionGroup()->isExclusive()) << "drawn as a radio item";
    }
    EXPECT_NE(qvn->isChecked(), age->isChecked()) << "exactly one is chosen";
    return age->isChecked();
}

TEST(OptionsMenu, TheStoredFormatIsChosenUnknownGivesQvn) {
    struct Case {
        const char* stored;  // nullptr: absent
        bool age;
    };
    // The stored word is matched exactly: "AGE" in capitals and an empty value fall back to qvn,
    // just like an unknown word.
    const Case cases[] = {{nullptr, false}, {"qvn", false}, {"age", true}, {"AGE", false}, {"aes", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // Removes what the previous case stored. Without this the absent case would depend on
        // whichever test ran before.
        QFile::remove(SettingsFile());
        if (c.stored) {
            // The inner block matters: QSettings writes its changes out at the latest when it is
            // destroyed, so the value is in the file before the session below starts.
            QSettings file(SettingsFile(), QSettings::IniFormat);
            file.setValue("config/Format", QString::fromUtf8(c.stored));
        }
        AppSession app;
        RunIdlePass();
        EXPECT_EQ(AgeChosen(app), c.age);
    }
}

TEST(OptionsMenu, ChoosingAnItemStoresTheFormatForTheNextStart) {
    QFile::remove(SettingsFile());
    {
        // Lives in a block of its own, so the first session has ended before the stored value is
        // read and the second session starts.
        AppSession app;
        app.Action(ID_OPTIONS_FORMAT_AGE)->trigger();  // as the user chooses it
        RunIdlePass();
        EXPECT_TRUE(AgeChosen(app));
        // An ordinary checkable item would be switched off by a second choice. In an exclusive
        // group the item stays on, and the stored format must stay "age" too.
        app.Action(ID_OPTIONS_FORMAT_AGE)->trigger();  // chosen again: it stays chosen
        RunIdlePass();
        EXPECT_TRUE(AgeChosen(app));
    }
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("config/Format").toString(), "age");
    AppSession again;
    RunIdlePass();
    EXPECT_TRUE(AgeChosen(again));
    again.Action(ID_OPTIONS_FORMAT_QVN)->trigger();
    RunIdlePass();
    EXPECT_FALSE(AgeChosen(again));
    // Read while the session is still running, so the format has to be stored when it is chosen
    // and not just when the program closes.
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("config/Format").toString(), "qvn");
}

TEST(OptionsMenu, SitsBetweenViewAndHelpAndItsItemsShowTheirPrompts) {
    AppSession app;
    const QList<QAction*> menus = app.Window()->menuBar()->actions();
    // Asserted before the menus are indexed by position below.
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(Text(menus[1]->text()), "&View");
    EXPECT_EQ(Text(menus[2]->text()), "&Options");
    EXPECT_EQ(Text(menus[3]->text()), "&Help");
    QMenu* options = menus[2]->menu();
    options->popup(QPoint(0, 0));
    for (unsigned id : {ID_OPTIONS_FORMAT_QVN, ID_OPTIONS_FORMAT_AGE}) {
        options->setActiveAction(app.Action(id));
        const std::string prompt = qv::res::LoadResourceString(id);
        // The resource string holds the prompt, then a line break and further text. The status bar
        // shows the part before the break. A string without a break would be taken whole, since
        // substr accepts npos as a length.
        EXPECT_EQ(Text(Pane(app, 0)->text()), prompt.substr(0, prompt.find('\n')));
    }
    options->hide();
}

TEST(Exit, ClosesTheMainWindow) {
    AppSession app;
    app.Command(ID_APP_EXIT);
    // The session outlives its frame here: after the exit command both the session and the
    // framework must report null rather than a pointer to a destroyed window.
    EXPECT_EQ(app.Frame(), nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
}

TEST(Fonts, TheGuiFontIsARealFamily) {
    const QFont font = QApplication::font();
    // QFontInfo describes the font that was actually matched, which can differ from the family
    // that was asked for.
    const QString family = QFontInfo(font).family();
    EXPECT_FALSE(family.isEmpty());
    EXPECT_TRUE(QFontDatabase::families().contains(family)) << Text(family);
    // A family can exist and still lack Latin letters, so one glyph is checked as well.
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar('Q')));
}

}  // namespace
