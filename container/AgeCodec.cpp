#include "container/AgeCodec.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "container/WorkerPool.h"

namespace qv {

namespace agewhy {
const char kVersion[] = "unsupported age version";
const char kForKeys[] = "made for keys, not a passphrase";
const char kWorkFactor[] = "work factor above the maximum";
const char kMemory[] = "not enough memory for its work factor";
const char kHeader[] = "damaged header";
const char kPayload[] = "damaged payload";
const char kTruncated[] = "cut short";
const char kTrailing[] = "bytes after its end";
const char kArmor[] = "damaged text form";
}  // namespace agewhy

Outcome ToOutcome(const age::Outcome& outcome) {
    using age::Error;
    using Kind = Outcome::Kind;
    switch (outcome.error) {
        case Error::None: return Outcome::Of(Kind::Done);
        case Error::Read:
            return outcome.osError == ECANCELED ? Outcome::Of(Kind::Interrupted)
                                                : Outcome::Of(Kind::ReadFailed, outcome.osError);
        case Error::Write:
            return outcome.osError == ECANCELED ? Outcome::Of(Kind::Interrupted)
                                                : Outcome::Of(Kind::WriteFailed, outcome.osError);
        case Error::UnsupportedVersion: return Outcome::Of(Kind::Unsupported, 0, agewhy::kVersion);
        case Error::ForKeys: return Outcome::Of(Kind::Unsupported, 0, agewhy::kForKeys);
        case Error::WorkFactor: return Outcome::Of(Kind::Unsupported, 0, agewhy::kWorkFactor);
        case Error::Memory: return Outcome::Of(Kind::TooLarge, 0, agewhy::kMemory);
        case Error::Passphrase: return Outcome::Of(Kind::WrongPassword);
        case Error::Header:
        case Error::HeaderMac: return Outcome::Of(Kind::Damaged, 0, agewhy::kHeader);
        case Error::Payload: return Outcome::Of(Kind::Damaged, 0, agewhy::kPayload);
        case Error::Truncated: return Outcome::Of(Kind::Damaged, 0, agewhy::kTruncated);
        case Error::TrailingData: return Outcome::Of(Kind::Damaged, 0, agewhy::kTrailing);
        case Error::Armor: return Outcome::Of(Kind::Damaged, 0, agewhy::kArmor);
        case Error::Crypto: return Outcome::Of(Kind::WriteFailed, ENOMEM);
        case Error::Interrupted: break;
    }
    return Outcome::Of(Kind::Interrupted);
}

AgeCodec::AgeCodec(const unsigned char* passphrase, std::size_t length, AgeSettings settings)
    : m_passphrase(passphrase, length),
      m_settings(settings),
      m_budget(age::AvailableMemory() / 2) {}

AgeCodec::~AgeCodec() = default;

bool AgeCodec::Recognises(const unsigned char* head, std::size_t length) const {
    const age::Kind kind = age::Recognise(head, length, length < ProbeBytes());
    return kind == age::Kind::Age || kind == age::Kind::Armored ||
           kind == age::Kind::OtherVersion;
}

std::uint64_t AgeCodec::ContainerBytes(std::uint64_t plainBytes) const {
    const std::uint64_t chunks = plainBytes == 0 ? 1 : (plainBytes + age::kChunkBytes - 1) / age::kChunkBytes;
    const std::uint64_t binary = 256 + plainBytes + 16 * chunks;  // the header is below 200 bytes
    return m_settings.armor ? binary / 48 * 65 + 200 : binary;
}

void AgeCodec::Derive(std::uint64_t memory, const std::function<void()>& derive) const {
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_freed.wait(lock, [&] { return m_running == 0 || m_inFlight + memory <= m_budget; });
        m_inFlight += memory;
        ++m_running;
    }
    if (m_runner)
        m_runner(memory, derive);
    else
        derive();
    m_derivations.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight -= memory;
        --m_running;
    }
    m_freed.notify_all();
}

namespace {

class RunSource : public age::Source {
public:
    explicit RunSource(const WholeRun& run) : m_run(run) {}
    long Read(unsigned char* buffer, std::size_t n) override { return m_run.read(buffer, n); }

private:
    const WholeRun& m_run;
};

class RunSink : public age::Sink {
public:
    explicit RunSink(const WholeRun& run) : m_run(run) {}
    bool Write(const unsigned char* data, std::size_t n) override { return m_run.write(data, n); }

private:
    const WholeRun& m_run;
};

// One thread beside the one that reads and writes, for a file's rounds of chunks: a round is
// cut in groups; the helper takes them from the first while the caller reads the next round, and
// the caller takes what is left when it comes to wait. Between rounds the helper sleeps (the
// chunks are sealed far faster than they are read and written, so a thread that kept looking
// for work would only take the processor from the one doing the reads and writes).
class ChunkHelper {
public:
    ChunkHelper() : m_thread([this] { Work(); }) {}
    ~ChunkHelper() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    std::uint64_t Start(unsigned groups, void (*run)(void*, unsigned) noexcept, void* context) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_run = run;
            m_context = context;
            m_groups = groups;
            m_next.store(0);
            m_done = 0;
            ++m_ticket;
        }
        m_wake.notify_one();
        return m_ticket;
    }

    void Wait(std::uint64_t) {
        Take();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_finished.wait(lock, [&] { return m_done == m_groups; });
        m_run = nullptr;
    }

private:
    // Runs groups until none is left.
    void Take() {
        for (unsigned g; (g = m_next.fetch_add(1)) < m_groups;) {
            m_run(m_context, g);
            std::lock_guard<std::mutex> lock(m_mutex);
            if (++m_done == m_groups) m_finished.notify_all();
        }
    }

    void Work() {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || (m_run != nullptr && m_ticket != seen); });
                if (m_stop) return;
                seen = m_ticket;
            }
            Take();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    void (*m_run)(void*, unsigned) noexcept = nullptr;
    void* m_context = nullptr;
    unsigned m_groups = 0;
    std::atomic<unsigned> m_next{0};
    unsigned m_done = 0;
    std::uint64_t m_ticket = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace

Outcome AgeCodec::RunWhole(bool encrypt, const WholeRun& run) const {
    age::Options options;
    options.workFactor = m_settings.workFactor;
    options.armor = m_settings.armor;
    options.maxWorkFactor = m_settings.maxWorkFactor;
    options.availableMemory = age::AvailableMemory();
    // A batch of more than one thread: a helper beside this one (see ChunkHelper). A thread
    // that cannot be had leaves the chunks to this one.
    std::unique_ptr<ChunkHelper> helper;
    if (run.pool != nullptr) {
        try {
            helper = std::make_unique<ChunkHelper>();
        } catch (const std::system_error&) {
        }
    }
    if (helper) {
        options.chunksPerRound = 32;  // 2 MiB a round
        options.ways = 4;
        ChunkHelper* h = helper.get();
        options.start = [h](unsigned groups, void (*work)(void*, unsigned) noexcept,
                            void* context) { return h->Start(groups, work, context); };
        options.wait = [h](std::uint64_t ticket) { h->Wait(ticket); };
    }
    options.runDerivation = [this](std::uint64_t memory, const std::function<void()>& derive) {
        Derive(memory, derive);
    };
    if (!m_settings.armor) options.writeAt = run.writeAt;
    RunSource source(run);
    RunSink sink(run);
    return ToOutcome(
        encrypt ? age::Encrypt(m_passphrase.data(), m_passphrase.size(), source, sink, options)
                : age::Decrypt(m_passphrase.data(), m_passphrase.size(), source, sink, options));
}

}  // namespace qv
