#include "container/StreamCipher.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "crypto/Blowfish.h"
#include "crypto/Md5.h"
#include "platform/base/Scrub.h"

namespace qv {
namespace {

using Status = StreamResult::Status;

constexpr std::size_t kBlock = 8;
constexpr std::size_t kChunk = 4016;            // the unit of the filler rule
constexpr std::size_t kBuffer = 16 * kChunk;    // what one read asks for: whole chunks only
constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
constexpr std::size_t kDigest = 16;
constexpr int kPollMilliseconds = 200;

// The working buffer of one call: room for a full read and one more block (the block held back
// while decrypting, or the last block and trailer while encrypting). Wiped when the call ends.
class Buffer {
public:
    static constexpr std::size_t kSize = kBuffer + 2 * kBlock;
    Buffer() : m_bytes(new unsigned char[kSize]) {}
    ~Buffer() { SecureScrub(m_bytes.get(), kSize); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    unsigned char* data() { return m_bytes.get(); }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
};

class Stream {
public:
    Stream(int in, int out, const StreamOptions& options) : m_in(in), m_out(out), m_options(options) {}

    // Reads until count bytes are in or the input has ended. False after a failure (in result).
    bool Read(unsigned char* buffer, std::size_t count, std::size_t& got) {
        got = 0;
        if (Stop()) return false;
        while (got < count) {
            if (!AwaitInput()) return false;
            const ssize_t n = ::read(m_in, buffer + got, count - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                m_result.bytesRead += static_cast<std::uint64_t>(n);
                if (m_options.bytesRead) m_options.bytesRead->store(m_result.bytesRead);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                return Fail(Status::ReadFailed, errno);
            } else if (Stop()) {
                return false;
            }
        }
        if (m_result.bytesRead >= kLimit) return Fail(Status::TooLarge, EFBIG);
        return true;
    }

    bool Write(const unsigned char* buffer, std::size_t count) {
        while (count > 0) {
            const ssize_t n = ::write(m_out, buffer, count);
            if (n > 0) {
                buffer += n;
                count -= static_cast<std::size_t>(n);
                m_result.bytesWritten += static_cast<std::uint64_t>(n);
            } else if (n == 0) {
                return Fail(Status::WriteFailed, ENOSPC);
            } else if (errno != EINTR) {
                return Fail(Status::WriteFailed, errno);
            } else if (Stop()) {
                return false;
            }
        }
        return true;
    }

    bool Fail(Status status, int osError = 0) {
        m_result.status = status;
        m_result.osError = osError;
        return false;
    }

    const StreamResult& result() const { return m_result; }

private:
    // With a stop to watch for, waits in short slices until the input can be read, so that a
    // signal handled with SA_RESTART does not leave the call waiting on an idle pipe or
    // terminal. False (Interrupted) when the caller wants the call to end.
    bool AwaitInput() {
        if (!m_options.stopRequested) return true;
        for (;;) {
            struct pollfd p {};
            p.fd = m_in;
            p.events = POLLIN;
            const int ready = ::poll(&p, 1, kPollMilliseconds);
            if (ready > 0 || (ready < 0 && errno != EINTR)) return true;  // a read tells the rest
            if (Stop()) return false;
        }
    }

    // True (with the result Interrupted) when the caller wants the call to end.
    bool Stop() {
        if (!m_options.stopRequested || !m_options.stopRequested()) return false;
        Fail(Status::Interrupted);
        return true;
    }

    int m_in, m_out;
    const StreamOptions& m_options;
    StreamResult m_result;
};

void Digest(const unsigned char* key, std::uint32_t keyLength, unsigned char digest[kDigest]) {
    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, key, keyLength);
    Md5Final(digest, &context);
    SecureScrub(&context, sizeof context);
}

bool RunEncrypt(Stream& stream, const unsigned char* key, std::uint32_t keyLength) {
    BlowfishEncryptor cipher(key, keyLength);
    unsigned char digest[kDigest];
    Digest(key, keyLength, digest);
    Buffer buffer;
    unsigned char* const data = buffer.data();

    // The filler of a last partial block is what the start of a 4016-byte block buffer would
    // hold then: the last whole block read singly after the last chunk, else the first block of
    // the last chunk, else (a file shorter than one block) zeros. A read asks for whole chunks,
    // so every full read ends on a chunk boundary and only the last read can end elsewhere.
    unsigned char firstOfLastChunk[kBlock] = {};
    bool headerWritten = false;
    for (;;) {
        std::size_t n = 0;
        if (!stream.Read(data, kBuffer, n)) return false;
        if (!headerWritten && !stream.Write(digest, sizeof digest)) return false;
        headerWritten = true;
        const std::size_t whole = n / kBlock * kBlock;
        cipher.ProcessBlocks(data, whole / kBlock);
        if (n == kBuffer) {
            std::memcpy(firstOfLastChunk, data + kBuffer - kChunk, kBlock);
            if (!stream.Write(data, n)) return false;
            continue;
        }

        const std::size_t chunks = n / kChunk;
        const bool singles = n % kChunk >= kBlock;
        unsigned char last[kBlock];
        if (singles) {
            std::memcpy(last, data + whole - kBlock, kBlock);
        } else if (chunks > 0) {
            std::memcpy(last, data + (chunks - 1) * kChunk, kBlock);
        } else {
            std::memcpy(last, firstOfLastChunk, kBlock);
        }
        std::size_t end = whole;
        const std::size_t r = n % kBlock;
        if (r != 0) {
            std::memcpy(last, data + whole, r);
            cipher.ProcessBlocks(last, 1);
            std::memcpy(data + end, last, kBlock);
            end += kBlock;
        }
        SecureScrub(last, sizeof last);
        data[end++] = static_cast<unsigned char>(r == 0 ? 1 : 9 - r);
        return stream.Write(data, end);
    }
}

bool RunDecrypt(Stream& stream, const unsigned char* key, std::uint32_t keyLength) {
    unsigned char digest[kDigest];
    Digest(key, keyLength, digest);
    BlowfishDecryptor cipher(key, keyLength);

    unsigned char stored[kDigest];
    std::size_t got = 0;
    if (!stream.Read(stored, sizeof stored, got)) return false;
    if (got < sizeof stored || std::memcmp(stored, digest, sizeof digest) != 0)
        return stream.Fail(Status::WrongPassword);

    // The buffer holds one full read and the block before it, which is written only once more
    // input shows that it is not the last one.
    Buffer buffer;
    unsigned char* const data = buffer.data();
    constexpr std::size_t kCapacity = kBuffer + kBlock;
    std::size_t have = 0;
    for (;;) {
        if (!stream.Read(data + have, kCapacity - have, got)) return false;
        have += got;
        if (have == kCapacity) {
            cipher.ProcessBlocks(data, kBuffer / kBlock);
            if (!stream.Write(data, kBuffer)) return false;
            std::memmove(data, data + kBuffer, kBlock);
            have = kBlock;
            continue;
        }
        // The end: whole blocks and the trailer byte, which tells how much of the last block
        // belongs to the file (1 to 8 bytes; an empty file has no block and the trailer 1).
        if (have % kBlock != 1) return stream.Fail(Status::Damaged);
        const std::size_t body = have - 1;
        const unsigned trailer = data[body];
        if (trailer == 0 || trailer > kBlock || trailer - 1 > body) return stream.Fail(Status::Damaged);
        cipher.ProcessBlocks(data, body / kBlock);
        return stream.Write(data, body - (trailer - 1));
    }
}

}  // namespace

StreamResult EncryptStream(int in, int out, const unsigned char* key, std::uint32_t keyLength,
                           const StreamOptions& options) {
    Stream stream(in, out, options);
    RunEncrypt(stream, key, keyLength);
    return stream.result();
}

StreamResult DecryptStream(int in, int out, const unsigned char* key, std::uint32_t keyLength,
                           const StreamOptions& options) {
    Stream stream(in, out, options);
    RunDecrypt(stream, key, keyLength);
    return stream.result();
}

}  // namespace qv
