// SPDX-License-Identifier: MIT
// Fuzz target, differential: arbitrary bytes as an age file (binary or text form) under the fuzz
// password, decrypted by the engine as a file on one thread, as a file on three (the threshold
// lowered so that a few chunks are spread over them) and as a stream, all from memory files: one
// verdict (its kind and its reason) every way, the same plaintext on success, and on a failure
// nothing released but whole chunks. A success only for a length the format allows. Work factors
// above 4 are refused before any derivation, so every input costs little.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "container/AgeCodec.h"
#include "container/CipherBatch.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzSupport.h"

namespace {

using qvfuzz::Run;

// The same verdict: its kind and its reason.
bool Same(const qv::Outcome& a, const qv::Outcome& b) { return a.kind == b.kind && a.reason == b.reason; }

qv::AgeSettings Settings() {
    qv::AgeSettings settings;
    settings.maxWorkFactor = 4;
    return settings;
}

struct State {
    qv::AgeCodec codec{qvfuzz::kPassword, sizeof qvfuzz::kPassword - 1, Settings()};
    qv::CodecChoice choice{{&codec}};
    qv::CipherBatch one{1};
    qv::CipherBatch three{3};
    int in = qvfuzz::MemoryFile("in");
    int out = qvfuzz::MemoryFile("out");
};

State& S() {
    static State state;
    return state;
}

Run AsFile(qv::CipherBatch& batch) {
    return qvfuzz::AsFile(qv::Direction::Decrypt, S().choice, batch, S().in, S().out);
}

Run AsStream() { return qvfuzz::AsStream(qv::Direction::Decrypt, S().choice, S().in, S().out); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qvfuzz::Fill(S().in, data, size);
    const Run a = AsFile(S().one), b = AsFile(S().three), c = AsStream();
    for (const Run* r : {&a, &b, &c}) {
        if (!Same(r->outcome, a.outcome)) std::abort();
        if (a.outcome.done() && r->output != a.output) std::abort();
        if (!a.outcome.done() && r->output.size() % qv::age::kChunkBytes != 0) std::abort();
    }
    // Binary and whole: the header, the 16-byte nonce, and 16 bytes of tag a chunk.
    if (a.outcome.done() && size > 0 && data[0] == 'a') {
        const std::size_t plain = a.output.size();
        const std::size_t chunks = plain == 0 ? 1 : (plain + qv::age::kChunkBytes - 1) / qv::age::kChunkBytes;
        if (size < plain + 16 * chunks + 16) std::abort();
    }
    return 0;
}
