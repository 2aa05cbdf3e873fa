// SPDX-License-Identifier: MIT
// The body of one file: its middle pieces in parts of about 1 MiB, spread over the batch's pool
// while the calling thread reads the parts after and a pool job writes the parts before, each at
// its place; then the last part. Without the pool the calling thread reads and writes in turn.
// Internal to the engine (container/Engine.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "container/Codec.h"
#include "container/Engine.h"
#include "platform/base/CFile.h"

namespace qv::engine {

// Where a file's body is and what goes before it.
struct BodySpan {
    std::uint64_t from = 0;     // the source's offset of its first piece
    std::uint64_t middle = 0;   // middle pieces
    std::size_t lastBytes = 0;  // the bytes of the last part after them
    const unsigned char* header = nullptr;  // written first (headerBytes of it)
    std::size_t headerBytes = 0;
};

// Reads span's pieces from source and writes the header and everything after it to output (new
// and empty), encrypting with encoder or decrypting with decoder. Throws IoError for a read or
// write that failed (the first failing write is the one reported), or the Outcome that ends it
// (Cancelled, Damaged, the decoder's refusal of the last part).
void RunFileBody(Direction way, const Codec& codec, Encoder* encoder, Decoder* decoder, CFile& source, CFile& output,
                 const EngineOptions& options, const BodySpan& span);

}  // namespace qv::engine
