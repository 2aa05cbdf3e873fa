// SPDX-License-Identifier: MIT
#include "container/AgeCodec.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "container/WorkerPool.h"
#include "container/age/AgeCrypto.h"

namespace qv {

// A derivation: what it runs, and whether it is done.
struct AgeCodec::Pending {
    std::function<void()> derive;
    void (*around)(bool before) = nullptr;  // the settings' observer's aroundDerivation
    std::uint64_t memory = 0;
    std::shared_ptr<Budget> budget;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    WorkerPool::Ticket ticket = 0;
};

namespace {

// The derivations of the whole process run on a pool of their own, posted from any thread (a
// file's turn, the work ahead on the batch's threads). Not a batch's: a derivation that nobody
// waits for any more (a signal ended the wait) goes on alone and may outlive the batch, whose pool
// joins its threads as it ends. This one lives as long as the process (its threads end with it),
// and a job is finished (WorkerPool::Finish) only once its derivation is done, by whichever post
// or wait comes next.
class DerivationPool {
public:
    static DerivationPool& Get() {
        static DerivationPool* pool = new DerivationPool;  // (never destroyed: see above)
        return *pool;
    }

    void Post(const std::shared_ptr<AgeCodec::Pending>& pending) {
        std::lock_guard<std::mutex> lock(m_mutex);
        FinishDone();
        // A record of the pool is used again kMaxPending tickets later: the job before must be
        // finished by then (only derivations left alone, one after another, come so far).
        while (!m_unfinished.empty() && m_posted - m_unfinished.front()->ticket + 1 >= WorkerPool::kMaxPending) {
            Wait(*m_unfinished.front());
            FinishDone();
        }
        WorkerPool::Job job;
        job.run = &DerivationPool::Run;
        job.context = new std::shared_ptr<AgeCodec::Pending>(pending);
        job.pieces = 1;
        job.callsNext = true;  // each takes long: the next one posted gets a thread of its own
        pending->ticket = m_pool.Post(job);
        m_posted = pending->ticket + 1;
        m_unfinished.push_back(pending);
    }

    // The job of a derivation that is done (its waiter saw it) is finished now.
    void Finished() {
        std::lock_guard<std::mutex> lock(m_mutex);
        FinishDone();
    }

private:
    DerivationPool() : m_pool(kThreads) {}

    // At most this many derivations run at once, and as many wait for memory meanwhile.
    static constexpr unsigned kThreads = 64;

    static void Wait(AgeCodec::Pending& pending) {
        std::unique_lock<std::mutex> lock(pending.mutex);
        pending.finished.wait(lock, [&] { return pending.done; });
    }

    // Finishes, oldest first, the jobs whose derivations are done (the pool's part of each is
    // over within moments after that).
    void FinishDone() {
        while (!m_unfinished.empty()) {
            AgeCodec::Pending& oldest = *m_unfinished.front();
            {
                std::lock_guard<std::mutex> lock(oldest.mutex);
                if (!oldest.done) return;
            }
            m_pool.Finish(oldest.ticket);
            m_unfinished.pop_front();
        }
    }

    static void Run(void* context, unsigned) noexcept {
        std::shared_ptr<AgeCodec::Pending> pending = std::move(*static_cast<std::shared_ptr<AgeCodec::Pending>*>(context));
        delete static_cast<std::shared_ptr<AgeCodec::Pending>*>(context);
        AgeCodec::Budget& budget = *pending->budget;
        {
            std::unique_lock<std::mutex> lock(budget.mutex);
            budget.freed.wait(lock, [&] {
                return budget.running == 0 || budget.inFlight + pending->memory <= budget.most;
            });
            budget.inFlight += pending->memory;
            ++budget.running;
        }
        if (pending->around) pending->around(true);
        pending->derive();
        if (pending->around) pending->around(false);
        {
            std::lock_guard<std::mutex> lock(budget.mutex);
            budget.inFlight -= pending->memory;
            --budget.running;
        }
        budget.freed.notify_all();
        pending->derive = nullptr;  // what it held goes now, whoever still holds the rest
        std::lock_guard<std::mutex> lock(pending->mutex);
        pending->done = true;
        pending->finished.notify_all();
    }

    std::mutex m_mutex;  // one poster and finisher at a time, as the pool wants
    WorkerPool m_pool;
    WorkerPool::Ticket m_posted = 0;
    std::deque<std::shared_ptr<AgeCodec::Pending>> m_unfinished;  // in ticket order
};

}  // namespace

Outcome ToOutcome(const age::Outcome& outcome, const age::Options& options) {
    using age::Error;
    using Kind = Outcome::Kind;
    using Reason = Outcome::Reason;
    // Decrypting, the file's work factor; encrypting, the one asked for (against the format's
    // own bound).
    const bool file = outcome.workFactor != 0;
    const int workFactor = file ? outcome.workFactor : options.workFactor;
    switch (outcome.error) {
        case Error::None: return Outcome::Of(Kind::Done);
        case Error::Read:
            return outcome.osError == ECANCELED ? Outcome::Of(Kind::Interrupted)
                                                : Outcome::Of(Kind::ReadFailed, outcome.osError);
        case Error::Write:
            return outcome.osError == ECANCELED ? Outcome::Of(Kind::Interrupted)
                                                : Outcome::Of(Kind::WriteFailed, outcome.osError);
        case Error::UnsupportedVersion: return Outcome::Of(Kind::Unsupported, 0, Reason::OtherVersion);
        case Error::ForKeys: return Outcome::Of(Kind::Unsupported, 0, Reason::ForKeys);
        case Error::WorkFactor: return Outcome::WorkFactorTooLarge(workFactor, file ? options.maxWorkFactor : 0);
        case Error::Memory: return Outcome::MemoryTooSmall(age::ScryptMemory(workFactor), options.availableMemory);
        case Error::Passphrase: return Outcome::Of(Kind::WrongPassword);
        case Error::Header:
        case Error::HeaderMac: return Outcome::Of(Kind::Damaged, 0, Reason::HeaderBroken);
        case Error::Payload: return Outcome::Of(Kind::Damaged, 0, Reason::ChunkFailed);
        case Error::Truncated: return Outcome::Of(Kind::Damaged, 0, Reason::CutShort);
        case Error::TrailingData: return Outcome::Of(Kind::Damaged, 0, Reason::BytesAfterEnd);
        case Error::Armor: return Outcome::Of(Kind::Damaged, 0, Reason::TextFormBroken);
        case Error::Crypto: return Outcome::Of(Kind::WriteFailed, ENOMEM);
        case Error::Interrupted: break;
    }
    return Outcome::Of(Kind::Interrupted);
}

AgeCodec::AgeCodec(const unsigned char* passphrase, std::size_t length, AgeSettings settings)
    : m_passphrase(passphrase, length),
      m_settings(settings),
      m_budget(std::make_shared<Budget>()) {
    // Measured once, when the codec is made; the limit stays fixed for the whole batch.
    m_budget->most = age::AvailableMemory() / 2;
}

AgeCodec::~AgeCodec() = default;

bool AgeCodec::Recognises(const unsigned char* head, std::size_t length) const {
    const age::Kind kind = age::Recognise(head, length, length < ProbeBytes());
    // Another version is claimed too, so such a file can end with the unsupported version reason
    // instead of passing as no age file at all.
    return kind == age::Kind::Age || kind == age::Kind::Armored ||
           kind == age::Kind::OtherVersion;
}

age::Options AgeCodec::Options() const {
    age::Options options;
    options.workFactor = m_settings.workFactor;
    options.maxWorkFactor = m_settings.maxWorkFactor;
    options.availableMemory = m_settings.availableMemory != 0 ? m_settings.availableMemory : age::AvailableMemory();
    return options;
}

std::uint64_t AgeCodec::ContainerBytes(std::uint64_t plainBytes) const {
    const std::uint64_t chunks = plainBytes == 0 ? 1 : (plainBytes + age::kChunkBytes - 1) / age::kChunkBytes;
    const std::uint64_t binary = 256 + plainBytes + age::kTagBytes * chunks;  // (a header is below 200 bytes)
    return m_settings.armor ? binary / 48 * 65 + 200 : binary;
}

std::shared_ptr<AgeCodec::Pending> AgeCodec::Post(std::uint64_t memory, std::function<void()> derive) const {
    auto pending = std::make_shared<Pending>();
    pending->derive = std::move(derive);
    pending->around = m_settings.observer.aroundDerivation;
    pending->memory = memory;
    pending->budget = m_budget;
    DerivationPool::Get().Post(pending);
    m_derivations.fetch_add(1);
    return pending;
}

bool AgeCodec::Await(Pending& pending) const {
    const DerivationSlice waitFor = [&pending](std::chrono::milliseconds slice) {
        std::unique_lock<std::mutex> lock(pending.mutex);
        return pending.finished.wait_for(lock, slice, [&] { return pending.done; });
    };
    bool done = true;
    if (m_waiter)
        done = m_waiter(waitFor);
    else
        while (!waitFor(std::chrono::seconds(1))) {
        }
    if (done) DerivationPool::Get().Finished();
    return done;
}

}  // namespace qv
