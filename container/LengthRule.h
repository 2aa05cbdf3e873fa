// SPDX-License-Identifier: MIT
// The one rule of a source too large for its format, asked wherever a length is known (a file's
// at its start, a stream's as it is read): decrypting, a container at or beyond the format's
// length limit; encrypting, a plain file at or beyond it, or whose container would be (only a
// container that can be decrypted again is written).
#pragma once
#include <cstdint>

#include "container/Codec.h"
#include "container/Direction.h"

namespace qv {

inline bool TooLarge(const Codec& codec, Direction direction, std::uint64_t sourceBytes) {
    if (sourceBytes >= codec.LengthLimit()) return true;
    return direction == Direction::Encrypt && codec.ContainerBytes(sourceBytes) >= codec.LengthLimit();
}

}  // namespace qv
