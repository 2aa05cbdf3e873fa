// The container over streams: a pipe, a terminal or any descriptor that is read once from its
// start to its end, and written once. Encrypting a stream gives byte for byte the container that
// EncryptFile gives for a file of the same bytes, filler included; decrypting one gives the plain
// file that DecryptFile gives. Memory stays the same whatever the length.
#pragma once
#include <atomic>
#include <cstdint>

namespace qv {

struct StreamResult {
    enum class Status {
        Done,
        WrongPassword,  // the stored digest differs, or the stream is shorter than a digest
        Damaged,        // the digest matches but the body or trailer cannot be a container's
        TooLarge,       // 4 GiB or more: beyond the format's 32-bit lengths
        ReadFailed,     // osError tells why
        WriteFailed,    // osError tells why (EPIPE for a reader that went away)
        Interrupted,    // stopRequested said so
    };
    Status status = Status::Done;
    int osError = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
};

struct StreamOptions {
    // Asked between reads, while a read waits for input, and when a read or write was
    // interrupted by a signal: true ends the call with Interrupted. Null: reads wait as long as
    // they must, and an interrupted call is simply retried.
    bool (*stopRequested)() = nullptr;
    // Counts the bytes read so far (read from another thread for progress).
    std::atomic<std::uint64_t>* bytesRead = nullptr;
};

// Reads plain bytes from in until its end and writes the container to out. Nothing is written
// before the first read succeeded. Whole blocks are written as soon as they are read; only the
// last partial block waits for the end of the input, which decides its filler.
StreamResult EncryptStream(int in, int out, const unsigned char* key, std::uint32_t keyLength,
                           const StreamOptions& options = {});

// Reads a container from in and writes the plain bytes to out. The digest is checked before
// anything is written, so a wrong password writes nothing. The last block is held back until the
// trailer byte after it is known; a trailer of 0 or more than 8, or a body that is not whole
// blocks and a trailer byte, ends the call with Damaged before that block is written.
StreamResult DecryptStream(int in, int out, const unsigned char* key, std::uint32_t keyLength,
                           const StreamOptions& options = {});

}  // namespace qv
