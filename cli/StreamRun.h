// SPDX-License-Identifier: MIT
// One input of qvn whose source is standard input or whose output is standard output: the
// container is read or written as a stream, once from start to end.
#pragma once
#include <atomic>
#include <cstdint>

#include "cli/Inputs.h"
#include "cli/Reporter.h"
#include "container/Codec.h"
#include "container/Direction.h"
#include "container/Voice.h"
#include "jobs/CipherJob.h"

namespace qvn {

enum class StreamOutcome {
    Done,
    Declined,      // the user (or -n) declined to replace the existing output
    Failed,        // reported
    OutputBroken,  // standard output failed (reported): nothing more can be written there
    Interrupted,   // a signal came (not reported)
};

struct StreamRunResult {
    StreamOutcome outcome = StreamOutcome::Failed;
    std::uint64_t bytes = 0;  // source bytes read
};

// Encrypts or decrypts input (source or output kStandardStream) with the job's formats (the
// first for encrypting; by the first bytes for decrypting). An output file is asked about like any other and put in place only when whole; a
// signal meanwhile removes it (Interrupted). Into standard output a signal ends the program
// at once, as by default: nothing needs taking back there.
// threads: as for files (the middle pieces of each round spread over two of them while the next
// round is read, or in turn with the reads on two; 1: the calling thread).
// voice: asked before an existing output file is replaced. tuning: as for the job's files.
StreamRunResult RunStream(qv::Direction direction, const Input& input, const qv::CodecChoice& codecs,
                          Reporter& reporter, qv::Voice& voice,
                          std::atomic<std::uint64_t>* bytesRead = nullptr, unsigned threads = 1,
                          const qv::JobOptions& tuning = {});

}  // namespace qvn
