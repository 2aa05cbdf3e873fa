// SPDX-License-Identifier: MIT
// Fuzz target, differential: arbitrary bytes as a container (half behind the right digest)
// decrypted by the engine as a file on one thread, as a file on three (the threshold lowered so
// that a few hundred bytes are spread over them), and as a stream, all from memory files: one
// verdict and the same bytes every way, and those the format's rules allow. As plain bytes: the
// three give one container, which decrypts back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/CipherBatch.h"
#include "container/Engine.h"
#include "container/QvnCodec.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzSupport.h"

namespace {

using qvfuzz::Run;

struct State {
    qv::QvnCodec codec{qvfuzz::kPassword, 4};
    qv::CodecChoice choice{{&codec}};
    qv::CipherBatch one{1};
    qv::CipherBatch three{3};
    int in = qvfuzz::MemoryFile("in");
    int out = qvfuzz::MemoryFile("out");
    unsigned char digest[16];
};

State& S() {
    static State state;
    return state;
}

Run AsFile(qv::Direction way, qv::CipherBatch& batch) { return qvfuzz::AsFile(way, S().choice, batch, S().in, S().out); }

Run AsStream(qv::Direction way) { return qvfuzz::AsStream(way, S().choice, S().in, S().out); }

// The three ways, compared; returns the first.
Run AllWays(qv::Direction way) {
    const Run a = AsFile(way, S().one), b = AsFile(way, S().three), c = AsStream(way);
    for (const Run* r : {&b, &c}) {
        if (r->outcome.kind != a.outcome.kind) std::abort();
        if (a.outcome.done() && r->output != a.output) std::abort();
    }
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qvfuzz::KeyDigest(S().digest);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    State& s = S();
    const unsigned mode = data[0];
    const bool withDigest = (mode & 1) != 0;
    qvfuzz::Fill(s.in, withDigest ? s.digest : nullptr, withDigest ? 16 : 0, data + 1, size - 1);
    const std::vector<unsigned char> container = qvfuzz::Contents(s.in);
    const Run decrypted = AllWays(qv::Direction::Decrypt);
    const bool digestFits = container.size() >= 16 && std::memcmp(container.data(), s.digest, 16) == 0;
    const long expected = digestFits ? qvfuzz::ExpectedPlainLength(container.data(), container.size()) : -1;
    if (decrypted.outcome.done() != (expected >= 0)) std::abort();
    if (decrypted.outcome.done() && decrypted.output.size() != static_cast<std::size_t>(expected)) std::abort();
    // A container is judged before anything is written: a refused one leaves its output empty.
    if (!decrypted.outcome.done() && !decrypted.output.empty()) std::abort();

    if ((mode & 2) != 0) {
        qvfuzz::Fill(s.in, data + 1, size - 1);
        const Run encrypted = AllWays(qv::Direction::Encrypt);
        if (!encrypted.outcome.done() || encrypted.output.size() != qv::qvn::ContainerLength(size - 1))
            std::abort();
        qvfuzz::Fill(s.in, encrypted.output.data(), encrypted.output.size());
        const Run back = AllWays(qv::Direction::Decrypt);
        if (!back.outcome.done() || back.output.size() != size - 1 ||
            (size > 1 && std::memcmp(back.output.data(), data + 1, size - 1) != 0))
            std::abort();
    }
    return 0;
}
