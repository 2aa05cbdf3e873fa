// SPDX-License-Identifier: MIT
// Points where tests watch the engine and the job at work: each is called as the work passes it,
// and is null (unused) unless a test sets it. Handed in with EngineOptions, a job's JobOptions
// and an AgeCodec's settings; not part of the FileCipher interface. The points that no options
// reach stay process-wide, in container/CoreTestHooks.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

struct Observer {
    // Before each read of a file's body by the engine (in order, in parts of up to about 1 MiB;
    // the last read takes the rest, the trailer byte included), with the number of bytes asked
    // for. Runs on the thread that runs the engine (a pool thread for the work ahead).
    void (*beforeMainRead)(unsigned size) = nullptr;
    // Around each write of a large file's part by the batch's threads, with its offset in the
    // output and its size: before (true) and after (false) the write.
    void (*aroundPartWrite)(std::uint64_t offset, std::size_t size, bool before) = nullptr;
    // On the thread of each age key derivation, with true just before it and false just after
    // it (a derivation that nobody waits for any more included).
    void (*aroundDerivation)(bool before) = nullptr;
    // In place of the free space (in bytes) of the folder open at fd that a job's work ahead
    // looks at.
    std::uint64_t (*aheadFreeSpace)(int folder) = nullptr;
    // After each change of a job's plan of the work ahead (made, or a file added to it), with the
    // files the plan holds.
    void (*planned)(std::size_t files) = nullptr;
};

}  // namespace qv
