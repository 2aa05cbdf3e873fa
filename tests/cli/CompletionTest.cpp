// SPDX-License-Identifier: MIT
// The shell completions of qvn, run in real bash and zsh: each command offers the options it takes
// (the same as the option table), decrypt offers the files that end in exactly .qvn, and nothing
// is offered where a number goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "CliTestSupport.h"
#include "cli/Options.h"

namespace qvn {
namespace {

using qvtest::ReadFile;
using qvtest::ScratchFolder;
using qvtest::WriteFile;

// Runs argv in dir; its standard output (standard error is dropped).
std::string Output(const std::vector<std::string>& argv, const std::string& dir, const std::string& scratch) {
    const std::string out = scratch + "/completion-output";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (fd < 0 || null < 0 || dup2(fd, 1) < 0 || dup2(null, 2) < 0 || dup2(null, 0) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0];
    return ReadFile(out);
}

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(' ') != std::string::npos) lines.insert(line);
    return lines;
}

// What bash offers for the words after "qvn" (the last one is the word being completed).
std::set<std::string> Bash(const std::vector<std::string>& words, const std::string& dir,
                           const std::string& scratch) {
    std::vector<std::string> argv{
        "bash", "-c",
        "source '" QV_COMPLETIONS_DIR "/qvn.bash'; COMP_WORDS=(qvn \"$@\"); COMP_CWORD=$#; _qvn; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        "qvn"};
    argv.insert(argv.end(), words.begin(), words.end());
    return Lines(Output(argv, dir, scratch));
}

// What zsh's completion system offers for a line typed after "qvn " and a Tab: an interactive zsh
// on a pseudo-terminal, with compadd wrapped to write down every match it is given.
std::set<std::string> Zsh(const std::string& typed, const std::string& dir, const std::string& scratch) {
    const std::string driver = scratch + "/complete.zsh", matches = scratch + "/matches";
    std::remove(matches.c_str());
    WriteFile(driver, R"(zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=()" QV_COMPLETIONS_DIR R"( \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() { local -a m; builtin compadd -O m "$@"; print -rl -- $m >> )" + matches + R"(; builtin compadd "$@"; }'
zpty -w z '_first() { comppostfuncs+=(_qv_done); }; _qv_done() { print -n "COMP""DONE" > /dev/tty; }'
zpty -w z "print RE''ADY"
zpty -r -m z line '*READY*'
zpty -w -n z "qvn $1"$'\t'
zpty -r -m z line '*COMPDONE*'
zpty -d z
)");
    Output({"zsh", "-f", driver, typed}, dir, scratch);
    return Lines(ReadFile(matches));
}

// Every name of every option that command takes, as the table has them.
std::set<std::string> OptionWords(Command command) {
    std::set<std::string> words;
    for (const OptionName& o : OptionsOf(command)) {
        words.insert(std::string("--") + o.longName);
        if (o.shortName != 0) words.insert(std::string("-") + o.shortName);
    }
    return words;
}

class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.qvn", "C.QVN", ".qvn", "b.txt", "d/x.qvn"}) {
            std::filesystem::create_directories(std::filesystem::path(work + "/" + name).parent_path());
            WriteFile(work + "/" + name, "x");
        }
    }

    ScratchFolder root;
    std::string work = root / "work";
};

const std::set<std::string> kPasses{"1", "2", "3", "4", "5", "6", "7", "8",
                                    "9", "10", "11", "12", "13", "14", "15"};
const std::set<std::string> kCommands{"encrypt", "decrypt", "wipe"};

TEST_F(Completion, BashOffersWhatEachPlaceTakes) {
    const struct {
        std::vector<std::string> words;
        std::set<std::string> offered;
    } table[] = {
        {{"decrypt", ""}, {"a.qvn", "d"}},
        {{"-p", "pw", "--force", "decrypt", "a.qvn", ""}, {"a.qvn", "d"}},
        {{"decrypt", "d/"}, {"d/x.qvn"}},
        {{"encrypt", "--threads", ""}, {}},
        {{"--threads", "="}, {}},
        {{"wipe", "--passes", ""}, kPasses},
        {{"wipe", "--pa"}, {"--passes"}},
        {{"-f", ""}, kCommands},
        {{"decrypt", "--", "-"}, {}},
    };
    for (const auto& c : table) {
        std::string shown;
        for (const std::string& w : c.words) shown += "'" + w + "' ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(Bash(c.words, work, root.path()), c.offered);
    }
    for (Command command : {Command::Encrypt, Command::Decrypt, Command::Wipe}) {
        const char* name = command == Command::Encrypt   ? "encrypt"
                           : command == Command::Decrypt ? "decrypt"
                                                         : "wipe";
        SCOPED_TRACE(name);
        EXPECT_EQ(Bash({name, "-"}, work, root.path()), OptionWords(command));
    }
}

TEST_F(Completion, ZshOffersWhatEachPlaceTakes) {
    const struct {
        const char* typed;
        std::set<std::string> offered;
    } table[] = {
        {"decrypt ", {"a.qvn", "d"}},
        {"-p pw -f decrypt ", {"a.qvn", "d"}},
        {"encrypt --threads ", {}},
        {"wipe --passes ", kPasses},
        {"wipe --pa", {"--passes"}},
        {"-f ", kCommands},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Zsh(c.typed, work, root.path()), c.offered);
    }
    EXPECT_EQ(Zsh("encrypt -", work, root.path()), OptionWords(Command::Encrypt));
    EXPECT_EQ(Zsh("decrypt -", work, root.path()), OptionWords(Command::Decrypt));
    EXPECT_EQ(Zsh("wipe -", work, root.path()), OptionWords(Command::Wipe));
}

}  // namespace
}  // namespace qvn
