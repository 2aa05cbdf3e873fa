// SPDX-License-Identifier: MIT
// The password of qvn: read from a file, standard input or the terminal, checked, and wiped
// from memory when its owner goes.
#pragma once
#include <cstddef>
#include <string>

#include "jobs/CipherJob.h"

namespace qvn {

using qv::kMaxPasswordBytes;
using qv::kMinPasswordBytes;

// A line of secret text in a fixed buffer that is scrubbed when it is cleared or destroyed.
// It keeps up to kCapacity bytes and counts every byte appended, so a longer line is still
// recognised as too long.
class SecretText {
public:
    static constexpr std::size_t kCapacity = qv::kMaxAgePasswordBytes + 8;

    SecretText();  // kept in memory where the system allows (never swapped out)
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    void Append(char c) noexcept;
    void RemoveLast() noexcept;  // no-op when empty
    void Clear() noexcept;

    // Every byte appended, also those beyond the capacity.
    std::size_t size() const noexcept { return m_size; }
    // The bytes kept: min(size(), kCapacity).
    const char* data() const noexcept { return m_bytes; }
    std::size_t kept() const noexcept { return m_size < kCapacity ? m_size : kCapacity; }
    char last() const noexcept { return m_size && m_size <= kCapacity ? m_bytes[m_size - 1] : '\0'; }
    bool Equals(const SecretText& other) const noexcept;

private:
    char m_bytes[kCapacity] = {};
    std::size_t m_size = 0;
};

// Reads the first line of fd into out, without its line end ("\n" or "\r\n"). Reads one byte at
// a time, so nothing after the line is consumed (standard input stays usable), and stops early
// once the line is certainly too long. Returns 0, or an errno value after a read error.
int ReadFirstLine(int fd, SecretText& out);

// Reads the password file ("-" = standard input). Returns an empty string, or the message for
// the failure (without the "qvn: " prefix).
std::string ReadPasswordFile(const std::string& path, SecretText& out);

// Empty when the password is acceptable (within limits: 5 to 56 bytes for .qvn encryption, 1 to
// 1,024 for age encryption and for decryption), else the message.
std::string CheckPassword(const SecretText& password,
                          qv::PasswordLimits limits = {kMinPasswordBytes, kMaxPasswordBytes});

}  // namespace qvn
