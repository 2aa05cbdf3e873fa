// Key material of the age format (the file key, the wrap key, the payload key, the passphrase):
// a fixed buffer kept in memory (never swapped out where the system allows) and overwritten
// when it goes.
#pragma once
#include <cstddef>
#include <cstring>

#include "platform/base/Scrub.h"
#include "platform/base/Secrets.h"

namespace qv::age {

template <std::size_t N>
class Secret {
public:
    Secret() { KeepInMemory(m_bytes, N); }
    ~Secret() { SecureScrub(m_bytes, N); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    // Copies n <= N bytes in (the rest stays zero) and remembers n.
    void Assign(const unsigned char* data, std::size_t n) {
        SecureScrub(m_bytes, N);
        m_size = n < N ? n : N;
        if (m_size != 0) std::memcpy(m_bytes, data, m_size);
    }
    // Its first n <= N bytes are the secret (after they were written through data()).
    void Resize(std::size_t n) { m_size = n < N ? n : N; }
    unsigned char* data() { return m_bytes; }
    const unsigned char* data() const { return m_bytes; }
    std::size_t size() const { return m_size; }
    static constexpr std::size_t capacity() { return N; }

private:
    unsigned char m_bytes[N] = {};
    std::size_t m_size = N;
};

constexpr std::size_t kKeyBytes = 32;
using Key = Secret<kKeyBytes>;

}  // namespace qv::age
