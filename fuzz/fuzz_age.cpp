// SPDX-License-Identifier: MIT
// Fuzz target, in memory: arbitrary bytes as an age file (binary or text form) under the fuzz
// password, read twice, all at once in rounds of three chunks and a few bytes at a time in rounds
// of one: the same verdict and the same plaintext both ways, plaintext only on success, and a
// success only for a length the format allows. Work factors above 4 are refused before any
// derivation, so every input costs little.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "container/age/AgeFormat.h"
#include "fuzz/FuzzSupport.h"

namespace {

class Memory : public qv::age::Source {
public:
    Memory(const std::uint8_t* data, std::size_t size, std::size_t step)
        : m_data(data), m_size(size), m_step(step) {}
    long Read(unsigned char* buffer, std::size_t n) override {
        const std::size_t take = std::min({n, m_step, m_size - m_at});
        std::memcpy(buffer, m_data + m_at, take);
        m_at += take;
        return static_cast<long>(take);
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size, m_at = 0, m_step;
};

class Text : public qv::age::Sink {
public:
    bool Write(const unsigned char* data, std::size_t n) override {
        bytes.append(reinterpret_cast<const char*>(data), n);
        return true;
    }
    std::string bytes;
};

qv::age::Outcome Read(const std::uint8_t* data, std::size_t size, std::size_t step, unsigned rounds,
                      std::string& plain) {
    qv::age::Options options;
    options.maxWorkFactor = 4;
    options.chunksPerRound = rounds;
    Memory in(data, size, step);
    Text out;
    const qv::age::Outcome outcome =
        qv::age::Decrypt(qvfuzz::kPassword, sizeof qvfuzz::kPassword - 1, in, out, options);
    plain = out.bytes;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string whole, pieces;
    const qv::age::Outcome a = Read(data, size, SIZE_MAX, 3, whole);
    const qv::age::Outcome b = Read(data, size, 7, 1, pieces);
    if (a.error != b.error) std::abort();
    if (a.ok() && whole != pieces) std::abort();
    if (!a.ok() && !whole.empty() && whole.size() % qv::age::kChunkBytes != 0) std::abort();
    // Binary and whole: the header, the 16-byte nonce, and 16 bytes of tag a chunk.
    if (a.ok() && size > 0 && data[0] == 'a') {
        const std::size_t chunks = whole.empty() ? 1 : (whole.size() + qv::age::kChunkBytes - 1) / qv::age::kChunkBytes;
        if (size < whole.size() + 16 * chunks + 16) std::abort();
    }
    return 0;
}
