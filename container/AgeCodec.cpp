// SPDX-License-Identifier: MIT
#include "container/AgeCodec.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "container/CoreTestHooks.h"
#include "container/WorkerPool.h"
#include "container/age/AgeCrypto.h"

namespace qv::hooks {
void (*aroundDerivation)(bool) = nullptr;
}  // namespace qv::hooks

namespace qv {

namespace {
constexpr unsigned kPayloadThreads = 2;
}  // namespace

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
      m_budget(std::make_shared<Budget>()) {
    m_budget->most = age::AvailableMemory() / 2;
}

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

bool AgeCodec::Derive(std::uint64_t memory, const std::function<void()>& derive) const {
    // The wait for memory is part of the derivation: it runs where the derivation runs (never
    // on the caller's window thread), and ends with it even when nobody waits for it any more.
    const std::shared_ptr<Budget> budget = m_budget;
    const std::function<void()> whole = [budget, memory, derive] {
        {
            std::unique_lock<std::mutex> lock(budget->mutex);
            budget->freed.wait(lock, [&] {
                return budget->running == 0 || budget->inFlight + memory <= budget->most;
            });
            budget->inFlight += memory;
            ++budget->running;
        }
        if (hooks::aroundDerivation) hooks::aroundDerivation(true);
        derive();
        if (hooks::aroundDerivation) hooks::aroundDerivation(false);
        {
            std::lock_guard<std::mutex> lock(budget->mutex);
            budget->inFlight -= memory;
            --budget->running;
        }
        budget->freed.notify_all();
    };
    bool done = true;
    if (m_runner)
        done = m_runner(memory, whole);
    else
        whole();
    m_derivations.fetch_add(1);
    return done;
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

}  // namespace

Outcome AgeCodec::RunWhole(bool encrypt, const WholeRun& run) const {
    age::Options options;
    options.workFactor = m_settings.workFactor;
    options.armor = m_settings.armor;
    options.maxWorkFactor = m_settings.maxWorkFactor;
    options.availableMemory = age::AvailableMemory();
    // A batch of more than one thread: a file's rounds of chunks are read on this thread while
    // others open or seal and write them (kPayloadThreads of them, whatever the batch's count:
    // the chunks outrun the reads and writes, and more threads only take the processor).
    if (run.pool != nullptr) {
        options.chunksPerRound = 32;  // 2 MiB a round
        options.threads = kPayloadThreads;
    }
    options.runDerivation = [this](std::uint64_t memory, const std::function<void()>& derive) {
        return Derive(memory, derive);
    };
    if (!m_settings.armor) options.writeAt = run.writeAt;
    options.inputBytes = run.inputBytes;
    options.reserve = run.reserve;
    RunSource source(run);
    RunSink sink(run);
    return ToOutcome(
        encrypt ? age::Encrypt(m_passphrase.data(), m_passphrase.size(), source, sink, options)
                : age::Decrypt(m_passphrase.data(), m_passphrase.size(), source, sink, options));
}

}  // namespace qv
