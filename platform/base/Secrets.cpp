// SPDX-License-Identifier: MIT
#include "platform/base/Secrets.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cstring>
#include <new>
#include <utility>

#include "platform/base/Scrub.h"

namespace qv {
namespace {

// AllocateSecret maps whole pages, notes the mapping's length and lock state in a Head at the
// front and returns the address 64 bytes in. FreeSecret steps back by the same 64 bytes to find
// that record, so it must be given exactly the pointer returned. SecretBytes owns one such block
// and hands it on by moving.
std::size_t PageSize() {
    static const std::size_t size = [] {
        const long n = ::sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
    }();
    return size;
}

// Each allocation: its own pages, the first holding a small record in front of the bytes.
struct Head {
    std::size_t mapped;
    bool locked;
};
constexpr std::size_t kHead = 64;  // keeps the bytes aligned for any use

Head* HeadOf(const void* data) {
    return reinterpret_cast<Head*>(static_cast<unsigned char*>(const_cast<void*>(data)) - kHead);
}

}  // namespace

void MakeUndumpable() {
#if defined(__linux__)
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    struct rlimit none {};
    ::setrlimit(RLIMIT_CORE, &none);
}

bool KeepInMemory(const void* data, std::size_t size) {
    return data != nullptr && size != 0 && ::mlock(data, size) == 0;
}

void* AllocateSecret(std::size_t size) {
    const std::size_t page = PageSize();
    // Rounds header plus bytes up to whole pages: with pages of 4096, 100 bytes need 164 and map
    // 4096, while 4033 need 4097 and map 8192. Size 0 counts as one byte, so it too gets a real
    // block.
    const std::size_t mapped = (kHead + (size == 0 ? 1 : size) + page - 1) / page * page;
    void* pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
#if defined(MADV_DONTDUMP)
    ::madvise(pages, mapped, MADV_DONTDUMP);
#endif
    auto* head = static_cast<Head*>(pages);
    head->mapped = mapped;
    // A refused lock is recorded, not raised: the memory stays usable and FreeSecret then skips
    // munlock.
    head->locked = ::mlock(pages, mapped) == 0;
    return static_cast<unsigned char*>(pages) + kHead;
}

void FreeSecret(void* data, std::size_t size) noexcept {
    if (data == nullptr) return;
    Head* head = HeadOf(data);
    // Both fields are copied out first because the scrub wipes the record too.
    const std::size_t mapped = head->mapped;
    const bool locked = head->locked;
    (void)size;
    SecureScrub(head, mapped);  // the whole mapping: no byte of it is left as it was
    if (locked) ::munlock(head, mapped);
    ::munmap(head, mapped);
}

SecretBytes::SecretBytes(std::size_t size)
    : m_data(static_cast<unsigned char*>(AllocateSecret(size))), m_size(size) {}

SecretBytes::SecretBytes(const void* data, std::size_t size) : SecretBytes(size) {
    if (size != 0) std::memcpy(m_data, data, size);
}

SecretBytes::~SecretBytes() { FreeSecret(m_data, m_size); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    // Without this test a self-move would free the block and keep the dangling pointer.
    if (this != &other) {
        FreeSecret(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

}  // namespace qv
