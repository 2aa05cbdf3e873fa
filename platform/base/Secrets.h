// SPDX-License-Identifier: MIT
// Keeping secrets out of places where they outlive the program: core dumps and swap.
#pragma once
#include <cstddef>

namespace qv {

// No core dump and no ptrace attach by other processes of the same user (PR_SET_DUMPABLE 0,
// RLIMIT_CORE 0). Called once at start by both programs.
void MakeUndumpable();

// Keeps the pages of [data, data + size) in memory (mlock) where the limit allows; false where
// it does not, which is not an error. The pages stay locked: locks do not nest, and unlocking
// one buffer would unlock a neighbour on the same page.
bool KeepInMemory(const void* data, std::size_t size);

// Memory for key material: whole pages of its own, zero-filled, kept in memory where the limit
// allows (mlock) and left out of core dumps; overwritten with zeros before it is given back.
// Every copy of a key, of a digest's input and of a cipher's tables lives in one of these.
void* AllocateSecret(std::size_t size);              // throws std::bad_alloc
void FreeSecret(void* data, std::size_t size) noexcept;  // scrubs, unlocks, releases

// A heap for a library that keeps copies of secrets in memory it allocates (libcrypto copies a
// password, a key and a cipher's state into its own): every block is left out of core dumps,
// small ones are carved from pages kept in memory where the limit allows (large ones, such as
// scrypt's, cannot be: the limit is far smaller), and each block is overwritten with zeros as it
// is freed. malloc, realloc and free as the C library has them, safe on any thread.
void* UndumpableAllocate(std::size_t size) noexcept;              // nullptr when out of memory
void* UndumpableResize(void* data, std::size_t size) noexcept;    // nullptr: out of memory, or size 0
void UndumpableFree(void* data) noexcept;

// Overwrites the kScrubbedStack bytes of the calling thread's stack below the caller's frame,
// where the calls it made kept their locals (a key's copies among them), and first the vector
// registers that calls need not keep, which they may have left holding key bytes.
constexpr std::size_t kScrubbedStack = 16 * 1024;
void ScrubStackBelow() noexcept;

// A buffer of secret bytes in memory from AllocateSecret. Moves, never copies.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    SecretBytes(const void* data, std::size_t size);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace qv
