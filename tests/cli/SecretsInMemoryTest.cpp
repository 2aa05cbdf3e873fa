// SPDX-License-Identifier: MIT
// The memory of a running qvn, read through /proc while it is stopped mid-derivation and
// mid-decrypt: the passphrase and the keys of an age file (wrap key, file key, MAC key, payload
// key) are found nowhere outside its locked, undumpable pages, heap and stacks of every thread
// included (run as root, whom no limit keeps from locking).
// The stops wait on events only: the derivation's buffer growing in the process's memory, the
// output pipe full.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace qvn {
namespace {

using qvtest::ReadFile;
using qvtest::ScratchFolder;
using qvtest::WriteFile;

const std::string kPassphrase = "a-long-known-passphrase-that-only-this-test-uses-7f3c9e1a";

struct Secret {
    std::string name;
    std::string bytes;
};

// A qvn started with its standard output into a pipe that nobody reads until it is killed.
class Running {
public:
    Running(const std::string& dir, const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], 1);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 2);
            if (::chdir(dir.c_str()) != 0) ::_exit(127);
            std::vector<char*> argv{const_cast<char*>(QVN_PATH)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(QVN_PATH, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Running() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) ::close(m_out);
    }
    pid_t pid() const { return m_pid; }
    int out() const { return m_out; }

    // Stops it and waits for the stop (an event, not a delay).
    bool Stop() {
        if (::kill(m_pid, SIGSTOP) != 0) return false;
        int status = 0;
        return ::waitpid(m_pid, &status, WUNTRACED) == m_pid && WIFSTOPPED(status);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// Polls until done() holds or the process ends: a bounded wait for an event, with a cap far
// above any run's length; false when the cap or the process's end came first.
template <class Done>
bool WaitFor(pid_t pid, Done done) {
    for (int i = 0; i < 600000; ++i) {
        if (done()) return true;
        if (::waitpid(pid, nullptr, WNOHANG) != 0) return false;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

unsigned long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

// Where each secret lies outside the pages marked locked and undumpable (VmFlags lo, dd), one
// line a copy;
// empty when nowhere. `readable` false when /proc/PID/mem cannot be read at all.
std::string CopiesOutsideLocked(pid_t pid, const std::vector<Secret>& secrets, bool& readable) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    readable = mem >= 0;
    if (!readable) return {};
    std::ifstream smaps(proc + "/smaps");
    std::ostringstream found;
    std::string line, range, name;
    auto scan = [&](const std::string& flags) {
        if (range.empty() || (flags.find(" lo") != std::string::npos && flags.find(" dd") != std::string::npos))
            return;
        unsigned long start = 0, end = 0;
        std::sscanf(range.c_str(), "%lx-%lx", &start, &end);
        std::vector<char> bytes(end - start);
        const ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(start));
        if (n <= 0) return;
        const std::string text(bytes.data(), static_cast<std::size_t>(n));
        for (const Secret& s : secrets)
            for (std::size_t at = text.find(s.bytes); at != std::string::npos; at = text.find(s.bytes, at + 1))
                found << s.name << " at " << std::hex << start + at << std::dec << " in " << name << " ("
                      << flags << ")\n";
    };
    while (std::getline(smaps, line)) {
        if (line.rfind("VmFlags:", 0) == 0) {
            scan(line.substr(8));
            range.clear();
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
                   line.find('-') < line.find(' ')) {
            range = line.substr(0, line.find(' '));
            const std::size_t slash = line.find_first_of("/[");
            name = slash == std::string::npos ? "(anonymous)" : line.substr(slash);
        }
    }
    ::close(mem);
    return found.str();
}

// Base64 without padding, as the age header writes it.
std::string Unbase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0, value = 0;
    for (char c : text) {
        value = value << 6 | static_cast<unsigned>(alphabet.find(c));
        if ((bits += 6) >= 8) out += static_cast<char>(value >> (bits -= 8) & 0xff);
    }
    return out;
}

std::string Hkdf(const std::string& key, const std::string& salt, const char* info) {
    unsigned char out[32];
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    std::size_t n = sizeof out;
    const bool ok = EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, reinterpret_cast<const unsigned char*>(key.data()),
                                               static_cast<int>(key.size())) == 1 &&
                    (salt.empty() || EVP_PKEY_CTX_set1_hkdf_salt(ctx, reinterpret_cast<const unsigned char*>(salt.data()),
                                                                 static_cast<int>(salt.size())) == 1) &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(info),
                                                static_cast<int>(std::strlen(info))) == 1 &&
                    EVP_PKEY_derive(ctx, out, &n) == 1;
    EVP_PKEY_CTX_free(ctx);
    EXPECT_TRUE(ok);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
}

// The keys of an age file made with kPassphrase, worked out from its header.
std::vector<Secret> KeysOf(const std::string& file) {
    std::istringstream in(file);
    std::string version, stanza, body, mac;
    std::getline(in, version);
    std::getline(in, stanza);
    std::getline(in, body);
    std::getline(in, mac);
    std::istringstream args(stanza);
    std::string arrow, type, salt64;
    int workFactor = 0;
    args >> arrow >> type >> salt64 >> workFactor;
    const std::string salt = "age-encryption.org/v1/scrypt" + Unbase64(salt64);
    unsigned char wrap[32];
    EXPECT_EQ(EVP_PBE_scrypt(kPassphrase.data(), kPassphrase.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                             salt.size(), std::uint64_t{1} << workFactor, 8, 1, 0, wrap, sizeof wrap),
              1);
    const std::string sealed = Unbase64(body);
    unsigned char fileKey[16];
    const unsigned char zero[12] = {};
    int n = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_TRUE(EVP_DecryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, wrap, zero) == 1 &&
                EVP_DecryptUpdate(ctx, fileKey, &n, reinterpret_cast<const unsigned char*>(sealed.data()), 16) == 1 &&
                EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<char*>(sealed.data() + 16)) == 1 &&
                EVP_DecryptFinal_ex(ctx, fileKey + n, &n) == 1);
    EVP_CIPHER_CTX_free(ctx);
    const std::size_t headerEnd = version.size() + stanza.size() + body.size() + mac.size() + 4;
    const std::string key(reinterpret_cast<char*>(fileKey), sizeof fileKey);
    return {{"the passphrase", kPassphrase},
            {"the wrap key", std::string(reinterpret_cast<char*>(wrap), sizeof wrap)},
            {"the file key", key},
            {"the MAC key", Hkdf(key, "", "header")},
            {"the payload key", Hkdf(key, file.substr(headerEnd, 16), "payload")}};
}

class SecretsInMemory : public testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer's qvn keeps terabytes of shadow mappings and its own heap: what it "
                        "leaves where is the sanitizer's, not the program's";
#endif
        if (::geteuid() != 0)
            GTEST_SKIP() << "qvn makes itself undumpable: only a process with CAP_SYS_PTRACE (root) may read "
                            "its memory through /proc/PID/mem";
        WriteFile(dir / "pw", kPassphrase + "\n");
    }
    // Makes NAME.age of `size` bytes at the work factor.
    std::string Encrypted(const std::string& name, std::size_t size, int workFactor) {
        WriteFile(dir / name, qvtest::Pattern(size));
        const std::string command = "cd '" + dir.path() + "' && '" QVN_PATH "' encrypt -q -p pw --format age "
                                    "--work-factor " + std::to_string(workFactor) + " -f " + name + " </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return ReadFile(dir / (name + ".age"));
    }
    void ExpectNoCopies(pid_t pid, const std::vector<Secret>& secrets) {
        bool readable = false;
        const std::string copies = CopiesOutsideLocked(pid, secrets, readable);
        if (!readable) GTEST_SKIP() << "/proc/" << pid << "/mem cannot be read here: " << std::strerror(errno);
        EXPECT_EQ(copies, "");
    }
    ScratchFolder dir{"qv-secrets"};
};

TEST_F(SecretsInMemory, NotOutsideLockedMemoryMidDerivation) {
    // At work factor 20 scrypt's buffer is 1 GiB: past 64 MiB the derivation is under way, and it
    // still is once stopped while the buffer is there (it is given back as the derivation ends).
    Encrypted("small", 1000, 20);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"decrypt", "-q", "-p", "pw", "-c", "small.age"},
          std::vector<std::string>{"encrypt", "-q", "-p", "pw", "--format", "age", "--work-factor", "20", "-c",
                                   "small"}}) {
        SCOPED_TRACE(args[0]);
        Running qvn(dir.path(), args);
        ASSERT_TRUE(WaitFor(qvn.pid(), [&] { return ResidentKiB(qvn.pid()) > 64 * 1024; }));
        ASSERT_TRUE(qvn.Stop());
        ASSERT_GT(ResidentKiB(qvn.pid()), 64u * 1024) << "stopped after the derivation";
        ExpectNoCopies(qvn.pid(), {{"the passphrase", kPassphrase}});
    }
}

TEST_F(SecretsInMemory, NotOutsideLockedMemoryMidDecrypt) {
    const std::vector<Secret> keys = KeysOf(Encrypted("big", 64 << 20, 10));
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(threads);
        Running qvn(dir.path(), {"decrypt", "-q", "-p", "pw", "--threads", threads, "-c", "big.age"});
        // A full pipe blocks its writes: the chunks ahead were opened meanwhile.
        const int capacity = ::fcntl(qvn.out(), F_GETPIPE_SZ);
        ASSERT_TRUE(WaitFor(qvn.pid(), [&] {
            int queued = 0;
            return ::ioctl(qvn.out(), FIONREAD, &queued) == 0 && queued >= capacity;
        }));
        ASSERT_TRUE(qvn.Stop());
        ExpectNoCopies(qvn.pid(), keys);
    }
}

}  // namespace
}  // namespace qvn
