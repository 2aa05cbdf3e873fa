// SPDX-License-Identifier: MIT
#include "container/CipherBatch.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "container/WorkerPool.h"
#include "platform/base/Decimal.h"
#include "platform/base/Scrub.h"

namespace qv {

namespace {

constexpr std::size_t kBufferGranule = 64 * 1024;

// given when not 0, else those this process may run on.
unsigned Processors(unsigned given) {
    if (given != 0) return given;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace

// More threads than processors only take turns on them, and each turn costs a wake-up; more than
// the work can use only wake up to look for it.
CipherBatch::CipherBatch(unsigned threads, unsigned processors)
    : m_threads(threads <= 1 ? 1 : std::min({threads, kMostUseful, Processors(processors)})) {}

CipherBatch::~CipherBatch() {
    m_pool.reset();  // no thread touches the buffers any more
    for (Storage& storage : m_buffers) Wipe(storage);
}

bool CipherBatch::ParseThreads(const std::string& text, unsigned& count) {
    std::uint64_t value = 0;
    if (!ParseDecimal(text, value) || value > kMaxThreads) return false;
    count = static_cast<unsigned>(value);
    return true;
}

bool CipherBatch::ThreadsFromEnvironment(unsigned& count, std::string& text) {
    const char* variable = std::getenv("QV_THREADS");
    text = variable != nullptr ? variable : "";
    count = 0;
    return text.empty() || ParseThreads(text, count);
}

unsigned CipherBatch::DefaultThreads(unsigned processors) {
    unsigned fromEnvironment = 0;
    std::string text;
    if (ThreadsFromEnvironment(fromEnvironment, text) && fromEnvironment != 0) return fromEnvironment;
    return std::min(Processors(processors), kMostUseful);
}

WorkerPool* CipherBatch::Pool() {
    if (m_threads <= 1) return nullptr;
    if (!m_pool) m_pool = std::make_unique<WorkerPool>(m_threads - 1);
    return m_pool.get();
}

unsigned char* CipherBatch::Buffer(unsigned which, std::size_t head, std::size_t size) {
    Storage& storage = m_buffers[which];
    const std::size_t needed = head + size;
    if (storage.size < needed) {
        // Growing drops the old contents and invalidates pointers handed out for this buffer. A
        // head of 16 and a size of 65536 need 65552 bytes, rounded up to 131072.
        Wipe(storage);
        const std::size_t rounded = (needed + kBufferGranule - 1) / kBufferGranule * kBufferGranule;
        storage.bytes.reset(new unsigned char[rounded]);
        storage.size = rounded;
    }
    return storage.bytes.get() + head;
}

void CipherBatch::Wipe(Storage& storage) {
    if (storage.bytes) SecureScrub(storage.bytes.get(), storage.size);
    storage.bytes.reset();
    // With size 0 the entry stays consistent if the allocation after a wipe throws: the next
    // request allocates afresh.
    storage.size = 0;
}

}  // namespace qv
