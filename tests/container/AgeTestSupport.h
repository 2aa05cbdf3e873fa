// SPDX-License-Identifier: MIT
// For the age format's tests: a builder of age files from their parts (with any part made wrong),
// on the same primitives; runs of the engine over memory files, as a file and as a stream.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "container/AgeCodec.h"
#include "container/Direction.h"
#include "container/Outcome.h"
#include "container/age/AgeFormat.h"

namespace qv::age::test {

// The parts of an age file. By default a sound file of the passphrase "pass" at work factor 4.
struct AgeParts {
    std::string passphrase = "pass";
    std::string version = "age-encryption.org/v1";
    // The stanzas as text, each with its body lines; empty gives the scrypt stanza of the parts.
    std::vector<std::string> stanzas;
    bool soundMac = true;
    bool macLineCR = false;
    std::string nonce = std::string(16, 'n');
    // Each chunk's plaintext and its last flag; none given: one last chunk of `plaintext`.
    struct Chunk {
        std::string plaintext;
        bool last;
    };
    std::vector<Chunk> chunks;
    std::string plaintext = "hello";
    std::string tail;  // appended after the chunks
};

// The scrypt stanza for the file key of the builder, as text; the fields can be made wrong.
std::string ScryptStanza(const std::string& passphrase, const std::string& workFactor = "4",
                         const std::string* saltText = nullptr,
                         const std::string* bodyText = nullptr);
std::string BuildAge(const AgeParts& parts);
// A plaintext of n bytes that differs from chunk to chunk.
std::string Plaintext(std::size_t n);
// The file in the text form (lines of 64 columns, LF).
std::string Armored(const std::string& binary, const std::string& lineEnd = "\n");

// The random bytes of the builder's file (its file key, salt and nonce), in the order a new
// file takes them: an encoder given them writes BuildAge's bytes.
RandomSource BuilderRandom();

// The builder's file of plain, cut in chunks (the last one flagged; an empty file's only chunk
// empty): what an encoder given BuilderRandom writes.
std::string Built(const std::string& plain);

// A full chunk's plaintext; the first `from` replaced by `to` in file; a file of these chunks
// (and tail after them).
const std::string& Full();
std::string Replace(std::string file, const std::string& from, const std::string& to);
std::string WithChunks(std::vector<AgeParts::Chunk> chunks, std::string tail = "");

// Files that break one rule each (AgeBadFiles.cpp), and the error each gives.
struct BadFile {
    const char* name;
    std::function<std::string()> make;
    Error error;
};
std::vector<BadFile> BadFiles();

// What a run of the engine came to, and what it wrote.
struct EngineRun {
    qv::Outcome outcome;
    std::string output;
};

// input as a file (RunFile), through a batch of `threads` threads, from and to memory files.
// parallelFrom: as EngineOptions' (for AsStream too).
EngineRun AsFile(Direction direction, const AgeCodec& codec, const std::string& input, unsigned threads,
                 std::uint64_t parallelFrom = 0);
// input as a stream (RunStream): from a memory file (its length known first), or from a pipe
// that a thread of the test fills (in writes of `step` bytes); to a memory file.
EngineRun AsStream(Direction direction, const AgeCodec& codec, const std::string& input, unsigned threads,
                   bool pipe, std::size_t step = SIZE_MAX, std::uint64_t parallelFrom = 0);

}  // namespace qv::age::test
