// SPDX-License-Identifier: MIT
// Fuzz target, in memory: arbitrary bytes as a .qvn container for the codec alone (half of the
// inputs behind the right key digest, so that the body is reached), judged against the format's
// rules written apart from the codec; and as plain bytes for an encode-decode round trip, whose
// container must have the format's length and trailer. The key schedule is made once per run; no
// file and no system call per input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/QvnCodec.h"
#include "fuzz/FuzzSupport.h"

namespace {

const qv::QvnCodec& Codec() {
    static const qv::QvnCodec codec(qvfuzz::kPassword, 4);
    return codec;
}
unsigned char g_digest[16];

// Decodes a whole container as the engine does: header, layout, middle pieces in a few calls,
// the last part. Returns the plain length, or -1 when refused; the plain bytes into out.
long Decode(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out) {
    const auto decoder = Codec().NewDecoder();
    const qv::HeaderVerdict header = decoder->Header(data, size, true);
    if (header.kind != qv::HeaderVerdict::Kind::Accepted) return -1;
    const qv::BodyLayout layout = decoder->Layout(size - header.bytes);
    if (!layout.valid) return -1;
    const unsigned char* body = data + header.bytes;
    if (!decoder->CheckLast(body + layout.middlePieces * 8, layout.lastBytes).done()) return -1;
    out.assign(layout.middlePieces * 8 + 8, 0);
    // The middle pieces in uneven calls, as parts and pool pieces cut them.
    std::uint64_t done = 0;
    for (std::uint64_t step = 1; done < layout.middlePieces; step = step * 3 + 1) {
        const std::uint64_t count = std::min<std::uint64_t>(step, layout.middlePieces - done);
        if (!decoder->Pieces(body + done * 8, out.data() + done * 8, done, count)) return -1;
        done += count;
    }
    std::size_t written = 0;
    if (!decoder->Finish(body + done * 8, layout.lastBytes, done, out.data() + done * 8, written).done())
        return -1;
    out.resize(done * 8 + written);
    return static_cast<long>(out.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvfuzz::KeyDigest(g_digest);
    Codec();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    std::vector<unsigned char> container;
    if ((mode & 1) != 0) container.assign(g_digest, g_digest + 16);
    container.insert(container.end(), data + 1, data + size);

    std::vector<unsigned char> plain;
    const long got = Decode(container.data(), container.size(), plain);
    const bool digestFits = container.size() >= 16 && std::memcmp(container.data(), g_digest, 16) == 0;
    const long expected = digestFits ? qvfuzz::ExpectedPlainLength(container.data(), container.size()) : -1;
    if (got != expected) std::abort();

    if ((mode & 2) != 0) {
        // As plain bytes: the encoder's container, cut as a file or a stream would cut it.
        const unsigned char* p = data + 1;
        const std::size_t n = size - 1;
        const auto encoder = Codec().NewEncoder();
        std::vector<unsigned char> out(qv::Codec::kMaxHeaderBytes + n + 32);
        std::size_t at = 0;
        if (!encoder->Header(out.data(), at).done()) std::abort();
        const std::uint64_t middle = n == 0 ? 0 : (n - 1) / 8;
        std::uint64_t done = 0;
        for (std::uint64_t step = 2; done < middle; step = step * 5 + 3) {
            const std::uint64_t count = std::min<std::uint64_t>(step, middle - done);
            encoder->Pieces(p + done * 8, out.data() + at, done, count);
            encoder->Seen(done * 8, out.data() + at, count * 8);
            at += count * 8;
            done += count;
        }
        at += encoder->Finish(p + done * 8, n - done * 8, done, out.data() + at);
        out.resize(at);
        if (out.size() != qv::qvn::ContainerLength(n)) std::abort();
        if (out.back() != qv::qvn::TrailerByte(static_cast<unsigned>(n % 8))) std::abort();
        std::vector<unsigned char> back;
        if (Decode(out.data(), out.size(), back) != static_cast<long>(n)) std::abort();
        if (n > 0 && std::memcmp(back.data(), p, n) != 0) std::abort();
    }
    return 0;
}
