// SPDX-License-Identifier: MIT
// What one run of the engine came to. The engine never shows a message: the front ends (through
// FileCipher's words, qvn, the desktop program) decide what an outcome means to the user.
#pragma once
#include <cstdint>

namespace qv {

struct Outcome {
    enum class Kind {
        Done,             // the whole output was written (for a file: and put in place)
        SourceOpenFailed, // the source could not be opened (osError tells why)
        OutputOpenFailed, // the output could not be made (osError tells why)
        NotRegular,       // the source is not a regular file (a device, a FIFO, ...): nothing made
        WrongPassword,    // the key does not open this container
        Damaged,          // the key fits, but the container cannot be one its encoder wrote (reason)
        Unsupported,      // a format this program recognises but cannot read (reason)
        TooLarge,         // beyond the format's lengths (or its memory: reason)
        ReadFailed,       // osError tells why
        WriteFailed,      // osError tells why (EPIPE for a reader that went away)
        Interrupted,      // a signal came: the output was not put in place
        Cancelled,        // the caller asked the run to stop
        SourceChanged,    // the source changed while it was read (its length, times or identity),
                          // or gave more bytes than its length: no output is made of it
    };
    // Which rule refused the input, for Damaged, Unsupported and TooLarge, and for a WrongPassword
    // that is too short to tell (None: the kind says it all). A reason with data has them in the
    // field named after it.
    enum class Reason {
        None,
        // The engine and .qvn.
        Empty,               // WrongPassword: nothing at all (a .qvn container's key cannot be told)
        TooShort,            // WrongPassword: fewer bytes than the shortest container of any format
        NoFormat,            // Unsupported: no format was given to write
        UnknownFormat,       // Unsupported: no format given knows the input's first bytes
        BadLength,           // Damaged: a length the encoder never writes
        BadTrailer,          // Damaged: a trailer byte the encoder never writes
        ShortHeader,         // Damaged: the input ends within the container's header
        PieceFailed,         // Damaged: a piece failed its check
        // age.
        OtherVersion,        // Unsupported: "age-encryption.org/" with another version
        ForKeys,             // Unsupported: made for age keys, not with a passphrase
        WorkFactorTooLarge,  // Unsupported: its work factor is above the greatest allowed
        MemoryTooSmall,      // TooLarge: deriving its key needs more memory than is available
        HeaderBroken,        // Damaged: the header breaks a rule, or its MAC does not match
        ChunkFailed,         // Damaged: a chunk failed its tag
        CutShort,            // Damaged: the input ends before its last chunk
        BytesAfterEnd,       // Damaged: bytes follow the last chunk
        TextFormBroken,      // Damaged: the text form breaks a rule of its lines
    };
    struct WorkFactor {
        int found = 0;     // the input's (encrypting: the one asked for)
        int greatest = 0;  // the greatest allowed (0: the format's own bound)
    };
    struct Memory {
        std::uint64_t needed = 0;     // bytes
        std::uint64_t available = 0;  // bytes
    };

    Kind kind = Kind::Done;
    int osError = 0;  // the errno of the kinds that have one
    Reason reason = Reason::None;
    WorkFactor workFactor;  // WorkFactorTooLarge
    Memory memory;          // MemoryTooSmall
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;

    bool done() const { return kind == Kind::Done; }
    static Outcome Of(Kind kind, int osError = 0, Reason reason = Reason::None) {
        Outcome o;
        o.kind = kind;
        o.osError = osError;
        o.reason = reason;
        return o;
    }
    static Outcome WorkFactorTooLarge(int found, int greatest) {
        Outcome o = Of(Kind::Unsupported, 0, Reason::WorkFactorTooLarge);
        o.workFactor = {found, greatest};
        return o;
    }
    static Outcome MemoryTooSmall(std::uint64_t needed, std::uint64_t available) {
        Outcome o = Of(Kind::TooLarge, 0, Reason::MemoryTooSmall);
        o.memory = {needed, available};
        return o;
    }
};

}  // namespace qv
