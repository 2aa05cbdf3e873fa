// SPDX-License-Identifier: MIT
// The messages of an age file's failures that the .qvn container does not have, shared by the
// file and stream front ends; each has one %s, the path. (A wrong password has the container's
// own text.)
#pragma once
#include "container/Outcome.h"

namespace qv::texts {

inline constexpr char kAgeHeader[] =
    "%s is damaged: its age header breaks the format's rules or was changed, moving to next file.";
inline constexpr char kAgePayload[] =
    "%s is damaged: a part of its contents failed its check, moving to next file.";
inline constexpr char kAgeTruncated[] = "%s is cut short: its end is missing, moving to next file.";
inline constexpr char kAgeTrailing[] = "%s is damaged: bytes follow its end, moving to next file.";
inline constexpr char kAgeArmor[] =
    "%s is damaged: its text form breaks the rules of its lines, moving to next file.";
inline constexpr char kAgeVersion[] =
    "%s is an age file of a version this program cannot read, moving to next file.";
inline constexpr char kAgeForKeys[] =
    "%s was encrypted for age keys, not with a password: it opens only with its identity file.";
inline constexpr char kAgeWorkFactor[] =
    "%s asks for a work factor above the allowed maximum, moving to next file.";
inline constexpr char kAgeMemory[] =
    "%s needs more memory than is available for its work factor, moving to next file.";

// The text for an outcome of an age file, or null for the others.
inline const char* AgeText(const Outcome& outcome) {
    using Reason = Outcome::Reason;
    switch (outcome.reason) {
        case Reason::HeaderBroken: return kAgeHeader;
        case Reason::ChunkFailed: return kAgePayload;
        case Reason::CutShort: return kAgeTruncated;
        case Reason::BytesAfterEnd: return kAgeTrailing;
        case Reason::TextFormBroken: return kAgeArmor;
        case Reason::OtherVersion: return kAgeVersion;
        case Reason::ForKeys: return kAgeForKeys;
        case Reason::WorkFactorTooLarge: return kAgeWorkFactor;
        case Reason::MemoryTooSmall: return kAgeMemory;
        case Reason::None:
        case Reason::Empty:
        case Reason::TooShort:
        case Reason::NoFormat:
        case Reason::UnknownFormat:
        case Reason::BadLength:
        case Reason::BadTrailer:
        case Reason::ShortHeader:
        case Reason::PieceFailed: break;
    }
    return nullptr;
}

}  // namespace qv::texts
