// SPDX-License-Identifier: MIT
#include "cli/Password.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/base/Scrub.h"
#include "platform/base/Secrets.h"

namespace qvn {

// The whole buffer is registered while it is still all zeros, before any secret byte is stored in
// it.
SecretText::SecretText() { qv::KeepInMemory(m_bytes, sizeof m_bytes); }

SecretText::~SecretText() { Clear(); }

void SecretText::Append(char c) noexcept {
    // Bytes past the capacity are only counted, so the store never leaves the buffer.
    if (m_size < kCapacity) m_bytes[m_size] = c;
    ++m_size;
}

void SecretText::RemoveLast() noexcept {
    if (m_size == 0) return;
    --m_size;
    // Zeroes the byte just dropped. When the size falls from kCapacity + 1 to kCapacity, the
    // dropped byte was never stored, so nothing is touched.
    if (m_size < kCapacity) m_bytes[m_size] = '\0';
}

void SecretText::Clear() noexcept {
    qv::SecureScrub(m_bytes, sizeof m_bytes);
    m_size = 0;
}

bool SecretText::Equals(const SecretText& other) const noexcept {
    // Sizes are compared first, so kept() is the same for both sides.
    return m_size == other.m_size && std::memcmp(m_bytes, other.m_bytes, kept()) == 0;
}

int ReadFirstLine(int fd, SecretText& out) {
    out.Clear();
    // Past this many bytes the line is too long whatever follows (a "\r" may still come).
    const std::size_t enough = qv::kMaxAgePasswordBytes + 2;
    for (;;) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before Clear(), which could change errno.
            const int err = errno;
            out.Clear();
            return err;
        }
        if (n == 0 || c == '\n') {
            // Only a "\r" right before "\n" is dropped; at end of input it stays part of the
            // password.
            if (n == 1 && out.last() == '\r') out.RemoveLast();
            break;
        }
        out.Append(c);
        // The limit lies below kCapacity, so last() still sees a stored byte.
        if (out.size() > enough) break;
    }
    return 0;
}

std::string ReadPasswordFile(const std::string& path, SecretText& out) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return "cannot open the password file " + path + ": " + std::strerror(errno);
    const int err = ReadFirstLine(fd, out);
    // Standard input stays open for later reads.
    if (!standardInput) close(fd);
    if (err != 0) {
        return "cannot read the password from " + (standardInput ? std::string("standard input") : path) +
               ": " + std::strerror(err);
    }
    return {};
}

std::string CheckPassword(const SecretText& password, qv::PasswordLimits limits) {
    const std::string range = std::to_string(limits.min) + " to " + std::to_string(limits.max);
    // An empty password gets its own wording only when the minimum is 1; with a minimum of 5 it is
    // "too short".
    if (password.size() < limits.min)
        return password.size() == 0 && limits.min == 1
                   ? "the password is empty: it needs " + range + " bytes"
                   : "the password is too short: it needs " + range + " bytes";
    if (password.size() > limits.max)
        return "the password is too long: it may have at most " + std::to_string(limits.max) +
               " bytes";
    return {};
}

}  // namespace qvn
