// SPDX-License-Identifier: MIT
// The age codec's pieces driven as the engine drives them, in memory: for its tests and the
// interchange with Debian's age.
#pragma once
#include <cstddef>
#include <string>

#include "container/AgeCodec.h"

namespace qv::age::test {

// Encrypts plain: the middle pieces in two calls (as on two threads), the last part, and the
// header first or (ahead) once the body is done, as a file has it.
std::string EncryptPieces(const AgeCodec& codec, const std::string& plain, bool ahead);

// Decrypts input (binary or text form): the header in steps of `step` bytes until a verdict,
// the key, the middle pieces in order, the last part; the plaintext so far in plain. A text form
// is read first; where it breaks a rule, the whole pieces before the break are judged as the
// end of a stream that a read failure cut.
qv::Outcome DecryptPieces(const AgeCodec& codec, const std::string& input, std::size_t step, std::string& plain);

}  // namespace qv::age::test
