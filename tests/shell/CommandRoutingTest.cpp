// SPDX-License-Identifier: MIT
// The commands as the running program receives them: through the main frame's routing to the
// view (Encrypt, Decrypt, Wipe, Order) and to the application (About).
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/BatchCommands.h"
#include "platform/gui/CFrameWnd.h"
#include "platform/gui/CListView.h"
#include "resources/Resource.h"
#include "resources/Resources.h"
#include "tests/support/gui/DialogTestSupport.h"
#include "tests/support/gui/GuiTestSupport.h"

using namespace qvtest;
namespace fs = std::filesystem;

namespace {

// Runs commands in a started application from the menu id to the result on disk. A command goes to
// the main frame, callbacks handed to WithDialogs answer the dialogs it opens, and the test then
// looks at the files, the list and the messages the prompter recorded. AppCommands holds the
// session; AgeBatch adds a cheap key derivation and RunBatch, which lists the files, runs one
// command and checks that the list is empty and the window enabled again. Files must be listed
// before the command is sent, as a batch works on the list.
class AppCommands : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_app.Started()); }

    CFrameWnd* Frame() { return m_app.Frame(); }
    CListCtrl& List() { return m_app.List(); }
    // Sent to the frame and not to the view, so that the routing between them is part of what is
    // tested.
    void Command(UINT id) { Frame()->SendMessage(WM_COMMAND, id, 0); }

    qvtest::AppSession m_app;
};

TEST_F(AppCommands, EncryptAndWipeReachTheView) {
    ASSERT_NE(Frame(), nullptr);
    List().DeleteAllItems();

    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("qv-app-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path a = dir / "a.txt";
    // The unnamed stream is destroyed at the end of the statement, which writes and closes the
    // file before the command reads it.
    std::ofstream(a, std::ios::binary) << "routed through the frame";
    List().InsertItem(0, a.string().c_str());

    WithDialogs({[](CDialog& d) {
                    EXPECT_EQ(d.GetTemplateId(), static_cast<UINT>(IDD_PASSWORD));
                    Type(d, IDC_PASSWORD, "abcdef");
                    Type(d, IDC_VERIFY, "abcdef");
                    Click(d, IDC_PASSWORD_OK);
                }},
                [&] { Command(ID_FILE_ENCRYPT); });
    // The text written above is 24 bytes long; the container adds 17, which makes 41.
    EXPECT_EQ(fs::file_size(a.string() + ".qvn"), 17u + 24u);
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_TRUE(Frame()->IsWindowEnabled());

    // Encrypting emptied the list, so the container has to be inserted before it can be wiped.
    List().InsertItem(0, (a.string() + ".qvn").c_str());
    WithDialogs({[](CDialog& d) {
                    EXPECT_EQ(d.GetTemplateId(), static_cast<UINT>(IDD_WIPE_INFO));
                    Click(d, IDC_WIPE_YES);
                }},
                [&] { Command(ID_FILE_WIPE); });
    EXPECT_FALSE(fs::exists(a.string() + ".qvn"));
    fs::remove_all(dir);
}

TEST_F(AppCommands, TheMainWindowCannotBeClosedWhileABatchRuns) {
    qvtest::ScratchDir dir;
    const std::string a = dir.File("a", "one");
    const std::string b = dir.File("b", "two");
    List().InsertItem(0, a.c_str());
    List().InsertItem(1, b.c_str());
    bool stillOpen = false;
    // Called during the batch with the index of a file. Index 0 is chosen because the second file
    // is still to come then: b being gone afterwards shows that the batch went on after the
    // attempt to close.
    qv::SetAfterFileHookForTesting([&](int index) {
        if (index != 0) return;
        m_app.Window()->close();  // the close box, while the main window is disabled
        stillOpen = Frame() != nullptr && Frame()->GetSafeHwnd() != nullptr;
    });
    WithDialogs({[](CDialog& d) { Click(d, IDC_WIPE_YES); }}, [&] { Command(ID_FILE_WIPE); });
    // The hook refers to locals of this test, so it must be cleared before they go out of scope.
    qv::SetAfterFileHookForTesting(nullptr);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    ASSERT_NE(Frame(), nullptr);
    EXPECT_TRUE(Frame()->IsWindowEnabled());
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills the password dialog with password twice and confirms it; warning gets its warning.
std::function<void(CDialog&)> EnterPassword(const std::string& password, bool wipe, std::string* warning = nullptr) {
    // Captures by value because the callback runs after this function has returned. Of warning
    // only the pointer is copied, so the caller's string must live until the dialog has been
    // answered.
    return [=](CDialog& d) {
        if (warning) *warning = Control<QLabel>(d, IDC_PASSWORD_WARNING)->text().toStdString();
        Type(d, IDC_PASSWORD, QString::fromStdString(password));
        Type(d, IDC_VERIFY, QString::fromStdString(password));
        // A click toggles the box, so it is made only when the present state differs from the one
        // wanted.
        if (Control<QCheckBox>(d, IDC_WIPE_SOURCE)->isChecked() != wipe) Click(d, IDC_WIPE_SOURCE);
        Click(d, IDC_PASSWORD_OK);
    };
}

class AgeBatch : public AppCommands {
protected:
    // A low work factor: each key is derived in a moment, with 1 MiB.
    void SetUp() override {
        // The base class comes first, as it checks that the session has started.
        AppCommands::SetUp();
        qv::SetAgeWorkFactorForTesting(10);
    }
    // Undoes what a test may have changed. The both-formats test counts on .qvn being in force
    // when it begins.
    void TearDown() override {
        qv::SetAgeWorkFactorForTesting(0);
        m_app.Command(ID_OPTIONS_FORMAT_QVN);
    }

    // Runs command over paths with the password dialog filled in.
    void RunBatch(UINT command, const std::vector<std::string>& paths, const std::string& password,
                  bool wipe, std::string* warning = nullptr) {
        m_app.SelectFiles(paths);
        // A fatal failure here leaves only RunBatch; the calling test continues with its own
        // checks.
        ASSERT_EQ(List().GetItemCount(), static_cast<int>(paths.size()));
        int leftOpen = 0;
        WithDialogs({EnterPassword(password, wipe, warning)}, [&] { m_app.Command(command); }, &leftOpen);
        EXPECT_EQ(leftOpen, 0);
        EXPECT_EQ(List().GetItemCount(), 0);
        EXPECT_TRUE(Frame()->IsWindowEnabled());
    }
};

TEST_F(AgeBatch, EncryptAsAgeThenDecryptBothFormatsInOneBatch) {
    ScratchDir dir;
    // More than 56 bytes of UTF-8, passed on unchanged; .qvn takes its first four.
    const std::string longPassword = "pa\xC3\x9F phrase f\xC3\xBCr age files, longer than any .qvn password could be";
    ASSERT_GT(longPassword.size(), 56u);
    // Shares its first four bytes, p, a, C3 and 9F, with longPassword. That is why the .qvn file
    // made with this one opens with the long one in the mixed batch below.
    const std::string shortPassword = "pa\xC3\x9F phrase";
    // age seals its payload in chunks of 65536 bytes, so the last file spills 3 bytes into a
    // second chunk; the others cover no content and a single byte.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.txt", ""}, {"one.txt", "1"}, {"chunks.bin", std::string(65536 + 3, 'c')}};
    std::vector<std::string> plain, sealed;
    for (const auto& [name, content] : files) {
        plain.push_back(dir.File(name, content));
        sealed.push_back(plain.back() + ".age");
    }
    const std::string legacy = dir.File("legacy.txt", "kept in .qvn");

    // .qvn, the default: the 32 bit warning.
    std::string warning;
    RunBatch(ID_FILE_ENCRYPT, {legacy}, shortPassword, false, &warning);
    EXPECT_NE(warning.find("32 bit key"), std::string::npos);
    ASSERT_TRUE(fs::exists(legacy + ".qvn"));

    m_app.Action(ID_OPTIONS_FORMAT_AGE)->trigger();
    RunBatch(ID_FILE_ENCRYPT, plain, longPassword, false, &warning);
    EXPECT_EQ(warning, qv::res::LoadResourceString(IDS_AGE_WARNING));
    EXPECT_TRUE(m_app.prompter->shown.empty());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(sealed[i]);
        const std::string bytes = ReadFile(sealed[i]);
        EXPECT_EQ(bytes.rfind("age-encryption.org/v1\n-> scrypt ", 0), 0u);
        // The version line with its newline is 22 bytes, so the scrypt stanza begins at 22 and
        // runs to the next newline. Its last field is the work factor, cut out together with the
        // space before it.
        const std::string stanza = bytes.substr(22, bytes.find('\n', 22) - 22);
        EXPECT_EQ(stanza.substr(stanza.rfind(' ')), " 10") << "the work factor asked for";
        EXPECT_GT(bytes.size(), files[i].second.size());
        EXPECT_FALSE(fs::exists(plain[i] + ".qvn"));
        // The plain files go, so that the contents compared after decryption can only come from
        // the containers.
        fs::remove(plain[i]);
    }
    fs::remove(legacy);

    // Decrypt tells the formats apart by their bytes; with the wipe option the containers go.
    std::vector<std::string> both = sealed;
    both.push_back(legacy + ".qvn");
    RunBatch(ID_FILE_DECRYPT, both, longPassword, true);
    // The streamed operand is evaluated only when the check fails, and then shown has an entry 0.
    EXPECT_TRUE(m_app.prompter->shown.empty()) << m_app.prompter->shown[0].text;
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadFile(plain[i]), files[i].second) << plain[i];
        EXPECT_FALSE(fs::exists(sealed[i]));
    }
    EXPECT_EQ(ReadFile(legacy), "kept in .qvn");
    EXPECT_FALSE(fs::exists(legacy + ".qvn"));
}

TEST_F(AgeBatch, AWrongPassphraseIsToldAndTheFileKept) {
    ScratchDir dir;
    const std::string a = dir.File("a.txt", "secret");
    m_app.Action(ID_OPTIONS_FORMAT_AGE)->trigger();
    RunBatch(ID_FILE_ENCRYPT, {a}, "right passphrase", false);
    // Removed so that the last check can tell whether the failed decryption left an output file.
    fs::remove(a);
    const std::string before = ReadFile(a + ".age");
    // Asks for the wipe on purpose: the unchanged container shows that a file that failed to
    // decrypt is not wiped.
    RunBatch(ID_FILE_DECRYPT, {a + ".age"}, "wrong passphrase", true);
    ASSERT_EQ(m_app.prompter->shown.size(), 1u);
    // Matched letter for letter, spelling included, so a change to the program's message has to be
    // made here too.
    EXPECT_NE(m_app.prompter->shown[0].text.find("is wrong or the file may be corrucpted"), std::string::npos)
        << m_app.prompter->shown[0].text;
    EXPECT_EQ(ReadFile(a + ".age"), before);  // not wiped
    EXPECT_FALSE(fs::exists(a));
}

TEST_F(AgeBatch, TheProgressWindowSaysWhileAKeyIsDerived) {
    // One thread: every key is derived in its file's turn, none ahead.
    const QByteArray threads = qgetenv("QV_THREADS");
    qputenv("QV_THREADS", "1");
    ScratchDir dir;
    const std::vector<std::string> plain = {dir.File("a.txt", "first"), dir.File("b.txt", "second")};
    // What the progress window's line shows each time the program dispatches its messages.
    std::vector<std::string> shown;
    QTimer watch;
    // An interval of 0 fires each time the event loop has worked through its pending events, so
    // short-lived texts are seen too.
    watch.setInterval(0);
    // Records changes, not samples: a text is added only if it differs from the last one recorded,
    // however often the timer fires.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Progress")
                if (auto* line = w->findChild<QLabel*>(QString::number(IDC_PROGRESS_FILE)))
                    if (const std::string text = line->text().toStdString();
                        !text.empty() && (shown.empty() || shown.back() != text))
                        shown.push_back(text);
    });
    watch.start();
    m_app.Action(ID_OPTIONS_FORMAT_AGE)->trigger();
    RunBatch(ID_FILE_ENCRYPT, plain, "passphrase", false);
    for (const std::string& p : plain) fs::remove(p);
    RunBatch(ID_FILE_DECRYPT, {plain[0] + ".age", plain[1] + ".age"}, "passphrase", false);
    watch.stop();
    // An empty value is treated like an unset variable, since qgetenv returns an empty array for
    // both.
    if (threads.isEmpty()) qunsetenv("QV_THREADS");
    else qputenv("QV_THREADS", threads);
    EXPECT_TRUE(m_app.prompter->shown.empty());
    EXPECT_EQ(ReadFile(plain[1]), "second");
    // Each file's path, then the derivation of its key (then the path again, seen when the
    // next file's step dispatches the messages).
    std::vector<std::string> expected;
    // For files a and b one batch gives a, deriving a, a, b, deriving b. The last file has no
    // third entry because no further file follows it. Encrypting and decrypting give five each,
    // ten in all.
    for (const char* suffix : {"", ".age"})
        for (const std::string& p : plain) {
            expected.insert(expected.end(), {p + suffix, "Deriving key for " + p + suffix + "..."});
            if (p != plain.back()) expected.push_back(p + suffix);
        }
    EXPECT_EQ(shown, expected);
}

TEST_F(AppCommands, AboutAndOrderShowTheirDialogs) {
    for (const auto& [command, templateId] : {std::pair{ID_APP_ABOUT, IDD_ABOUTBOX},
                                               std::pair{ID_HELP_ORDER, IDD_ORDER}}) {
        // Set back for each command, so a dialog that does not open cannot pass with the id of the
        // one before.
        UINT shown = 0;
        WithDialogs({[&](CDialog& d) {
                        shown = d.GetTemplateId();
                        Key(WindowOf(d), Qt::Key_Return);
                    }},
                    [&] { Command(static_cast<UINT>(command)); });
        EXPECT_EQ(shown, static_cast<UINT>(templateId));
    }
}

}  // namespace
