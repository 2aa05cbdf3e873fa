// SPDX-License-Identifier: MIT
// What one run of the engine came to. The engine never shows a message: the front ends (FileCipher,
// qvn, the work ahead) decide what an outcome means to the user.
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
        Damaged,          // the key fits, but the container cannot be one its encoder wrote (why)
        Unsupported,      // a format this program recognises but cannot read (why)
        TooLarge,         // beyond the format's lengths
        ReadFailed,       // osError tells why
        WriteFailed,      // osError tells why (EPIPE for a reader that went away)
        Interrupted,      // a signal came: the output was not put in place
        Cancelled,        // the caller asked the run to stop
    };
    Kind kind = Kind::Done;
    int osError = 0;
    const char* why = nullptr;  // Damaged, Unsupported: a short static text (English, lower case)
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;

    bool done() const { return kind == Kind::Done; }
    static Outcome Of(Kind kind, int osError = 0, const char* why = nullptr) {
        Outcome o;
        o.kind = kind;
        o.osError = osError;
        o.why = why;
        return o;
    }
};

}  // namespace qv
