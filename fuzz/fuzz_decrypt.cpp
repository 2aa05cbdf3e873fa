// Fuzz target: arbitrary bytes as a container for DecryptFile (half of the inputs behind the
// right key digest, so the decrypting path is reached), and as a plain file for an
// encrypt-decrypt round trip. Files live in one scratch folder, removed at exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "container/CipherBatch.h"
#include "container/FileCipher.h"
#include "fuzz/FuzzPassword.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ScriptedPrompter.h"

namespace {

using qvfuzz::kPassword;
std::string g_dir;
unsigned char g_digest[16];

std::string Path(const char* name) { return g_dir + "/" + name; }


void WriteFile(const std::string& path, const unsigned char* a, std::size_t na,
               const unsigned char* b, std::size_t nb) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    if ((na && ::write(fd, a, na) != static_cast<ssize_t>(na)) ||
        (nb && ::write(fd, b, nb) != static_cast<ssize_t>(nb)))
        std::abort();
    ::close(fd);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    unsigned char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    ::close(fd);
    return bytes;
}

off_t FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static qvtest::SilentPrompter prompter;  // every message is answered at once, none kept
    static qvtest::ScratchFolder scratch("qv-fuzz");
    g_dir = scratch.path();
    qvfuzz::KeyDigest(g_digest);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    const unsigned char* body = data + 1;
    const std::size_t bodySize = size - 1;
    FileCipher cipher;
    // One batch for the whole run, as a batch command has: its pool enciphers the larger inputs.
    static qv::CipherBatch batch;
    qv::OutputOptions options;
    options.batch = &batch;

    // As a container, half of the time behind the right digest.
    const bool withDigest = (mode & 1) != 0;
    WriteFile(Path("c.qvn"), withDigest ? g_digest : nullptr, withDigest ? 16 : 0, body, bodySize);
    const std::size_t containerSize = bodySize + (withDigest ? 16 : 0);
    if (cipher.DecryptFile(Path("c.qvn").c_str(), Path("out").c_str(), kPassword, 4, options) == 1) {
        // Success only for a container with a trailer of 1 to 8; the output is n - t bytes
        // long, t being the byte after the whole blocks.
        if (containerSize < 16) std::abort();
        const std::size_t n = containerSize - 16;
        if (n % 8 == 0) std::abort();
        const std::size_t trailerAt = 16 + n / 8 * 8;  // offset in the container
        const unsigned char trailer = withDigest ? body[trailerAt - 16] : body[trailerAt];
        if (trailer < 1 || trailer > 8 || trailer > n) std::abort();
        if (FileSize(Path("out")) != static_cast<off_t>(n - trailer)) std::abort();
    }

    // As a plain file: encrypt, decrypt, compare.
    if ((mode & 2) != 0) {
        WriteFile(Path("p"), body, bodySize, nullptr, 0);
        if (cipher.EncryptFile(Path("p").c_str(), Path("p.qvn").c_str(), kPassword, 4, options) != 1)
            std::abort();
        if (FileSize(Path("p.qvn")) != static_cast<off_t>(17 + 8 * ((bodySize + 7) / 8))) std::abort();
        if (cipher.DecryptFile(Path("p.qvn").c_str(), Path("p.out").c_str(), kPassword, 4, options) != 1)
            std::abort();
        const std::vector<unsigned char> back = ReadFile(Path("p.out"));
        if (back.size() != bodySize || (bodySize && std::memcmp(back.data(), body, bodySize) != 0))
            std::abort();
    }
    return 0;
}
