// SPDX-License-Identifier: MIT
// The age v1 passphrase format as a codec of the engine. Its container is not a header and pieces
// at fixed places (the text form has lines; the chunks are checked in rounds), so it runs itself
// over the whole input and output (RunWhole), its chunks spread over the batch's threads. Made once for a
// batch with the passphrase; every file gets its own salt, file key and nonce.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "container/Codec.h"
#include "container/Outcome.h"
#include "container/age/AgeFormat.h"
#include "platform/base/Secrets.h"

namespace qv {

class WorkerPool;

struct AgeSettings {
    int workFactor = 18;    // encrypt: scrypt's N = 2^workFactor
    bool armor = false;     // encrypt: the text form
    int maxWorkFactor = 22; // decrypt: files above it are refused before any derivation
};

// What an age outcome is as the engine's Outcome, with its reason and the data of that reason
// (the greatest work factor and the memory available are the options' that the run had).
Outcome ToOutcome(const age::Outcome& outcome, const age::Options& options);

class AgeCodec final : public Codec {
public:
    AgeCodec(const unsigned char* passphrase, std::size_t length, AgeSettings settings);
    ~AgeCodec() override;

    // Where each derivation runs: the job's runner keeps its caller's window alive meanwhile.
    // Without one it runs on the calling thread. Set before the first file.
    void SetDerivationRunner(age::DerivationRunner runner) { m_runner = std::move(runner); }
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
    // The engine's pieces are not used: Run does the whole file.
    std::unique_ptr<Encoder> NewEncoder() const override { return nullptr; }
    std::unique_ptr<Decoder> NewDecoder() const override { return nullptr; }

    // Encrypts or decrypts everything from run.read to run.write, the chunks on run.pool.
    // Decrypting releases a round of chunks only after all its tags verified; Done only when the
    // MAC and every chunk verified and the input ended right after the last chunk.
    bool RunsWhole() const override { return true; }
    Outcome RunWhole(bool encrypt, const WholeRun& run) const override;

    const AgeSettings& settings() const { return m_settings; }

private:
    // Runs a derivation of `memory` bytes once the memory of those in flight allows it: at most
    // half of what is available (one alone may take more: it passed the check against all).
    // False when the runner stopped waiting for it (see age::DerivationRunner).
    bool Derive(std::uint64_t memory, const std::function<void()>& derive) const;

    // The memory of the derivations in flight; shared with each derivation, which may end after
    // the codec.
    struct Budget {
        std::mutex mutex;
        std::condition_variable freed;
        std::uint64_t most = 0;
        std::uint64_t inFlight = 0;
        unsigned running = 0;
    };

    SecretBytes m_passphrase;
    AgeSettings m_settings;
    age::DerivationRunner m_runner;
    std::shared_ptr<Budget> m_budget;
    mutable std::atomic<std::uint64_t> m_derivations{0};
};

}  // namespace qv
