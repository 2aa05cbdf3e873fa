// SPDX-License-Identifier: MIT
// A source read through a buffer, for the whole runs of Encrypt and Decrypt: lines and blocks,
// with the count of what was given out. (Inside the format's library only.)
#pragma once
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "container/age/AgeFormat.h"

namespace qv::age {

class Reader {
public:
    explicit Reader(Source& source) : m_source(source), m_buffer(64 * 1024) {}

    // Fills up to n bytes; returns how many (fewer only at the end), or -1 on a read error,
    // *given (when asked) then telling how many came before it.
    long ReadFull(unsigned char* out, std::size_t n, std::size_t* given = nullptr) {
        std::size_t got = std::min(n, m_back.size() - m_backAt);
        std::memcpy(out, m_back.data() + m_backAt, got);
        m_backAt += got;
        const auto failed = [&] {
            if (given) *given = got;
            return -1L;
        };
        if (got < n && m_failNext) {
            m_failNext = false;
            return failed();
        }
        while (got < n) {
            if (m_begin < m_end) {
                const std::size_t take = std::min(n - got, m_end - m_begin);
                std::memcpy(out + got, m_buffer.data() + m_begin, take);
                m_begin += take;
                got += take;
                continue;
            }
            if (n - got >= m_buffer.size()) {  // large reads go straight to the caller
                const long r = ReadSome(out + got, n - got);
                if (r < 0) return failed();
                if (r == 0) break;
                got += static_cast<std::size_t>(r);
                continue;
            }
            const int filled = Fill();
            if (filled < 0) return failed();
            if (filled == 0) break;
        }
        if (given) *given = got;
        return static_cast<long>(got);
    }

    // Gives n bytes back: the next reads give them first (after those given back before).
    void Unread(const unsigned char* data, std::size_t n) {
        m_back.erase(m_back.begin(), m_back.begin() + static_cast<std::ptrdiff_t>(m_backAt));
        m_backAt = 0;
        m_back.insert(m_back.end(), data, data + n);
    }

    // The read that failed (osError) is told again after the bytes given back.
    void FailAgain() { m_failNext = true; }

    int osError() const { return m_osError; }

private:
    long ReadSome(unsigned char* out, std::size_t n) {
        for (;;) {
            const long r = m_source.Read(out, n);
            if (r >= 0) return r;
            if (errno == EINTR) continue;
            m_osError = errno;
            return -1;
        }
    }
    int Fill() {
        m_begin = m_end = 0;
        const long r = ReadSome(m_buffer.data(), m_buffer.size());
        if (r < 0) return -1;
        m_end = static_cast<std::size_t>(r);
        return r > 0 ? 1 : 0;
    }

    Source& m_source;
    std::vector<unsigned char> m_buffer;
    std::size_t m_begin = 0, m_end = 0;
    std::vector<unsigned char> m_back;  // given back, from m_backAt on
    std::size_t m_backAt = 0;
    bool m_failNext = false;
    int m_osError = 0;
};

}  // namespace qv::age
