// One input of qvn whose source is standard input or whose output is standard output: the
// container is read or written as a stream, once from start to end.
#pragma once
#include <cstdint>

#include "cli/Inputs.h"
#include "cli/Reporter.h"

namespace qvn {

enum class StreamOutcome {
    Done,
    Failed,        // reported
    OutputBroken,  // standard output failed (reported): nothing more can be written there
    Interrupted,   // a signal came (not reported)
};

struct StreamRunResult {
    StreamOutcome outcome = StreamOutcome::Failed;
    std::uint64_t bytes = 0;  // source bytes read
};

// Encrypts or decrypts input (source or output kStandardStream). stopRequested is asked between
// reads (null: never stop).
StreamRunResult RunStream(Command command, const Input& input, const unsigned char* key,
                          std::uint32_t keyLength, Reporter& reporter, bool (*stopRequested)());

}  // namespace qvn
