// Fuzz target: arbitrary bytes as a container for DecryptStream, read from memory (a memfd, so
// that no file is created per input), half of the inputs behind the right key digest; and as
// plain bytes for a stream round trip, which must give them back.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/StreamCipher.h"
#include "fuzz/FuzzPassword.h"

namespace {

using qvfuzz::kPassword;

unsigned char g_digest[16];
int g_in = -1, g_out = -1, g_back = -1;

int MemoryFile(const char* name) {
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

// Empties fd and leaves it at its start.
void Reset(int fd) {
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

void Put(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0) std::abort();
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void Rewind(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
}

std::vector<unsigned char> Contents(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (size > 0 && ::pread(fd, bytes.data(), bytes.size(), 0) != size) std::abort();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_in = MemoryFile("container");
    g_out = MemoryFile("plain");
    g_back = MemoryFile("back");
    qvfuzz::KeyDigest(g_digest);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    const unsigned char* body = data + 1;
    const std::size_t bodySize = size - 1;

    // As a container, half of the time behind the right digest.
    const bool withDigest = (mode & 1) != 0;
    Reset(g_in);
    Reset(g_out);
    if (withDigest) Put(g_in, g_digest, sizeof g_digest);
    Put(g_in, body, bodySize);
    Rewind(g_in);
    const qv::StreamResult result = qv::DecryptStream(g_in, g_out, kPassword, 4);
    const std::size_t containerSize = bodySize + (withDigest ? 16 : 0);
    if (result.status == qv::StreamResult::Status::Done) {
        // Only a container with whole blocks and a trailer of 1 to 8; the output is n - t bytes.
        if (containerSize < 17) std::abort();
        const std::size_t n = containerSize - 16;
        if (n % 8 != 1) std::abort();
        const unsigned char trailer = body[bodySize - 1];  // the container's last byte
        if (trailer < 1 || trailer > 8 || trailer > n) std::abort();
        if (Contents(g_out).size() != n - trailer) std::abort();
    } else if (result.status == qv::StreamResult::Status::WrongPassword) {
        if (Contents(g_out).size() != 0) std::abort();  // nothing is written on a wrong password
    }

    // As plain bytes: encrypt, decrypt, compare.
    if ((mode & 2) != 0) {
        Reset(g_in);
        Reset(g_out);
        Reset(g_back);
        Put(g_in, body, bodySize);
        Rewind(g_in);
        if (qv::EncryptStream(g_in, g_out, kPassword, 4).status != qv::StreamResult::Status::Done) std::abort();
        if (Contents(g_out).size() != 17 + 8 * ((bodySize + 7) / 8)) std::abort();
        Rewind(g_out);
        if (qv::DecryptStream(g_out, g_back, kPassword, 4).status != qv::StreamResult::Status::Done) std::abort();
        const std::vector<unsigned char> back = Contents(g_back);
        if (back.size() != bodySize || (bodySize && std::memcmp(back.data(), body, bodySize) != 0))
            std::abort();
    }
    return 0;
}
