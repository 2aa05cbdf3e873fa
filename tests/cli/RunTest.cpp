// SPDX-License-Identifier: MIT
// qvn's commands in process, with a scripted terminal in place of the user's: the password
// dialogue, the overwrite question asked on the terminal, the wipe confirmation, and how the
// core's message boxes reach standard error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "cli/Escape.h"
#include "cli/Qvn.h"
#include "cli/TerminalPrompter.h"
#include "CliTestSupport.h"
#include "ScriptedTerminal.h"
#include "container/CoreTestHooks.h"
#include "platform/base/Interruption.h"
#include "tests/support/ThreadsAsAsked.h"

namespace qvn {
namespace {

using qv::test::kThreadsAsAsked;

using qvtest::Captured;
using qvtest::Exists;
using qvtest::ReadFile;
using qvtest::ScriptedTerminal;
using qvtest::ScratchFolder;
using qvtest::WriteFile;

// Each test gets a scratch folder holding a.txt and no container yet. One terminal and one capture
// serve all the runs of a test, so a test that runs twice queues its secrets again, and clears the
// prompts if it wants to compare only the later ones.
class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        plain = dir / "a.txt";
        container = dir / "a.txt.qvn";
        WriteFile(plain, qvtest::Pattern(5000));
    }

    // The reporter lives for one run only. Its destructor clears a progress line still showing, so
    // by the time a test reads err the output is finished.
    int RunWith(Options o, bool progress = false) {
        Reporter reporter(err.file(), progress);
        return qvn::Run(o, terminal, reporter);
    }

    // The overwrite policy stays at its default, which asks. A test that meets an existing output,
    // or that wipes by command, must therefore script an answer or set Overwrite::Force.
    static Options Make(Command command, std::vector<std::string> files) {
        Options o;
        o.tuning.processors = kThreadsAsAsked;
        o.command = command;
        o.files = std::move(files);
        o.noWarn = true;  // the test folder's file system is not what these tests are about
        return o;
    }

    ScratchFolder dir;
    std::string plain, container;
    ScriptedTerminal terminal;
    Captured err;
};

// Three attempts, five prompts: secret1 and secret2 differ; abc has 3 bytes, under the minimum of
// 5, and is turned down before any verification is asked; secret1 twice is accepted. It is also
// the last attempt allowed, as the three mismatches in the next test show.
TEST_F(RunTest, EncryptAsksTwiceAndRetriesAfterAMismatchOrAShortPassword) {
    terminal.secrets = {"secret1", "secret2", "abc", "secret1", "secret1"};
    EXPECT_EQ(RunWith(Make(Command::Encrypt, {plain})), kExitSuccess);
    EXPECT_EQ(terminal.prompts,
              (std::vector<std::string>{"Password: ", "Please verify password: ", "Password: ",
                                        "Password: ", "Please verify password: "}));
    EXPECT_EQ(err.text(),
              "qvn: Passwords do not match, please enter them again.\n"
              "qvn: the password is too short: it needs 5 to 56 bytes\n");
    EXPECT_TRUE(Exists(container));

    // Decrypt asks once; the key is the first four bytes, so "secrXXXX" opens it too.
    std::filesystem::remove(plain);
    // The prompts of the encryption are dropped so that the comparison below sees only what
    // decrypt asked.
    terminal.prompts.clear();
    terminal.secrets = {"secrXXXX"};
    EXPECT_EQ(RunWith(Make(Command::Decrypt, {container})), kExitSuccess);
    EXPECT_EQ(terminal.prompts, std::vector<std::string>{"Password: "});
    EXPECT_EQ(ReadFile(plain), qvtest::Pattern(5000));
}

// Every way of ending without a password gives the usage status and leaves no container. In the
// last row no attempt gets as far as a verification: 57 bytes is one over the maximum, and 3 and 4
// bytes are under the minimum, so three secrets use up three attempts. Three mismatches take six.
TEST_F(RunTest, PasswordFailuresTouchNothing) {
    const struct {
        const char* name;
        bool available;
        // What the user types, in order. A queue that runs out plays the end of input, at the
        // first prompt or, with one secret queued, at the verification.
        std::deque<std::string> secrets;
        const char* lastMessage;
    } table[] = {
        {"no terminal", false, {}, "qvn: there is no terminal to ask for the password"},
        {"end of input", true, {}, "qvn: no password was entered\n"},
        {"end of input at the verification", true, {"secret1"}, "qvn: no password was entered\n"},
        {"three mismatches", true, {"secret1", "x", "secret1", "y", "secret1", "z"},
         "qvn: no valid password after three attempts\n"},
        {"57 bytes", true, {std::string(57, 'k'), "abc", "abcd"},
         "qvn: no valid password after three attempts\n"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        terminal.available = c.available;
        terminal.secrets = c.secrets;
        // A capture for each row, so that a message from an earlier row cannot satisfy the search.
        // The text is searched, not compared whole, because the refusals of the earlier attempts
        // come before the last message.
        Captured local;
        Reporter reporter(local.file(), false);
        EXPECT_EQ(qvn::Run(Make(Command::Encrypt, {plain}), terminal, reporter), kExitUsage);
        const std::string text = local.text();
        EXPECT_NE(text.find(c.lastMessage), std::string::npos) << text;
        EXPECT_FALSE(Exists(container));
    }
}

// The first run has no secrets queued, yet the only message expected is the one on QV_THREADS: the
// value is checked before the password is asked, or the end of input would be reported too.
TEST_F(RunTest, BadThreadCountInTheEnvironmentTouchesNothing) {
    ::setenv("QV_THREADS", "many", 1);
    Options o = Make(Command::Encrypt, {plain});
    const int status = RunWith(o);
    o.threads = 2;  // --threads wins over the environment
    terminal.secrets = {"secret1", "secret1"};
    const int withOption = RunWith(o);
    ::unsetenv("QV_THREADS");
    // Both statuses are checked only once the variable is unset, so it does not reach the tests
    // that follow in this process.
    EXPECT_EQ(status, kExitUsage);
    EXPECT_EQ(withOption, kExitSuccess);
    EXPECT_EQ(err.text(), "qvn: QV_THREADS takes a whole number from 0 (automatic) to 64, not 'many'\n");
    EXPECT_TRUE(Exists(container));
}

TEST_F(RunTest, ZeroOrNothingInTheEnvironmentIsTheDefaultThreadCount) {
    for (const char* value : {"0", ""}) {
        SCOPED_TRACE(value);
        // The container of the round before would bring up the overwrite question, for which no
        // answer is scripted.
        std::filesystem::remove(container);
        ::setenv("QV_THREADS", value, 1);
        terminal.secrets = {"secret1", "secret1"};
        const int status = RunWith(Make(Command::Encrypt, {plain}));
        ::unsetenv("QV_THREADS");
        EXPECT_EQ(status, kExitSuccess) << err.text();
        EXPECT_TRUE(Exists(container));
    }
}

// A refusal counts as a failed file and leaves the old bytes alone. The password is asked first,
// so the question is the last prompt, and the second run needs its secrets queued anew.
TEST_F(RunTest, TheOverwriteQuestionIsAskedOnTheTerminal) {
    WriteFile(container, "old");
    Options o = Make(Command::Encrypt, {plain});
    terminal.secrets = {"secret1", "secret1"};
    terminal.answers = {false};
    EXPECT_EQ(RunWith(o), kExitFailure);
    EXPECT_EQ(terminal.prompts.back(),
              "qvn: " + container + " already exists, would you like to overwrite it? [y/N] ");
    EXPECT_EQ(ReadFile(container), "old");
    EXPECT_NE(err.text().find("skipped " + plain + ": " + container + " was not overwritten"),
              std::string::npos);

    terminal.secrets = {"secret1", "secret1"};
    terminal.answers = {true};
    EXPECT_EQ(RunWith(o), kExitSuccess);
    // A container is 17 bytes longer than its plain file here: 5000 bytes give 5017, which also
    // shows that the 3 old bytes are gone.
    EXPECT_EQ(ReadFile(container).size(), 16u + 5000u + 1u);
}

// One question covers the whole batch and states the number of files and passes. Answering no is a
// failure, not a success with nothing to do, and neither file is touched.
TEST_F(RunTest, WipeAsksOnceForAllFiles) {
    const std::string other = dir / "b.txt";
    WriteFile(other, "bbb");
    Options o = Make(Command::Wipe, {plain, other});
    o.passes = 2;
    terminal.answers = {false};
    EXPECT_EQ(RunWith(o), kExitFailure);
    // An assertion, since the next check indexes the first prompt.
    ASSERT_EQ(terminal.prompts.size(), 1u);
    EXPECT_NE(terminal.prompts[0].find("Are you sure you want to wipe these files? (2 files, 2 passes) [y/N] "),
              std::string::npos)
        << terminal.prompts[0];
    EXPECT_TRUE(Exists(plain));
    EXPECT_TRUE(Exists(other));
    EXPECT_EQ(err.text(), "qvn: nothing was wiped\n");

    terminal.answers = {true};
    EXPECT_EQ(RunWith(o), kExitSuccess);
    EXPECT_FALSE(Exists(plain));
    EXPECT_FALSE(Exists(other));
}

// The missing file comes first, to show that the batch goes on after a failure. Its progress line
// is erased before the message, and the reason follows on a line of its own. The closing tally
// counts only what was done: 5000 bytes are about 0.005 MiB, shown as 0.0.
TEST_F(RunTest, ProgressLineIsClearedBeforeEveryMessage) {
    Options o = Make(Command::Wipe, {dir / "absent", plain});
    o.overwrite = Overwrite::Force;
    EXPECT_EQ(RunWith(o, /*progress=*/true), kExitFailure);
    const std::string absent = dir / "absent";
    EXPECT_EQ(err.text(), "\rqvn: [1/2] " + absent + "\033[K\r\033[K" +
                              "qvn: Could not wipe " + absent + ", moving to next file.\n" +
                              "qvn: " + absent + ": No such file or directory\n" +
                              "\rqvn: [2/2] " + plain + "\033[K\r\033[K" +
                              "qvn: 1 file done, 0 skipped, 1 failed, 0.0 MiB\n");
    EXPECT_FALSE(Exists(plain));
}

TEST(Reporter, ProgressShowsTheBytesOfLargeFilesAndNothingWithoutATerminal) {
    Captured shown, hidden;
    {
        // The block ends the reporter before the text is read, and its destructor adds the final
        // erase. The sizes are 3 MiB and a half of 64 MiB, hence 3.5/64.0.
        Reporter reporter(shown.file(), true);
        reporter.Progress(2, 3, "big", 3u * 1024 * 1024 + 512 * 1024, 64u * 1024 * 1024);
    }
    EXPECT_EQ(shown.text(), "\rqvn: [2/3] big  3.5/64.0 MiB\033[K\r\033[K");
    {
        Reporter reporter(hidden.file(), false);
        // Without a terminal both forms of progress, with and without byte counts, must leave no
        // trace, not even an erase before the message.
        reporter.Progress(1, 1, "a");
        reporter.Progress(1, 1, "a", 1, 2);
        reporter.Message("m");
    }
    EXPECT_EQ(hidden.text(), "qvn: m\n");
}

// The record of a file done (-v) clears the progress line and has no prefix; a message is
// followed by the line that explains it.
TEST(Reporter, RecordsAndExplainedMessages) {
    Captured err;
    {
        Reporter reporter(err.file(), true);
        reporter.Progress(1, 1, "a");
        reporter.Record("a -> a\x1b.qvn");
        // An empty explanation adds no line, which is why "other" stands alone in the expected
        // text while "failed" is followed by its reason, with the same prefix.
        reporter.SetExplain([](const std::string& m) { return m == "failed" ? "a: why" : ""; });
        reporter.Message("failed");
        reporter.Message("other");
    }
    EXPECT_EQ(err.text(), "\rqvn: [1/1] a\033[K\r\033[Ka -> a\\e.qvn\nqvn: failed\nqvn: a: why\nqvn: other\n");
}

// The first line is 20 characters long and the second 12, so the second is padded with 8 spaces to
// cover the rest of the longer name. The message then has only 12 characters to blank, because the
// padding has already cleared the others.
TEST(Reporter, WithoutEscapesTheLineIsBlankedWithSpaces) {
    Captured err;
    {
        Reporter reporter(err.file(), true, /*escapes=*/false);
        reporter.Progress(1, 2, "long-name");
        reporter.Progress(2, 2, "b");
        reporter.Message("m");
    }
    EXPECT_EQ(err.text(), "\rqvn: [1/2] long-name\rqvn: [2/2] b        \r" +
                              std::string(12, ' ') + "\rqvn: m\n");
    EXPECT_FALSE(TermTakesEscapes(nullptr));
    EXPECT_FALSE(TermTakesEscapes(""));
    EXPECT_FALSE(TermTakesEscapes("dumb"));
    EXPECT_TRUE(TermTakesEscapes("xterm-256color"));
}

// Only the policy Ask with a terminal at hand reaches the user. Force says yes even with no
// terminal, and NoClobber says no even where the user would agree, which is why that row queues a
// yes.
TEST(TerminalPrompter, MessagesAndQuestionsByPolicy) {
    const struct {
        Overwrite policy;
        bool available;
        bool userSays;
        int expected;
        TerminalPrompter::Answer answer;
        bool asked;
    } table[] = {
        {Overwrite::Force, false, false, IDYES, TerminalPrompter::Answer::Forced, false},
        {Overwrite::NoClobber, true, true, IDNO, TerminalPrompter::Answer::Refused, false},
        {Overwrite::Ask, false, true, IDNO, TerminalPrompter::Answer::NoTerminal, false},
        {Overwrite::Ask, true, true, IDYES, TerminalPrompter::Answer::UserYes, true},
        {Overwrite::Ask, true, false, IDNO, TerminalPrompter::Answer::UserNo, true},
    };
    for (const auto& c : table) {
        ScriptedTerminal terminal;
        terminal.available = c.available;
        terminal.answers = {c.userSays};
        Captured err;
        Reporter reporter(err.file(), false);
        TerminalPrompter prompter(c.policy, terminal, reporter);
        EXPECT_EQ(prompter.Show("x exists?", MB_YESNO), c.expected);
        // IDNO comes about in three ways: by policy, for want of a terminal, and from the user.
        // The return value cannot tell them apart, so the prompter keeps the cause.
        EXPECT_EQ(prompter.lastAnswer(), c.answer);
        EXPECT_EQ(terminal.prompts.size(), c.asked ? 1u : 0u);
        // A box with only an OK button is no question: it goes to the reporter as a message, and
        // the exact text below shows that the earlier question did not.
        EXPECT_EQ(prompter.Show("Could not open x", MB_OK), IDOK);
        EXPECT_EQ(err.text(), "qvn: Could not open x\n");
    }
}

// File names reach the terminal with their control characters escaped: a name cannot clear the
// screen or retitle the window, in a message or in a question.
TEST_F(RunTest, ControlCharactersInNamesAreShownEscaped) {
    const std::string name = dir / "\x1b]0;T\a\x1b[2Jx.qvn";
    WriteFile(name, "not a container");
    // The output name already exists, so the overwrite question comes up and has to show the
    // hostile characters as well.
    WriteFile(dir / "\x1b]0;T\a\x1b[2Jx", "old");
    terminal.secrets = {"secret1"};
    terminal.answers = {false};
    EXPECT_EQ(RunWith(Make(Command::Decrypt, {name})), kExitFailure);
    const std::string shown = err.text();
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("\\e]0;T\\a\\e[2Jx.qvn"), std::string::npos) << shown;
    ASSERT_EQ(terminal.prompts.size(), 2u);  // the password, then the overwrite question
    EXPECT_EQ(terminal.prompts[1].find('\x1b'), std::string::npos) << terminal.prompts[1];
}

TEST(EscapeControls, Table) {
    // Bytes that are not valid UTF-8 are escaped one by one, so a three-byte character cut after
    // two gives two escapes. A backslash is doubled, or a name holding the text \e would look the
    // same as one holding the control character. The NUL row gives its length, 5, because the
    // literal would otherwise end at the NUL. The surrogate rows are U+D800 and U+DFFF, their
    // neighbours U+D7FF and U+E000.
    const struct {
        std::string in, out;
    } table[] = {
        {"plain name.txt", "plain name.txt"},
        {"\x1b[2J", "\\e[2J"},
        {"a\tb\nc\rd\a", "a\\tb\\nc\\rd\\a"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays
        {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},                        // a C1 control (CSI)
        {"lone \x9b byte", "lone \\x9b byte"},                      // not UTF-8
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        // UTF-16 surrogates are no characters in UTF-8; the code points around them are.
        {"surrogates \xed\xa0\x80 \xed\xbf\xbf", "surrogates \\xed\\xa0\\x80 \\xed\\xbf\\xbf"},
        {"around \xed\x9f\xbf \xee\x80\x80", "around \xed\x9f\xbf \xee\x80\x80"},
    };
    for (const auto& c : table) EXPECT_EQ(EscapeControls(c.in), c.out) << c.in;
}

// The wipe that -w asks for comes only after the output and its folder are on the device, and
// the output is in place: for each file of a batch, whether its output was made in its turn or
// ahead, and whether its wipe runs in its turn or behind (hooks on other threads).
std::mutex g_eventsMutex;
std::vector<std::string> g_events;
// The lock lets hooks on several threads append, and puts their events in one order, so that
// positions in the list can be compared.
void Event(const std::string& what) {
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    g_events.push_back(what);
}
TEST_F(RunTest, WipeComesAfterTheOutputIsOnTheDevice) {
    std::vector<std::string> sources{plain};
    const struct {
        const char* name;
        std::size_t size;
    } more[] = {{"b.txt", 3000}, {"c.txt", 3000}, {"big.bin", 600000}, {"d.txt", 3000}, {"e.txt", 3000}};
    for (const auto& file : more) {  // (a large file is never made ahead)
        sources.push_back(dir / file.name);
        WriteFile(sources.back(), qvtest::Pattern(file.size));
    }
    g_events.clear();
    qv::hooks::afterOutputSync = [](const char* path, bool folder) {
        Event(std::string(folder ? "folder " : "sync ") + path);
    };
    qv::hooks::beforeSourceWipe = [](const char* path) {
        Event(std::string("wipe ") + path + (Exists(std::string(path) + ".qvn") ? "" : " before its output"));
    };
    terminal.secrets = {"secret1", "secret1"};
    Options o = Make(Command::Encrypt, sources);
    o.wipe = true;
    const int status = RunWith(o);
    // The hooks are global: left set, they would go on recording in later tests.
    qv::hooks::afterOutputSync = nullptr;
    qv::hooks::beforeSourceWipe = nullptr;
    EXPECT_EQ(status, kExitSuccess) << err.text();
    // Three events for each file: its output synced, the folder synced, the source about to be
    // wiped. Six files make 18.
    EXPECT_EQ(g_events.size(), 3 * sources.size());
    const auto at = [](const std::string& event) {
        return std::find(g_events.begin(), g_events.end(), event) - g_events.begin();
    };
    // The order is checked within each file only, since the events of different files may
    // interleave when work runs ahead or behind.
    for (const std::string& source : sources) {
        EXPECT_LT(at("sync " + source + ".qvn"), at("folder " + source + ".qvn")) << source;
        EXPECT_LT(at("folder " + source + ".qvn"), at("wipe " + source)) << source;
        EXPECT_FALSE(Exists(source));
    }
}

// A signal while wipes run behind the files being encrypted ends the batch leaving every output
// that was put in place complete, the sources whose wipes it stopped partly overwritten and
// named so in the last message, and nothing else touched.
std::string g_signalAt;
TEST_F(RunTest, SignalDuringAWipeBehindLeavesWhatItMust) {
    // Without the handlers the SIGTERM raised below would end the test process itself.
    qv::InstallInterruptHandlers();
    std::vector<std::string> sources;
    std::map<std::string, std::string> original;
    for (int i = 0; i < 8; ++i) {
        sources.push_back(dir / ("f" + std::to_string(i)));
        // The lengths run from 65536 to 65543, so no two sources are alike and an output that held
        // another file's bytes would show.
        original[sources.back()] = qvtest::Pattern(65536 + i);
        WriteFile(sources.back(), original[sources.back()]);
    }
    g_signalAt = sources[2];
    // The signal is sent after one chosen overwrite of the third file, so that its bytes are
    // already changed but its wipe is not finished. It may be delivered to another thread, so the
    // hook waits until it is pending; otherwise this wipe could run to its end first.
    qv::hooks::afterOverwrite = [](const char* path, unsigned char fill) {
        if (path != g_signalAt || fill != 0xAA) return;
        ::kill(::getpid(), SIGTERM);  // to the process, as from outside
        while (qv::PendingInterrupt() == 0) std::this_thread::yield();
    };
    terminal.secrets = {"secret1", "secret1"};
    Options o = Make(Command::Encrypt, sources);
    o.wipe = true;
    const int status = RunWith(o);
    qv::hooks::afterOverwrite = nullptr;
    // The pending interrupt would also stop the decryptions at the end of this test.
    qv::ClearPendingInterruptForTesting();
    EXPECT_EQ(status, kExitSignal + SIGTERM) << err.text();
    const std::string said = err.text();
    EXPECT_NE(said.find(g_signalAt + ".qvn is complete, and " + g_signalAt + " is partly overwritten"),
              std::string::npos) << said;
    std::vector<std::string> expectedListing{"a.txt"};  // (the fixture's)
    // How many files were finished depends on timing, so each is judged by what is left of it. A
    // source still there is either as it was, or changed, and then it must be named in the
    // messages and have its container; a source that is gone must have its container.
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string name = source.substr(source.rfind('/') + 1);
        if (Exists(source)) {
            expectedListing.push_back(name);
            if (ReadFile(source) != original[source]) {
                EXPECT_NE(said.find(source + " is partly overwritten"), std::string::npos) << said;
                EXPECT_TRUE(Exists(source + ".qvn"));
            }
        } else {
            EXPECT_TRUE(Exists(source + ".qvn"));  // wiped only after its output was in place
        }
        if (Exists(source + ".qvn")) expectedListing.push_back(name + ".qvn");
    }
    std::sort(expectedListing.begin(), expectedListing.end());
    EXPECT_EQ(qvtest::Listing(dir.path()), expectedListing);  // nothing half-made left
    // Every output in place is whole: each decrypts to its source as it was.
    for (const std::string& source : sources) {
        // A source without a container was not reached and has nothing to check. For the others,
        // what is left of the source is unlinked first, so that decrypt finds no file to ask
        // about; the partly overwritten one comes back whole this way.
        if (!Exists(source + ".qvn")) continue;
        ::unlink(source.c_str());
        terminal.secrets = {"secret1"};
        Options back = Make(Command::Decrypt, {source + ".qvn"});
        EXPECT_EQ(RunWith(back), kExitSuccess) << err.text();
        EXPECT_EQ(ReadFile(source), original[source]) << source;
    }
}

// A wipe that cannot be done says why on the line after "Could not wipe", from what the wipe
// found on the file: another program's lock, a change since the source was read, and the like.
int g_locker = -1;
// A flock lock belongs to the open file, not to the process, so this separate open conflicts with
// the one made by the run and can play another program. The descriptor stays in g_locker because
// closing it would drop the lock.
void LockTheFile(const char* path) {
    g_locker = ::open(path, O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(g_locker, LOCK_EX | LOCK_NB), 0);
}
// Makes the file 5004 bytes long after 5000 were read and encrypted. Wiping it then would lose the
// four bytes that no container holds.
void AppendToTheFile(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_EQ(::write(fd, "more", 4), 4);
    ::close(fd);
}

TEST_F(RunTest, AWipeThatCannotBeDoneSaysWhy) {
    const struct {
        const char* name;
        Command command;
        void (*change)(const char* path);  // after the encryption (for wipe: before the run)
        const char* reason;
        std::string after;  // the file left
    } table[] = {
        {"locked, after encrypt", Command::Encrypt, LockTheFile,
         "another program holds a lock on it; it was not overwritten", qvtest::Pattern(5000)},
        {"changed, after encrypt", Command::Encrypt, AppendToTheFile,
         "another program changed or replaced it after it was read; it was not overwritten",
         qvtest::Pattern(5000) + "more"},
        {"locked, wipe", Command::Wipe, LockTheFile,
         "another program holds a lock on it; it was not overwritten", qvtest::Pattern(5000)},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // An earlier row may have left "more" at the end of the file, so each row starts from the
        // same 5000 bytes.
        WriteFile(plain, qvtest::Pattern(5000));
        ::unlink(container.c_str());
        Options o = Make(c.command, {plain});
        o.wipe = c.command == Command::Encrypt;
        o.overwrite = Overwrite::Force;
        terminal.secrets = {"secret1", "secret1"};
        // A plain wipe has no encryption before it, so the lock is taken before the run. After
        // encrypt the change has to fall between the reading of the source and its wipe, which is
        // where the hook is called.
        if (c.command == Command::Wipe) {
            c.change(plain.c_str());
        } else {
            qv::hooks::beforeSourceWipe = c.change;
        }
        Captured local;
        Reporter reporter(local.file(), false);
        EXPECT_EQ(qvn::Run(o, terminal, reporter), kExitFailure);
        qv::hooks::beforeSourceWipe = nullptr;
        if (g_locker >= 0) ::close(g_locker);
        // Reset so that a row that takes no lock does not close a descriptor number that may
        // belong to something else by then.
        g_locker = -1;
        EXPECT_EQ(local.text(), "qvn: Could not wipe " + plain + ", moving to next file.\nqvn: " + plain +
                                    ": " + c.reason + "\n");
        EXPECT_EQ(ReadFile(plain), c.after);
    }
}

// Standard input into a file that exists: the new file reaches the device before it takes the
// old one's place (else a crash could leave neither).
TEST_F(RunTest, StreamOutputIsSyncedBeforeItReplacesAFile) {
    g_events.clear();
    qv::hooks::afterOutputSync = [](const char* path, bool folder) {
        g_events.push_back(std::string(folder ? "folder " : "sync ") + path);
    };
    const std::string output = dir / "out.qvn";
    // The old file is there for the output to replace; its 10 bytes cannot be mistaken for the new
    // container's 5017.
    WriteFile(output, qvtest::Pattern(10));
    terminal.secrets = {"secret1", "secret1"};
    Options o = Make(Command::Encrypt, {kStandardStream});
    o.output = output;
    o.hasOutput = true;
    o.overwrite = Overwrite::Force;
    // The command reads descriptor 0, so a.txt is put in its place for the run, and this copy
    // brings the real standard input back for the later tests.
    const int savedIn = ::dup(STDIN_FILENO);
    const int in = ::open(plain.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    ::dup2(in, STDIN_FILENO);
    ::close(in);
    const int status = RunWith(o);
    ::dup2(savedIn, STDIN_FILENO);
    ::close(savedIn);
    qv::hooks::afterOutputSync = nullptr;
    EXPECT_EQ(status, kExitSuccess) << err.text();
    // Exactly one event: the new file is synced, but its folder is not, unlike the runs with -w,
    // where both come before the source is wiped.
    EXPECT_EQ(g_events, std::vector<std::string>{"sync " + output});
    EXPECT_EQ(ReadFile(output).size(), 16u + 5000u + 1u);
}

}  // namespace
}  // namespace qvn
