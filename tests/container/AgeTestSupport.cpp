// SPDX-License-Identifier: MIT
#include "AgeTestSupport.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "container/CipherBatch.h"
#include "container/Engine.h"
#include "platform/base/CFile.h"

#include "container/age/AgeBase64.h"
#include "container/age/AgeCrypto.h"
#include "tests/support/ThreadsAsAsked.h"

namespace qv::age::test {
namespace {

// ScryptStanza wraps this key, BuildAge derives the MAC and payload keys from it, and
// BuilderRandom hands it out first. All three must use the same bytes, or a stanza made on its own
// would no longer fit the file around it.
const unsigned char kFileKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kSalt[16] = {'s', 'a', 'l', 't', 's', 'a', 'l', 't',
                                 's', 'a', 'l', 't', 's', 'a', 'l', 't'};

std::string B64(const std::string& bytes) {
    return EncodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

const unsigned char* U(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string ScryptStanza(const std::string& passphrase, const std::string& workFactor,
                         const std::string* saltText, const std::string* bodyText) {
    // The wrap key always comes from kSalt. A given saltText or bodyText replaces only the printed
    // field, so the rest of the stanza stays as in a sound one.
    std::string salt(reinterpret_cast<const char*>(kSalt), sizeof kSalt);
    std::string label = "age-encryption.org/v1/scrypt" + salt;
    SecretBytes wrap(kKeyBytes), fileKey(kKeyBytes);
    // Above 16 no test derives its key (it is refused first): the wrap key is left all zeros.
    const int logN = std::atoi(workFactor.c_str());
    // Text that atoi reads as 0, such as an empty or non-numeric work factor, skips the derivation
    // too, yet is still printed as given.
    if (logN >= 1 && logN <= 16) Scrypt(U(passphrase), passphrase.size(), U(label), label.size(), logN, wrap);
    std::memcpy(fileKey.data(), kFileKey, sizeof kFileKey);
    unsigned char zero[12] = {}, body[32];
    // The 16 key bytes and the 16-byte tag fill the 32-byte body exactly; the rest of fileKey is
    // not used.
    Seal(wrap, zero, fileKey.data(), 16, body);
    return "-> scrypt " + (saltText ? *saltText : B64(salt)) + " " + workFactor + "\n" +
           (bodyText ? *bodyText : EncodeBase64(body, sizeof body)) + "\n";
}

std::string BuildAge(const AgeParts& parts) {
    std::string header = parts.version + "\n";
    if (parts.stanzas.empty()) header += ScryptStanza(parts.passphrase);
    for (const std::string& stanza : parts.stanzas) header += stanza;
    // The MAC covers the header up to and including these dashes, but not the space, the MAC text
    // or the line end added later.
    header += "---";
    SecretBytes fileKey(kKeyBytes), macKey(kKeyBytes), payloadKey(kKeyBytes);
    std::memcpy(fileKey.data(), kFileKey, sizeof kFileKey);
    unsigned char mac[32];
    Hkdf(fileKey, 16, nullptr, 0, "header", macKey);
    HmacSha256(macKey, U(header), header.size(), mac);
    // Flipping a bit of the finished MAC keeps its length and encoding valid, so only the
    // comparison can fail.
    if (!parts.soundMac) mac[5] ^= 1;
    std::string file = header + " " + EncodeBase64(mac, sizeof mac) + (parts.macLineCR ? "\r\n" : "\n");
    file += parts.nonce;
    // The file gets the nonce as given, while the key derivation reads 16 bytes. This copy is
    // padded with zeros or cut to that length, so a short nonce is not read past its end.
    std::string nonce = parts.nonce;
    nonce.resize(16);
    Hkdf(fileKey, 16, U(nonce), 16, "payload", payloadKey);
    std::vector<AgeParts::Chunk> chunks = parts.chunks;
    if (chunks.empty()) chunks.push_back({parts.plaintext, true});
    std::uint64_t index = 0;
    for (const AgeParts::Chunk& chunk : chunks) {
        unsigned char n[12] = {};
        // The chunk counter goes big-endian into bytes 3 to 10, and byte 11 holds the last flag.
        // Index 258 gives n[9] = 1 and n[10] = 2.
        for (int i = 0; i < 8; ++i) n[10 - i] = static_cast<unsigned char>(index >> (8 * i));
        n[11] = chunk.last ? 1 : 0;
        std::string sealed(chunk.plaintext.size() + 16, '\0');
        Seal(payloadKey, n, U(chunk.plaintext), chunk.plaintext.size(),
             reinterpret_cast<unsigned char*>(sealed.data()));
        file += sealed;
        ++index;
    }
    return file + parts.tail;
}

std::string Plaintext(std::size_t n) {
    std::string text(n, '\0');
    std::uint32_t x = 0x12345678;
    for (std::size_t i = 0; i < n; ++i) {
        // The unsigned product wraps modulo 2^32, so the sequence is the same on each run and a
        // shorter plaintext is a prefix of a longer one. Tests rely on this when they call
        // Plaintext again for the expected bytes.
        x = x * 1103515245 + 12345;
        // Takes bits 23 to 30, because the low bits of such a generator repeat after very few
        // steps.
        text[i] = static_cast<char>(x >> 23);
    }
    return text;
}

std::string Built(const std::string& plain) {
    std::vector<AgeParts::Chunk> chunks;
    // The chunks.empty() test lets an empty plaintext through once. With exactly two chunks' worth
    // of bytes, the second is flagged last and the loop ends, without an empty chunk after it.
    for (std::size_t at = 0; at < plain.size() || chunks.empty(); at += kChunkBytes)
        chunks.push_back({plain.substr(at, kChunkBytes), at + kChunkBytes >= plain.size()});
    return WithChunks(chunks);
}

RandomSource BuilderRandom() {
    // The position is shared, so copies of the returned source continue one sequence instead of
    // each starting over.
    auto taken = std::make_shared<std::size_t>(0);
    return [taken](unsigned char* out, std::size_t n) {
        std::string bytes(reinterpret_cast<const char*>(kFileKey), sizeof kFileKey);
        bytes.append(reinterpret_cast<const char*>(kSalt), sizeof kSalt);
        bytes += AgeParts().nonce;
        // There are 48 bytes in all. A request that goes beyond them fails and takes nothing.
        if (*taken + n > bytes.size()) return false;
        std::memcpy(out, bytes.data() + *taken, n);
        *taken += n;
        return true;
    };
}

namespace {

// A memory file holding bytes, at its start.
int MemoryFile(const std::string& bytes) {
    const int fd = ::memfd_create("age-test", MFD_CLOEXEC);
    // The write moves the file position to the end, so it is set back for readers that start from
    // the current position.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    return fd;
}

std::string Contents(int fd) {
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    // Reads from offset 0 whatever the position, which the lseek above left at the end.
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) std::abort();
    return bytes;
}

}  // namespace

EngineRun AsFile(Direction direction, const AgeCodec& codec, const std::string& input, unsigned threads,
                 std::uint64_t parallelFrom) {
    CFile source, output;
    source.Attach(MemoryFile(input));
    output.Attach(MemoryFile(""));
    struct stat status {};
    if (::fstat(source.Descriptor(), &status) != 0) std::abort();
    // The second argument stands in for the processor count, which would otherwise limit the
    // threads on a small machine.
    CipherBatch batch(threads, qv::test::kThreadsAsAsked);
    EngineOptions options;
    options.batch = &batch;
    options.parallelFrom = parallelFrom;
    EngineRun run;
    run.outcome = RunFile(direction, CodecChoice{{&codec}}, source, status, output, options);
    // Taken whatever the outcome, so a failed run also shows what it had written.
    run.output = Contents(output.Descriptor());
    return run;
}

EngineRun AsStream(Direction direction, const AgeCodec& codec, const std::string& input, unsigned threads,
                   bool pipe, std::size_t step, std::uint64_t parallelFrom) {
    // Runs once, at the first call, and stays in force for the whole process. Without it, a write
    // to the closed pipe would end the test program.
    static const bool kNoSigpipe = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)kNoSigpipe;  // (a filler still writing when the engine stops gets EPIPE)
    int in = -1;
    std::thread filler;
    if (pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) std::abort();
        in = ends[0];
        // input is captured by reference, which holds because the thread is joined before this
        // function returns. The descriptor is copied, as ends goes out of scope sooner. Closing it
        // after the loop is what gives the engine its end of input.
        filler = std::thread([&input, step, fd = ends[1]] {
            for (std::size_t at = 0; at < input.size();) {
                // With step 1000, an input of 2500 bytes goes out as 1000, 1000 and 500. A write
                // that takes less is continued from where it stopped.
                const ssize_t n = ::write(fd, input.data() + at, std::min(step, input.size() - at));
                if (n <= 0) break;  // (the engine stopped reading)
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    } else {
        in = MemoryFile(input);
    }
    const int out = MemoryFile("");
    CipherBatch batch(threads, qv::test::kThreadsAsAsked);
    EngineOptions options;
    options.batch = &batch;
    options.parallelFrom = parallelFrom;
    EngineRun run;
    run.outcome = RunStream(direction, CodecChoice{{&codec}}, in, out, options);
    ::close(in);
    // The read end must be closed before this join: if the engine stopped early, the filler may be
    // blocked on a full pipe, and only that close wakes it.
    if (filler.joinable()) filler.join();
    run.output = Contents(out);
    ::close(out);
    return run;
}

std::string Armored(const std::string& binary, const std::string& lineEnd) {
    const std::string text =
        EncodeBase64(reinterpret_cast<const unsigned char*>(binary.data()), binary.size(), true);
    std::string out = "-----BEGIN AGE ENCRYPTED FILE-----" + lineEnd;
    // 96 bytes encode to 128 characters and give two full lines with no empty one after them; an
    // empty input gives no line between the markers.
    for (std::size_t at = 0; at < text.size(); at += 64) out += text.substr(at, 64) + lineEnd;
    return out + "-----END AGE ENCRYPTED FILE-----" + lineEnd;
}

}  // namespace qv::age::test
