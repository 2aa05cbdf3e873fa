// SPDX-License-Identifier: MIT
// The real qvn at the limits of its process, which it never ends by: memory that runs out, and
// the limit on a file's size (ulimit -f).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace {

using qvtest::Exists;
using qvtest::ReadFile;
using qvtest::ScratchFolder;
using qvtest::WriteFile;

struct QvnRun {
    bool exited = false;
    int status = -1;
    std::string err;
    bool failed = false;  // the allocation asked for failed
};

// qvn with args in dir, the allocation failAt (-1: none) failing; with a limit on a file's size
// when sizeLimit is not 0.
QvnRun RunQvn(const ScratchFolder& dir, const std::vector<std::string>& args, long failAt,
              rlim_t sizeLimit = 0) {
    const std::string err = dir / "stderr", seen = dir / "seen";
    ::unlink(seen.c_str());
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0 || !std::freopen(err.c_str(), "w", stderr)) _exit(127);
        if (failAt >= 0) {
            ::setenv("LD_PRELOAD", QV_FAILING_ALLOCATION, 1);
            ::setenv("QV_FAIL_ALLOCATION", std::to_string(failAt).c_str(), 1);
            ::setenv("QV_FAIL_SEEN", seen.c_str(), 1);
        }
        const struct rlimit limit = {sizeLimit, sizeLimit};
        if (sizeLimit != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(QVN_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(QVN_PATH, argv.data());
        _exit(127);
    }
    QvnRun run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exited = true;
        run.status = WEXITSTATUS(status);
    }
    run.err = ReadFile(err);
    ::unlink(err.c_str());
    run.failed = Exists(seen);
    ::unlink(seen.c_str());
    return run;
}

// Each large allocation in turn fails (a preloaded malloc, FailingAllocation.c) in a threaded
// batch that works ahead, in both formats: a file whose run could not have its memory fails alone,
// named ("Cannot allocate memory"), with nothing of its output left; a file ahead that could not
// is done in its turn; every other file is done as without the failure.
TEST(Limits, AFileWithoutMemoryFailsAloneAndNothingAborts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator serves qvn: no malloc of ours can be put before it";
#endif
    // A file large enough for the pool's parts, and small ones for the work ahead.
    const std::vector<std::string> names = {"big", "s1", "s2", "s3"};
    ScratchFolder reference;
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteFile(reference / names[i], qvtest::Pattern(i == 0 ? 3 * 1024 * 1024 + 7 : 100000 + i));
    }
    WriteFile(reference / "pw", "secret1\n");
    for (const std::string suffix : {".qvn", ".age"}) {
        std::vector<std::string> encrypt = {"encrypt", "-p", "pw", "--threads", "8"}, decrypt = encrypt;
        decrypt[0] = "decrypt";
        if (suffix == ".age") encrypt.insert(encrypt.end(), {"--format", "age", "--work-factor", "10"});
        for (const std::string& name : names) {
            encrypt.push_back(name);
            decrypt.push_back(name + suffix);
        }
        ASSERT_EQ(RunQvn(reference, encrypt, -1).status, 0);
        for (const bool encrypting : {true, false}) {
            SCOPED_TRACE(suffix + (encrypting ? ", encrypt" : ", decrypt"));
            for (long failAt = 0;; ++failAt) {
                SCOPED_TRACE(failAt);
                ASSERT_LT(failAt, 500) << "an allocation still fails";
                ScratchFolder dir;
                WriteFile(dir / "pw", "secret1\n");
                for (const std::string& name : names) {
                    const std::string source = encrypting ? name : name + suffix;
                    WriteFile(dir / source, ReadFile(reference / source));
                }
                const QvnRun run = RunQvn(dir, encrypting ? encrypt : decrypt, failAt);
                ASSERT_TRUE(run.exited) << run.err;
                bool named = false;
                std::vector<std::string> done;  // the files done as without the failure
                for (const std::string& name : names) {
                    const std::string source = encrypting ? name : name + suffix;
                    // (an age key's derivation that cannot have its memory says so in its words)
                    const std::string said = std::string("qvn: Could not ") +
                                             (encrypting ? "encrypt " : "decrypt ") + source +
                                             ", moving to next file. Error = Cannot allocate memory\n";
                    const std::string saidDerivation =
                        "qvn: " + source + " needs more memory than is available for its work factor";
                    if (run.err.find(said) != std::string::npos ||
                        (suffix == ".age" && run.err.find(saidDerivation) != std::string::npos)) {
                        named = true;
                        EXPECT_FALSE(Exists(dir / (encrypting ? name + suffix : name))) << source;
                    } else {
                        done.push_back(name);
                    }
                }
                // Each container made opens to its source.
                if (encrypting && !done.empty()) {
                    std::vector<std::string> opening = {"decrypt", "-p", "pw"};
                    for (const std::string& name : done) {
                        ::unlink((dir / name).c_str());
                        opening.push_back(name + suffix);
                    }
                    ASSERT_EQ(RunQvn(dir, opening, -1).status, 0);
                }
                for (const std::string& name : done)
                    EXPECT_EQ(ReadFile(dir / name), ReadFile(reference / name)) << name;
                EXPECT_EQ(run.status, named ? 1 : 0) << run.err;
                for (const std::string& left : qvtest::Listing(dir.path()))
                    EXPECT_EQ(left.find(".incomplete-"), std::string::npos) << left;
                if (!run.failed) break;  // past the run's last large allocation
            }
        }
    }
}

// A wipe that would write beyond the limit on a file's size stops there as any failing overwrite
// does, and says so: the source partly overwritten and kept, the output complete.
TEST(Limits, AWipeBeyondTheSizeLimitSaysWhatItLeft) {
    ScratchFolder dir;
    const std::string plain = qvtest::Pattern(3000000);
    WriteFile(dir / "b", plain);
    WriteFile(dir / "pw", "secret1\n");
    ASSERT_EQ(RunQvn(dir, {"encrypt", "-p", "pw", "b"}, -1).status, 0);
    ASSERT_EQ(::unlink((dir / "b").c_str()), 0);
    const std::string container = ReadFile(dir / "b.qvn");
    // Room for the plain file, not for the whole of its container.
    const QvnRun run = RunQvn(dir, {"decrypt", "-w", "-p", "pw", "b.qvn"}, -1, plain.size() + 5);
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qvn: Could not wipe b.qvn, moving to next file.\n"
                       "qvn: b.qvn: an overwrite failed (File too large): it is partly overwritten, and "
                       "was kept\n");
    EXPECT_EQ(ReadFile(dir / "b"), plain);
    EXPECT_EQ(ReadFile(dir / "b.qvn").size(), container.size());
    EXPECT_NE(ReadFile(dir / "b.qvn"), container);
}

}  // namespace
