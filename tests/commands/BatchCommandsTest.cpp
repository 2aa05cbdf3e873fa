// SPDX-License-Identifier: MIT
// Encrypt, Decrypt and Wipe over a list of real files: the dialogs are operated by control id,
// the message boxes answered by the scripted prompter, and the bytes checked on disk.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "commands/BatchCommands.h"
#include "tests/support/SampleBytes.h"
#include "container/CoreTestHooks.h"
#include "crypto/Md5.h"
#include "platform/gui/CWinApp.h"
#include "platform/gui/CListView.h"
#include "platform/gui/WndPrivate.h"
#include "resources/Resource.h"
#include "resources/Resources.h"
#include "tests/support/gui/DialogTestSupport.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// The tests share this one application object, so a setting stored by one test or loop turn would
// still be there for the next; SetUp therefore stores Passes, Wipe and Format again before each
// test.
CWinApp g_app("Quillvane");

// A file that cannot be opened reads as an empty string, the same as an empty file, so a test that
// cares about presence has to check fs::exists as well.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is closed when the function returns, so the bytes are in the file before a command
// opens it; earlier content is truncated.
void Write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Pattern(std::size_t n, char variant) {
    return qvtest::SampleText(n, static_cast<unsigned char>(variant));
}

// The progress dialog's window while it is open, else nullptr.
QWidget* ProgressWindow() {
    // Qt also lists top-level widgets that are hidden, so visibility is checked before the title;
    // a dialog that was closed but not yet deleted does not count as open.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Progress") return w;
    return nullptr;
}

// Child widgets carry their decimal control id as object name, which is how the label is found.
// With no progress window open the result is an empty string, so a comparison with "66%" fails
// instead of dereferencing null.
QString ProgressPercent() {
    QWidget* w = ProgressWindow();
    auto* label = w ? w->findChild<QLabel*>(QString::number(IDC_PROGRESS_PERCENT)) : nullptr;
    return label ? label->text() : QString();
}

// Gives each test a real main window, a list control filled with paths and a scratch folder. A
// test writes its files, calls List, starts a command through Run with a function that operates
// the dialog, then checks the disk, the stored settings and the message boxes.
class BatchCommands : public ::testing::Test {
protected:
    void SetUp() override {
        g_app.SetRegistryKey("Quillvane");
        // Known starting values: the tests compare against them, for example the spin test expects
        // one step up from 1 to give 2.
        g_app.WriteProfileInt("config", "Passes", 1);
        g_app.WriteProfileInt("config", "Wipe", 0);
        g_app.WriteProfileString("config", "Format", "qvn");
        // The commands disable the application's main window while they work, and the tests check
        // that it is enabled again, so a real visible window is needed here.
        ASSERT_TRUE(m_main.CreateEx(0, nullptr, "Quillvane", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    349, 460, nullptr, 0));
        g_app.m_pMainWnd = &m_main;
        // The list control gets a tree widget directly, with no dialog around it; the rows that
        // List inserts are what the commands work through.
        qv::gui::WndPrivate::Attach(m_list, new QTreeWidget, true);
        m_list.InsertColumn(0, "Selected Files", LVCFMT_LEFT, 337);
        // Process id and test name together keep parallel runs and different tests in separate
        // folders, for example qv-batch-4711-WipeDestroysEveryListedFile.
        m_dir = fs::temp_directory_path() /
                ("qv-batch-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have died before its TearDown; its files would
        // otherwise raise overwrite questions here.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The hooks are global and the cancel test's one captures the fixture and its locals, so a
        // hook left set would run with dangling references in a later test.
        qv::SetAfterFileHookForTesting(nullptr);
        qv::hooks::afterOutputSync = nullptr;
        qv::hooks::afterOverwrite = nullptr;
        // m_main is a member and dies with the fixture, while g_app lives on; the pointer must be
        // cleared first.
        g_app.m_pMainWnd = nullptr;
        fs::remove_all(m_dir);
    }

    // Replaces the whole list. Row i holds paths[i], and the tests rely on the files being
    // processed in that order. A finished run empties the list, so it is filled again before the
    // next one.
    void List(const std::vector<fs::path>& paths) {
        m_list.DeleteAllItems();
        for (std::size_t i = 0; i < paths.size(); ++i)
            m_list.InsertItem(static_cast<int>(i), paths[i].string().c_str());
    }

    // Fills the password dialog and confirms it.
    static std::function<void(CDialog&)> Password(const char* password, bool wipe, int passes = 1) {
        // The copy holds only the password pointer, not its text: the string passed in must live
        // until the dialog has been operated. Literals do, and the one temporary buffer is used at
        // once.
        return [=](CDialog& d) {
            Type(d, IDC_PASSWORD, password);
            Type(d, IDC_VERIFY, password);
            // A click toggles the box, so it is clicked only when its present state differs from
            // the wanted one.
            if (Control<QCheckBox>(d, IDC_WIPE_SOURCE)->isChecked() != wipe) Click(d, IDC_WIPE_SOURCE);
            // The field opens with the stored count, so its text is replaced, not added to.
            Control<QLineEdit>(d, IDC_PASSES)->setText(QString::number(passes));
            Click(d, IDC_PASSWORD_OK);
        };
    }

    // Expects exactly one dialog, which the interaction has to close itself by confirming or
    // cancelling. A dialog still open afterwards fails the test, without stopping the checks that
    // follow in the caller.
    void Run(void (*command)(CListCtrl&), std::function<void(CDialog&)> interaction) {
        int leftOpen = 0;
        WithDialogs({std::move(interaction)}, [&] { command(m_list); }, &leftOpen);
        EXPECT_EQ(leftOpen, 0);
    }

    // The default of -1 keeps a setting that was never stored apart from a stored 0.
    int Profile(const char* name) { return g_app.GetProfileInt("config", name, -1); }

    // Records what reaches the device: each output synced ("sync PATH"; its folder: "folder
    // PATH") and the overwrites of each wipe ("wipe PATH", once for all its passes).
    static std::vector<std::string>& Events() {
        // The hook lambdas capture nothing, so the log cannot be a fixture member. Being static it
        // outlives a test, and RecordSyncs has to clear it before a run is recorded.
        static std::vector<std::string> events;
        return events;
    }
    static void Record(const std::string& event) {
        // Drops an event only when it equals the one just before it: "wipe a", "wipe a", "wipe b"
        // is kept as "wipe a", "wipe b", while a repeat after some other event is recorded again.
        if (Events().empty() || Events().back() != event) Events().push_back(event);
    }
    // Call it right before Run: it empties the log as well as installing the hooks, so a second
    // call in the same test starts a new recording.
    void RecordSyncs() {
        Events().clear();
        qv::hooks::afterOutputSync = [](const char* path, bool folder) {
            Record(std::string(folder ? "folder " : "sync ") + path);
        };
        qv::hooks::afterOverwrite = [](const char* path, unsigned char fill) {
            // Overwrites with other fill values are ignored and repeats of this one collapse in
            // Record, so a wipe of two passes still leaves a single entry for its file.
            if (fill == 0xAA) Record(std::string("wipe ") + path);
        };
    }

    CWnd m_main;
    CListCtrl m_list;
    fs::path m_dir;
};

TEST_F(BatchCommands, EncryptThenDecryptAndWipeTheContainers) {
    // An empty file, one shorter than an 8-byte block, and one of 512 blocks plus 4 bytes, so the
    // padding of the last block is covered too.
    const std::vector<std::string> contents = {"", "hello", Pattern(4100, 'a')};
    std::vector<fs::path> plain;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        plain.push_back(m_dir / ("file" + std::to_string(i) + ".txt"));
        Write(plain.back(), contents[i]);
    }
    List(plain);
    // No answers are scripted, as no question is expected; a box that did appear would be recorded
    // in shown and fail the check below.
    ScriptedPrompter prompter;
    RecordSyncs();
    Run(qv::EncryptListedFiles, [&](CDialog& d) {
        EXPECT_EQ(Control<QLineEdit>(d, IDC_PASSES)->text(), "1");  // from the profile
        Password("key-42 and more", false, 3)(d);
    });
    EXPECT_TRUE(prompter.shown.empty());
    // Without the wipe option nothing needs to reach the device before the command goes on.
    EXPECT_TRUE(Events().empty());  // new outputs and no wipe: nothing to sync
    EXPECT_EQ(m_list.GetItemCount(), 0);
    // The pass count is stored although nothing was wiped in this run.
    EXPECT_EQ(Profile("Passes"), 3);
    EXPECT_EQ(Profile("Wipe"), 0);
    EXPECT_TRUE(m_main.IsWindowEnabled());
    EXPECT_EQ(ProgressWindow(), nullptr);

    // The key is the password's first four bytes; the container starts with their digest.
    Md5Context md5;
    unsigned char digest[16];
    Md5Init(&md5);
    Md5Update(&md5, reinterpret_cast<const unsigned char*>("key-"), 4);
    Md5Final(digest, &md5);
    std::vector<fs::path> containers;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const fs::path c = plain[i].string() + ".qvn";
        containers.push_back(c);
        const std::string bytes = Read(c);
        // 17 bytes come before the data, which is rounded up to whole 8-byte blocks: 0 bytes give
        // 17, "hello" gives 17 + 8 = 25, and 4100 bytes give 17 + 8 * 513 = 4121.
        EXPECT_EQ(bytes.size(), 17 + 8 * ((contents[i].size() + 7) / 8));
        EXPECT_EQ(bytes.substr(0, 16), std::string(reinterpret_cast<char*>(digest), 16));
        EXPECT_EQ(Read(plain[i]), contents[i]);  // the sources stay without the wipe option
        // With the sources gone, decryption raises no overwrite question, and what is read back
        // later can only come from the containers.
        fs::remove(plain[i]);
    }

    List(containers);
    RecordSyncs();
    // This password differs from the one used to encrypt but shares its first four bytes, "key-",
    // and so opens the containers.
    Run(qv::DecryptListedFiles, Password("key-other text", true, 2));
    EXPECT_TRUE(prompter.shown.empty());
    // With it, each output is on the device before its source is wiped.
    std::vector<std::string> expected;
    // The order matters across files as well: one file is synced and its container wiped before
    // the next begins. The "folder" event carries the output's path, not the folder's own.
    for (std::size_t i = 0; i < plain.size(); ++i) {
        expected.push_back("sync " + plain[i].string());
        expected.push_back("folder " + plain[i].string());
        expected.push_back("wipe " + containers[i].string());
    }
    EXPECT_EQ(Events(), expected);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(Read(plain[i]), contents[i]);
        EXPECT_FALSE(fs::exists(containers[i]));  // wiped after the successful decryption
    }
    EXPECT_EQ(Profile("Passes"), 2);
    EXPECT_EQ(Profile("Wipe"), 1);
    EXPECT_EQ(m_list.GetItemCount(), 0);
}

TEST_F(BatchCommands, WrongPasswordKeepsTheContainer) {
    const fs::path a = m_dir / "a.txt";
    Write(a, "plain text");
    List({a});
    Run(qv::EncryptListedFiles, Password("right password", false));
    // Removed so that the last check shows the failed decryption left no output behind.
    fs::remove(a);
    List({a.string() + ".qvn"});
    ScriptedPrompter prompter;
    // The first four bytes differ, "wron" against "righ", so the key does too. The wipe option is
    // on, since otherwise the container's survival would prove nothing.
    Run(qv::DecryptListedFiles, Password("wrong password", true));
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_NE(prompter.shown[0].text.find("is wrong or the file may be corrucpted"), std::string::npos);
    EXPECT_TRUE(fs::exists(a.string() + ".qvn"));  // not wiped after a failure
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(BatchCommands, WipeDestroysEveryListedFile) {
    g_app.WriteProfileInt("config", "Wipe", 1);
    const fs::path a = m_dir / "a", b = m_dir / "b";
    Write(a, Pattern(5000, 'x'));
    Write(b, "b");
    List({a, b});
    Run(qv::WipeListedFiles, [](CDialog& d) {
        // One step up from the 1 stored by SetUp, hence the 2 expected in Passes below.
        Arrow(d, IDC_WIPE_PASSES_SPIN, true);
        Click(d, IDC_WIPE_YES);
    });
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(Profile("Passes"), 2);
    EXPECT_EQ(Profile("Wipe"), 1);  // Wipe leaves this setting alone
}

TEST_F(BatchCommands, CancelledParameterDialogChangesNothing) {
    g_app.WriteProfileInt("config", "Passes", 3);
    const fs::path a = m_dir / "a";
    Write(a, "data");
    List({a});
    // The passwords match and are long enough, so only the Cancel button keeps the command from
    // running.
    Run(qv::EncryptListedFiles, [](CDialog& d) {
        Type(d, IDC_PASSWORD, "abcdef");
        Type(d, IDC_VERIFY, "abcdef");
        Control<QLineEdit>(d, IDC_PASSES)->setText("9");
        Click(d, IDCANCEL);
    });
    Run(qv::WipeListedFiles, [](CDialog& d) {
        Arrow(d, IDC_WIPE_PASSES_SPIN, true);
        // Escape is the second way out, tried on the wipe dialog.
        Key(WindowOf(d), Qt::Key_Escape);
    });
    // Neither the 9 typed in the first dialog nor the step made in the second was stored.
    EXPECT_EQ(Profile("Passes"), 3);
    EXPECT_EQ(m_list.GetItemCount(), 1);
    EXPECT_EQ(Read(a), "data");
    EXPECT_FALSE(fs::exists(a.string() + ".qvn"));
}

TEST_F(BatchCommands, CancelDuringTheFirstOfThreeFiles) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        std::vector<fs::path> files;
        for (int i = 0; i < 3; ++i) {
            files.push_back(m_dir / ("f" + std::to_string(i)));
            Write(files.back(), "content " + std::to_string(i));
            // Takes away the container left by the previous turn, which would raise an overwrite
            // question and make the existence checks below meaningless.
            fs::remove(files.back().string() + ".qvn");
        }
        List(files);
        // The click arrives while the first file is processed: it waits in the queue until the
        // next pump, which the step to the second file runs.
        qv::SetAfterFileHookForTesting([this](int index) {
            EXPECT_FALSE(m_main.IsWindowEnabled());  // the progress dialog keeps it disabled
            if (index != 0) return;
            QWidget* w = ProgressWindow();
            auto* cancel = w ? w->findChild<QAbstractButton*>(QString::number(IDCANCEL)) : nullptr;
            ASSERT_NE(cancel, nullptr);
            // Posted to the event queue and not clicked directly, so the click is handled at the
            // command's next pump and not inside the hook, while the first file is still being
            // finished.
            QTimer::singleShot(0, cancel, [cancel] { cancel->click(); });
        });
        ScriptedPrompter prompter;
        QString percentAtQuestion;
        // Read while the question is on screen: after the run the progress window is gone and
        // there would be no percentage to read.
        prompter.OnShow([&](const Shown&) { percentAtQuestion = ProgressPercent(); });
        prompter.Answer(yes ? IDYES : IDNO);
        Run(qv::EncryptListedFiles, Password("abcdef", false));
        qv::SetAfterFileHookForTesting(nullptr);

        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, "Are you sure you want to Cancel?");
        EXPECT_EQ(prompter.shown[0].caption, "Quillvane");
        EXPECT_EQ(prompter.shown[0].style, MB_YESNO);
        // The question comes at the step to the second file of three: 2 * 100 / 3 = 66, rounded
        // down.
        EXPECT_EQ(percentAtQuestion, "66%");
        EXPECT_TRUE(fs::exists(files[0].string() + ".qvn"));
        // Yes stops before the second file; No carries on with both remaining files. The first
        // container stays in either case, and the list is emptied in both.
        EXPECT_EQ(fs::exists(files[1].string() + ".qvn"), !yes);
        EXPECT_EQ(fs::exists(files[2].string() + ".qvn"), !yes);
        EXPECT_EQ(m_list.GetItemCount(), 0);
        EXPECT_TRUE(m_main.IsWindowEnabled());
        EXPECT_EQ(ProgressWindow(), nullptr);
    }
}

TEST_F(BatchCommands, OverwriteQuestionWithTheWipeOption) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        const fs::path a = m_dir / "a.txt";
        const fs::path out = m_dir / "a.txt.qvn";
        // Both files are written anew in each turn, because the Yes turn wipes the source and
        // replaces the container.
        Write(a, "new plain");
        Write(out, "old container");
        List({a});
        ScriptedPrompter prompter;
        prompter.Answer(yes ? IDYES : IDNO);
        RecordSyncs();
        Run(qv::EncryptListedFiles, Password("abcdef", true, 2));
        // No skips the item before anything is written; Yes syncs the output before the wipe.
        const std::vector<std::string> expected =
            yes ? std::vector<std::string>{"sync " + out.string(), "folder " + out.string(),
                                           "wipe " + a.string()}
                : std::vector<std::string>{};
        EXPECT_EQ(Events(), expected);
        ASSERT_EQ(prompter.shown.size(), 1u);
        EXPECT_EQ(prompter.shown[0].text, out.string() + " already exists, would you like to overwrite it?");
        EXPECT_EQ(prompter.shown[0].caption, "Confirm Overwrite");
        if (yes) {
            EXPECT_FALSE(fs::exists(a));  // encrypted, then wiped
            // "new plain" has 9 bytes, which fill two 8-byte blocks: 17 + 16 = 33, a size the
            // 13-byte old content cannot be mistaken for.
            EXPECT_EQ(Read(out).size(), 17u + 16u);
        } else {
            EXPECT_EQ(Read(a), "new plain");
            EXPECT_EQ(Read(out), "old container");
        }
    }
}

TEST_F(BatchCommands, DecryptingANameWithoutTheExtensionFailsAndKeepsTheFile) {
    const fs::path report = m_dir / "report";
    Write(report, "quarterly figures");
    List({report});
    Run(qv::EncryptListedFiles, Password("abcdef", false));
    const fs::path upper = m_dir / "REPORT.QVN";
    // The upper-case extension is not taken off, so the output name equals the container's own
    // name. That is why the question and the error below both name the container.
    fs::rename(report.string() + ".qvn", upper);
    const std::string before = Read(upper);

    List({upper});
    ScriptedPrompter prompter;
    prompter.Answer(IDYES);
    // The question is answered Yes and the wipe option is on, so nothing the user chose protects
    // the container; only the failed open does.
    Run(qv::DecryptListedFiles, Password("abcdef", true));
    ASSERT_EQ(prompter.shown.size(), 2u);
    EXPECT_EQ(prompter.shown[0].text, upper.string() + " already exists, would you like to overwrite it?");
    EXPECT_EQ(prompter.shown[1].text, "Could not open " + upper.string() + " for writing");
    EXPECT_EQ(Read(upper), before);  // unchanged and not wiped
}

TEST_F(BatchCommands, ThePasswordDialogFollowsTheFormatEncryptWrites) {
    struct Case {
        void (*command)(CListCtrl&);
        const char* format;  // the stored "Format"
        bool ageWarning;
        int maxBytes;
        const char* shortest;  // the shortest password taken
    };
    const Case cases[] = {
        {qv::EncryptListedFiles, "qvn", false, 56, "abcde"},
        {qv::EncryptListedFiles, "age", true, 1024, "a"},
        {qv::EncryptListedFiles, "other", false, 56, "abcde"},
        // Decrypt takes either format: a peer's password may be short or long.
        {qv::DecryptListedFiles, "qvn", false, 1024, "a"},
        {qv::DecryptListedFiles, "age", false, 1024, "a"},
    };
    const std::string ageWarning = qv::res::LoadResourceString(IDS_AGE_WARNING);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command == qv::EncryptListedFiles ? "Encrypt " : "Decrypt ") + c.format);
        g_app.WriteProfileString("config", "Format", c.format);
        // An empty list still brings up the dialog, which is all this test needs; no file is
        // touched.
        List({});
        ScriptedPrompter prompter;
        Run(c.command, [&](CDialog& d) {
            const std::string warning = Control<QLabel>(d, IDC_PASSWORD_WARNING)->text().toStdString();
            EXPECT_EQ(warning == ageWarning, c.ageWarning);
            EXPECT_EQ(warning.find("32 bit key") != std::string::npos, !c.ageWarning);
            // One character too many is typed and the field must cut it off: 57 typed leave 56,
            // 1025 leave 1024.
            Type(d, IDC_PASSWORD, QString(c.maxBytes + 1, QLatin1Char('p')));
            EXPECT_EQ(Control<QLineEdit>(d, IDC_PASSWORD)->text().size(), c.maxBytes);
            Control<QLineEdit>(d, IDC_PASSWORD)->clear();
            // One character below the minimum: four for "abcde", and an empty password for "a".
            const std::string tooShort(std::strlen(c.shortest) - 1, 'p');
            Password(tooShort.c_str(), false)(d);
            ASSERT_EQ(prompter.shown.size(), 1u);  // refused, the dialog stays
            // The refused text is still in both fields and has to go before the valid password is
            // typed.
            Control<QLineEdit>(d, IDC_PASSWORD)->clear();
            Control<QLineEdit>(d, IDC_VERIFY)->clear();
            Password(c.shortest, false)(d);
        });
        // Still the one box from the refusal, so the shortest password was accepted without
        // complaint.
        EXPECT_EQ(prompter.shown.size(), 1u);
    }
    g_app.WriteProfileString("config", "Format", "qvn");
}

// The run is planned first: of two containers that give one plain file the second is not
// processed, nor is a file whose output would replace another listed file; each is told in a
// box naming both and kept as it was, with the wipe option too (no question is asked about
// replacing a file of the run).
TEST_F(BatchCommands, AFileWhoseOutputWouldReplaceAFileOfTheRunIsKept) {
    // A low work factor keeps the age encryptions quick. The setting is global and TearDown does
    // not touch it, so the test sets it to 0 again at its end.
    qv::SetAgeWorkFactorForTesting(10);
    const fs::path x = m_dir / "x", a = m_dir / "a";
    // Encrypts the text by way of x and gives back the container's bytes. The format name doubles
    // as the extension, "qvn" giving x.qvn. Removing x leaves the name free for the next call and
    // for the decryption that follows.
    const auto encrypted = [&](const char* format, const std::string& plain, const fs::path& as) {
        g_app.WriteProfileString("config", "Format", format);
        Write(x, plain);
        List({x});
        Run(qv::EncryptListedFiles, Password("abcdef", false));
        fs::rename(x.string() + "." + format, as);
        fs::remove(x);
        return Read(as);
    };
    for (const bool wipe : {false, true}) {
        SCOPED_TRACE(wipe ? "wipe" : "keep");
        const std::string first = encrypted("qvn", "the first", m_dir / "x.qvn");
        const std::string second = encrypted("age", "the second", m_dir / "x.age");
        List({m_dir / "x.qvn", m_dir / "x.age"});
        ScriptedPrompter prompter;
        prompter.Answer(IDYES);  // were the output asked about, it would be replaced
        Run(qv::DecryptListedFiles, Password("abcdef", wipe));
        // Comparing the whole list also proves that no other box was shown. The first listed
        // container wins, so x.age is the one refused.
        EXPECT_EQ(prompter.Texts(), std::vector<std::string>{(m_dir / "x.age").string() + " gives " + x.string() +
                                                             ", as " + (m_dir / "x.qvn").string() +
                                                             " does: it was not processed, moving to next file."});
        EXPECT_EQ(Read(x), "the first");
        EXPECT_EQ(Read(m_dir / "x.age"), second);
        EXPECT_EQ(fs::exists(m_dir / "x.qvn"), !wipe);

        // The last call of encrypted left "age" stored; with it a would give a.age and there would
        // be no clash.
        g_app.WriteProfileString("config", "Format", "qvn");
        const fs::path aQvn = m_dir / "a.qvn";
        Write(a, "plain a");
        Write(aQvn, "plain a.qvn");
        List({a, aQvn});
        prompter.Answer(IDYES);
        Run(qv::EncryptListedFiles, Password("abcdef", wipe));
        // The prompter collects boxes over both runs: one from the decryption, one from this
        // encryption. The file a is refused because a.qvn is listed, while a.qvn itself goes on to
        // a.qvn.qvn.
        EXPECT_EQ(prompter.Texts().size(), 2u);
        EXPECT_EQ(prompter.Texts().back(), a.string() + " gives " + aQvn.string() + ", which would replace " +
                                               aQvn.string() + ": it was not processed, moving to next file.");
        EXPECT_EQ(Read(a), "plain a");
        // "plain a.qvn" has 11 bytes, so two blocks: 17 + 16 = 33.
        EXPECT_EQ(Read(aQvn.string() + ".qvn").size(), 17u + 16u);
        EXPECT_EQ(fs::exists(aQvn), !wipe);
        // The second turn uses the same names, and files left over would raise overwrite
        // questions.
        for (const auto& entry : fs::directory_iterator(m_dir)) fs::remove(entry.path());
    }
    qv::SetAgeWorkFactorForTesting(0);
}

TEST_F(BatchCommands, EmptyListShowsTheDialogAndTouchesNothing) {
    List({});
    // Confirming the dialog stores the settings even when there is nothing to process, and the
    // main window must be enabled again here too.
    Run(qv::EncryptListedFiles, Password("abcdef", true, 5));
    EXPECT_EQ(Profile("Passes"), 5);
    EXPECT_EQ(Profile("Wipe"), 1);
    EXPECT_TRUE(m_main.IsWindowEnabled());
}


}  // namespace
