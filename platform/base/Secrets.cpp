// SPDX-License-Identifier: MIT
#include "platform/base/Secrets.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cstring>
#include <mutex>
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

// Fresh pages left out of core dumps, locked when lock is true and the limit allows (locked
// tells); nullptr when none are to be had.
void* MapUndumpable(std::size_t bytes, bool lock, bool* locked = nullptr) {
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
#if defined(MADV_DONTDUMP)
    ::madvise(pages, bytes, MADV_DONTDUMP);
#endif
    const bool kept = lock && ::mlock(pages, bytes) == 0;
    if (locked != nullptr) *locked = kept;
    return pages;
}

// The undumpable heap. Each block has a record in front of it: its room, and the length of its
// own mapping (0 for a block of a size class, carved from a shared arena).
struct Block {
    std::size_t room;
    std::size_t mapped;
};
constexpr std::size_t kBlockHead = 16;  // (keeps the bytes 16-aligned)
static_assert(sizeof(Block) <= kBlockHead, "a block's record");
constexpr std::size_t kClasses = 9;                  // rooms of 16 << 0 .. 16 << 8 bytes
constexpr std::size_t kArenaBytes = 256 * 1024;      // carved into blocks of the classes
constexpr std::size_t kLockedMappingAtMost = 1 << 20;  // greater ones are never locked

Block* BlockOf(void* data) { return reinterpret_cast<Block*>(static_cast<unsigned char*>(data) - kBlockHead); }

// Constant-initialised, never torn down: libcrypto allocates from it before main and may free
// into it as the program ends.
struct UndumpableHeap {
    std::mutex mutex;
    void* free[kClasses] = {};  // the freed blocks of each class, linked through their first bytes
    unsigned char* arena = nullptr;
    std::size_t left = 0;

    void* Take(std::size_t size) {
        std::size_t klass = 0;
        while (klass < kClasses && (std::size_t{16} << klass) < size) ++klass;
        if (klass == kClasses) return Mapped(size);
        const std::size_t room = std::size_t{16} << klass;
        std::lock_guard<std::mutex> lock(mutex);
        if (void* data = free[klass]) {
            std::memcpy(&free[klass], data, sizeof(void*));
            SecureScrub(data, sizeof(void*));
            return data;
        }
        if (left < kBlockHead + room) {
            auto* pages = static_cast<unsigned char*>(MapUndumpable(kArenaBytes, true));
            if (pages == nullptr) return nullptr;
            arena = pages;  // (the rest of the one before is left unused)
            left = kArenaBytes;
        }
        auto* block = reinterpret_cast<Block*>(arena);
        block->room = room;
        block->mapped = 0;
        arena += kBlockHead + room;
        left -= kBlockHead + room;
        return reinterpret_cast<unsigned char*>(block) + kBlockHead;
    }

    static void* Mapped(std::size_t size) {
        const std::size_t page = PageSize();
        if (size > SIZE_MAX - kBlockHead - page) return nullptr;
        const std::size_t mapped = (kBlockHead + size + page - 1) / page * page;
        void* pages = MapUndumpable(mapped, mapped <= kLockedMappingAtMost);
        if (pages == nullptr) return nullptr;
        auto* block = static_cast<Block*>(pages);
        block->room = mapped - kBlockHead;
        block->mapped = mapped;
        return static_cast<unsigned char*>(pages) + kBlockHead;
    }

    void Give(void* data) {
        Block* block = BlockOf(data);
        SecureScrub(data, block->room);
        if (block->mapped != 0) {
            ::munmap(block, block->mapped);  // (which unlocks it)
            return;
        }
        std::size_t klass = 0;
        while ((std::size_t{16} << klass) < block->room) ++klass;
        std::lock_guard<std::mutex> lock(mutex);
        std::memcpy(data, &free[klass], sizeof(void*));
        free[klass] = data;
    }
};

UndumpableHeap g_heap;

}  // namespace

void* UndumpableAllocate(std::size_t size) noexcept { return g_heap.Take(size == 0 ? 1 : size); }

void* UndumpableResize(void* data, std::size_t size) noexcept {
    if (data == nullptr) return UndumpableAllocate(size);
    if (size == 0) {
        g_heap.Give(data);
        return nullptr;
    }
    const std::size_t room = BlockOf(data)->room;
    if (size <= room) return data;
    void* moved = g_heap.Take(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, data, room);
    g_heap.Give(data);
    return moved;
}

void UndumpableFree(void* data) noexcept {
    if (data != nullptr) g_heap.Give(data);
}

namespace {

// Zeroes the vector registers that calls may leave as they were. libcrypto's rounds leave key
// bytes in them, and whatever saves them next (the dynamic linker's resolver, a signal's frame)
// writes them to the stack.
#if defined(__x86_64__)
// Found out once, at start (a guarded static would call the C++ runtime first: see below).
const int kVectorLevel = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx") ? 1 : 0;
}();
#endif

void ClearVectorRegisters() noexcept {
#if defined(__x86_64__)
    const int level = kVectorLevel;
    if (level == 2)
        __asm__ __volatile__(
            "vpxord %%zmm16, %%zmm16, %%zmm16\n vpxord %%zmm17, %%zmm17, %%zmm17\n"
            "vpxord %%zmm18, %%zmm18, %%zmm18\n vpxord %%zmm19, %%zmm19, %%zmm19\n"
            "vpxord %%zmm20, %%zmm20, %%zmm20\n vpxord %%zmm21, %%zmm21, %%zmm21\n"
            "vpxord %%zmm22, %%zmm22, %%zmm22\n vpxord %%zmm23, %%zmm23, %%zmm23\n"
            "vpxord %%zmm24, %%zmm24, %%zmm24\n vpxord %%zmm25, %%zmm25, %%zmm25\n"
            "vpxord %%zmm26, %%zmm26, %%zmm26\n vpxord %%zmm27, %%zmm27, %%zmm27\n"
            "vpxord %%zmm28, %%zmm28, %%zmm28\n vpxord %%zmm29, %%zmm29, %%zmm29\n"
            "vpxord %%zmm30, %%zmm30, %%zmm30\n vpxord %%zmm31, %%zmm31, %%zmm31\n" ::: "memory");
    if (level >= 1) {
        __asm__ __volatile__("vzeroall" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                             "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
        return;
    }
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n pxor %%xmm1, %%xmm1\n pxor %%xmm2, %%xmm2\n pxor %%xmm3, %%xmm3\n"
        "pxor %%xmm4, %%xmm4\n pxor %%xmm5, %%xmm5\n pxor %%xmm6, %%xmm6\n pxor %%xmm7, %%xmm7\n"
        "pxor %%xmm8, %%xmm8\n pxor %%xmm9, %%xmm9\n pxor %%xmm10, %%xmm10\n pxor %%xmm11, %%xmm11\n"
        "pxor %%xmm12, %%xmm12\n pxor %%xmm13, %%xmm13\n pxor %%xmm14, %%xmm14\n pxor %%xmm15, %%xmm15\n"
        ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory");
#endif
}

}  // namespace

__attribute__((noinline)) void ScrubStackBelow() noexcept {
    ClearVectorRegisters();  // first: the scrub's own calls may save them
    unsigned char below[kScrubbedStack];
    SecureScrub(below, sizeof below);
}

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
    const std::size_t mapped = (kHead + (size == 0 ? 1 : size) + page - 1) / page * page;
    bool locked = false;
    void* pages = MapUndumpable(mapped, true, &locked);
    if (pages == nullptr) throw std::bad_alloc();
    auto* head = static_cast<Head*>(pages);
    head->mapped = mapped;
    head->locked = locked;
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
