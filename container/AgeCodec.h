// SPDX-License-Identifier: MIT
// The age v1 passphrase format as a codec of the engine. Made once for a batch with the
// passphrase; every file gets its own salt, file key and nonce. Its container as the engine's
// pieces (AgeCoders.cpp): the header and the payload's nonce, then the chunks (a middle piece is a
// full chunk, the last part the last chunk), each sealed or opened alone on any thread; the text
// form (the armor) is a layer over the stream path's bytes. Every key derivation runs on the
// derivation pool (AgeCodec::Post), while the file's thread waits through the job's waiter.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "container/Codec.h"
#include "container/Observer.h"
#include "container/Outcome.h"
#include "container/age/AgeFormat.h"
#include "platform/base/Secrets.h"

namespace qv {

class WorkerPool;

// How a job waits for a key derivation that runs meanwhile on the derivation pool: it calls
// waitFor(slice), which returns true once the key is there (false when the slice passed first),
// and may stop waiting (false: a signal came; the derivation then ends on its own). Without one
// the wait lasts until the key is there.
using DerivationSlice = std::function<bool(std::chrono::milliseconds slice)>;
using DerivationWaiter = std::function<bool(const DerivationSlice& waitFor)>;

struct AgeSettings {
    int workFactor = age::kDefaultWorkFactor;        // encrypt: scrypt's N = 2^workFactor
    bool armor = false;                              // encrypt: the text form
    int maxWorkFactor = age::kDefaultMaxWorkFactor;  // decrypt: files above it are refused first
    age::RandomSource random;                        // encrypt: empty: libcrypto's generator
    std::uint64_t availableMemory = 0;  // for a derivation; 0: what the system has, at each file
    Observer observer;                  // tests: its aroundDerivation
};

// What an age outcome is as the engine's Outcome, with its reason and the data of that reason
// (the greatest work factor and the memory available are the options' that the run had).
Outcome ToOutcome(const age::Outcome& outcome, const age::Options& options);

class AgeCodec final : public Codec {
public:
    AgeCodec(const unsigned char* passphrase, std::size_t length, AgeSettings settings);
    ~AgeCodec() override;

    // How the job waits for each derivation (its caller's window is kept alive meanwhile). Set
    // before the first file.
    void SetDerivationWaiter(DerivationWaiter waiter) { m_waiter = std::move(waiter); }
    // Decrypt: files above this work factor are refused. Set before the first file.
    void SetMaxWorkFactor(int workFactor) { m_settings.maxWorkFactor = workFactor; }
    // How many derivations have run (tests, benchmarks).
    std::uint64_t Derivations() const { return m_derivations.load(); }

    const char* Name() const override { return "age"; }
    std::size_t ProbeBytes() const override { return age::kRecogniseBytes; }
    bool Recognises(const unsigned char* head, std::size_t length) const override;
    std::size_t PlainPieceBytes() const override { return age::kChunkBytes; }
    std::size_t CipherPieceBytes() const override { return age::kSealedChunkBytes; }
    std::uint64_t LengthLimit() const override { return UINT64_MAX; }
    std::uint64_t ContainerBytes(std::uint64_t plainBytes) const override;
    std::unique_ptr<Encoder> NewEncoder() const override;
    std::unique_ptr<Decoder> NewDecoder() const override;
    // The armor, when the settings ask for it; read back where the first bytes begin it.
    std::unique_ptr<TextWriter> NewTextWriter() const override;
    std::unique_ptr<TextReader> NewTextReader(const unsigned char* head, std::size_t length) const override;

    const AgeSettings& settings() const { return m_settings; }
    // What a file's run is asked for and has now (the memory: the settings', else the system's).
    age::Options Options() const;
    const SecretBytes& passphrase() const { return m_passphrase; }

    // A derivation under way (see Post).
    struct Pending;
    // Posts a derivation that needs `memory` bytes to the derivation pool: it runs once the
    // memory of those in flight allows it (at most half of what is available; one alone may take
    // more: it passed the check against all). derive holds what it works on.
    std::shared_ptr<Pending> Post(std::uint64_t memory, std::function<void()> derive) const;
    // Waits for it through the waiter: false when the waiter stopped waiting (it then goes on
    // alone, and derive must see that its result is not wanted).
    bool Await(Pending& pending) const;

    // The memory of the derivations in flight; shared with each derivation, which may end after
    // the codec.
    struct Budget {
        std::mutex mutex;
        std::condition_variable freed;
        std::uint64_t most = 0;
        std::uint64_t inFlight = 0;
        unsigned running = 0;
    };

private:
    SecretBytes m_passphrase;
    AgeSettings m_settings;
    DerivationWaiter m_waiter;
    std::shared_ptr<Budget> m_budget;
    mutable std::atomic<std::uint64_t> m_derivations{0};
};

}  // namespace qv
