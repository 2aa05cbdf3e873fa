#include "container/CipherBatch.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "container/WorkerPool.h"
#include "crypto/Md5.h"
#include "platform/base/Scrub.h"

namespace qv {
namespace {

constexpr unsigned kDefaultMaxThreads = 8;
constexpr std::size_t kBufferGranule = 64 * 1024;

unsigned Processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace

// More threads than processors only take turns on them, and each turn costs a wake-up.
CipherBatch::CipherBatch(unsigned threads)
    : m_threads(threads <= 1 ? 1 : std::min({threads, kMaxThreads, Processors()})) {}

CipherBatch::~CipherBatch() {
    m_pool.reset();  // no thread touches the buffers any more
    for (Storage& storage : m_buffers) Wipe(storage);
    if (!m_key.empty()) SecureScrub(m_key.data(), m_key.size());
    SecureScrub(m_digest, sizeof m_digest);
}

unsigned CipherBatch::ParseThreads(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    unsigned value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > kMaxThreads) return 0;
    }
    return value;
}

unsigned CipherBatch::DefaultThreads() {
    const unsigned fromEnvironment = ParseThreads(std::getenv("QV_THREADS"));
    if (fromEnvironment != 0) return fromEnvironment;
    return std::min(Processors(), kDefaultMaxThreads);
}

void CipherBatch::UseKey(const unsigned char* key, std::uint32_t keyLength) {
    if (m_hasKey && m_key.size() == keyLength && std::memcmp(m_key.data(), key, keyLength) == 0) return;
    m_ciphers[0].reset();
    m_ciphers[1].reset();
    if (!m_key.empty()) SecureScrub(m_key.data(), m_key.size());
    m_hasKey = false;
    m_key.assign(key, key + keyLength);

    Md5Context context;
    Md5Init(&context);
    Md5Update(&context, key, keyLength);
    Md5Final(m_digest, &context);
    SecureScrub(&context, sizeof context);  // its input still holds the key bytes
    m_hasKey = true;
}

const unsigned char* CipherBatch::Digest(const unsigned char* key, std::uint32_t keyLength) {
    UseKey(key, keyLength);
    return m_digest;
}

const BlowfishCipher& CipherBatch::Cipher(const unsigned char* key, std::uint32_t keyLength,
                                          int direction) {
    UseKey(key, keyLength);
    std::unique_ptr<BlowfishCipher>& cipher = m_ciphers[direction == 1 ? 1 : 0];
    if (!cipher) cipher = std::make_unique<BlowfishCipher>(key, keyLength, direction == 1 ? 1 : 0);
    return *cipher;
}

WorkerPool* CipherBatch::Pool() {
    if (m_threads <= 1) return nullptr;
    if (!m_pool) m_pool = std::make_unique<WorkerPool>(m_threads - 1);
    return m_pool.get();
}

unsigned char* CipherBatch::Buffer(unsigned which, std::size_t size) {
    Storage& storage = m_buffers[which];
    const std::size_t needed = kHeadRoom + size + kTailRoom;
    if (storage.size < needed) {
        Wipe(storage);
        const std::size_t rounded = (needed + kBufferGranule - 1) / kBufferGranule * kBufferGranule;
        storage.bytes.reset(new unsigned char[rounded]);
        storage.size = rounded;
    }
    return storage.bytes.get() + kHeadRoom;
}

void CipherBatch::Wipe(Storage& storage) {
    if (storage.bytes) SecureScrub(storage.bytes.get(), storage.size);
    storage.bytes.reset();
    storage.size = 0;
}

}  // namespace qv
