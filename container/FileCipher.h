// The per-command worker: encrypts, decrypts and wipes one file per call, and asks before an
// existing output is replaced. It holds no data; every call stands on its own.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/base/FileSystem.h"

namespace qv {

class CipherBatch;
struct Outcome;
enum class Way;

// How EncryptFile and DecryptFile put their output in place. The output is always written to a
// new file beside the destination and renamed onto it only when whole; an existing destination
// that is not a regular file, or that is the source itself, is refused.
struct OutputOptions {
    // A file at the destination may be replaced (the user agreed to it); it is looked at first,
    // and refused when it is not a regular file or is the source. Without, the caller has seen
    // that nothing is there: a file that appears there meanwhile is never replaced, the call
    // fails and that file stays.
    bool mayReplace = true;
    // The output and its folder reach the device before the call returns 1 (callers that wipe
    // the source afterwards ask for it). A replaced file is always synced before the rename.
    bool syncToDevice = false;
    // Receives what the source was when it was opened for reading.
    FileIdentity* sourceRead = nullptr;
    // Counts the source's bytes processed so far (read from another thread for progress).
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // What the calls of one batch share: the worker threads and the buffers. Without one, the
    // call uses the calling thread alone.
    CipherBatch* batch = nullptr;
};

// What a wipe achieved.
enum class WipeResult {
    Done,         // overwritten over its whole length by every pass, and deleted
    Failed,       // stopped; the failure was reported
    NotDeleted,   // overwritten by every pass, but the delete failed (not reported)
    Interrupted,  // stopped by a signal after a piece: partly overwritten (not reported)
};

}  // namespace qv

class FileCipher {
public:
    FileCipher() = default;
    virtual ~FileCipher() = default;

    // Both return 1 when the whole output was written and is in place under the destination
    // name, 0 after any failure (already reported to the user through the message boxes; a
    // signal noticed meanwhile ends the call with 0 and no message), in which case nothing at
    // the destination was changed. The key feeds both the digest at the head of the container
    // and the Blowfish key schedule; keyLength >= 1. The work is the engine's
    // (container/Engine.h); these calls turn its outcome into the message.
    int EncryptFile(const char* sourcePath, const char* destinationPath, const unsigned char* key,
                    std::uint32_t keyLength, const qv::OutputOptions& options = {});
    int DecryptFile(const char* sourcePath, const char* destinationPath, const unsigned char* key,
                    std::uint32_t keyLength, const qv::OutputOptions& options = {});

    // The trailer byte for r = plain length mod 8 (0..7): 1 for a full last block, else 9 - r.
    static unsigned char TrailerByte(unsigned r);

    // Overwrites the file passes times with 0xAA, 0x55, 0x00 (each overwrite committed to the
    // device), then deletes it. Failures are reported inside.
    void WipeFile(const char* path, int passes);
    // The same, telling what happened. With expected, only that file is wiped, and only while it
    // is as it was then (same file, size and times; checked on the descriptors the wipe opens):
    // otherwise the failure is reported and the file kept. A pending signal stops the wipe after
    // the piece in hand.
    qv::WipeResult WipeFile(const char* path, int passes, const qv::FileIdentity* expected);

    // Shows the message for an outcome of the engine's run from sourcePath to destinationPath
    // (none for Done, Interrupted and Cancelled, and none for an error without a number);
    // returns 1 for Done, else 0.
    static int Report(qv::Way way, const qv::Outcome& outcome, const char* sourcePath,
                      const char* destinationPath);

    // 1 when nothing exists at path or the user agreed to replace it, 0 otherwise.
    int ConfirmOverwrite(const char* path);
};
