// SPDX-License-Identifier: MIT
// The engine over memory files, for the fuzz targets that drive it: a run as a file (RunFile) and
// as a stream (RunStream), each from the memory file in (read from its start) into the memory
// file out (emptied first), with what came of it and what it wrote.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "container/CipherBatch.h"
#include "container/Engine.h"
#include "fuzz/FuzzSupport.h"

namespace qvfuzz {

struct Run {
    qv::Outcome outcome;
    std::vector<unsigned char> output;
};

inline Run AsFile(qv::Direction direction, const qv::CodecChoice& choice, qv::CipherBatch& batch, int in, int out) {
    Fill(out, nullptr, 0);
    CFile source, output;
    source.Attach(::dup(in));
    output.Attach(::dup(out));
    struct stat status;
    if (::fstat(source.Descriptor(), &status) != 0) std::abort();
    qv::EngineOptions options;
    options.batch = &batch;
    options.parallelFrom = kParallelFrom;
    Run run;
    run.outcome = qv::RunFile(direction, choice, source, status, output, options);
    run.output = Contents(out);
    return run;
}

inline Run AsStream(qv::Direction direction, const qv::CodecChoice& choice, int in, int out) {
    Fill(out, nullptr, 0);
    if (::lseek(in, 0, SEEK_SET) != 0) std::abort();
    Run run;
    run.outcome = qv::RunStream(direction, choice, in, out);
    run.output = Contents(out);
    return run;
}

}  // namespace qvfuzz
