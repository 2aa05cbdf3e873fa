// SPDX-License-Identifier: MIT
// The per-command worker: encrypts, decrypts and wipes one file per call, and asks before an
// existing output is replaced. It holds no data; every call stands on its own.
#pragma once
#include <atomic>
#include <cstdint>

#include "container/Direction.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Folder.h"

namespace qv {

class CipherBatch;
struct Outcome;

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
    // Where the source and the destination are, when the caller has found them already (a
    // folder walk, a job that resolved the paths once): every open, link and rename is then
    // relative to these folders, and the paths serve only the messages. Without, each path's
    // folder is opened once by the call.
    const FileAt* sourceAt = nullptr;
    const FileAt* destinationAt = nullptr;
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
    OtherNames,   // not touched: other names (hard links) reach its data; reported
    Changed,      // stopped: another program opened it for writing, or changed it, during the
                  // wipe; partly overwritten and kept; reported
};

// Why a wipe did not destroy the file, as the wipe found it on the file's descriptor (for a
// front end that says why; the message boxes say only that it could not).
struct WipeReason {
    enum class What {
        None,              // wiped and deleted, or stopped by a signal
        CannotOpen,        // the file (or its folder) could not be opened: osError tells why
        NotRegular,        // not a regular file (a link is never followed)
        Locked,            // another program holds a lock on it: not overwritten
        ChangedSinceRead,  // not the file that was read (or looked at): written, replaced or
                           // renamed since; not overwritten
        OtherNames,        // other names (hard links) reach its data: not overwritten
        OpenedForWriting,  // another program opened it for writing (or truncated it)
        ChangedDuringWipe, // another program wrote to it, or gave it another name, between
                           // two overwrites
        WriteFailed,       // an overwrite or its commit to the device failed: osError
        NotDeleted,        // overwritten; the name could not be removed (osError), or it leads
                           // to another file now (osError 0)
    };
    What what = What::None;
    int osError = 0;
    bool overwritten = false;  // some of it was overwritten before the wipe stopped
};

struct WipeOutcome {
    WipeResult result = WipeResult::Done;
    WipeReason reason;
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
    // device), then deletes it. Failures are reported inside. A file with other names (hard
    // links) is refused: their data would be destroyed too.
    void WipeFile(const char* path, int passes);
    // The same, telling what happened. One descriptor, locked, serves every pass; the file is
    // checked on it before each overwrite to be the file that was checked first (same file,
    // size and times, one name), and a write lease on it (where the system grants one) tells
    // when another program opens it for writing: the wipe then stops, and the file is kept.
    // With expected, only that file is wiped (checked on the same descriptor once it is
    // locked), and the refusal of a file with other names is reported as any failure to wipe.
    // With at, the file is that entry (path is then only for the messages); else path's folder
    // is opened once. The name is removed at the end only while it still leads to the file
    // wiped. A pending signal stops the wipe after the piece in hand. The outcome says why a
    // wipe failed.
    qv::WipeOutcome WipeFile(const char* path, int passes, const qv::FileIdentity* expected,
                             const qv::FileAt* at = nullptr);
    // The same without a message: for a wipe on another thread, whose message is shown by
    // ReportWipe in its turn. The file is closed (its lock and lease given up) when it returns.
    static qv::WipeOutcome WipeQuietly(const char* path, int passes, const qv::FileIdentity* expected,
                                       const qv::FileAt* at = nullptr);
    // Shows the message that WipeFile shows for outcome, if any ("Could not wipe"; byName: the
    // Wipe command's plain words for a file with other names).
    static void ReportWipe(const char* path, const qv::WipeOutcome& outcome, bool byName);

    // Shows the message for an outcome of the engine's run from sourcePath to destinationPath
    // (none for Done, Interrupted and Cancelled, and none for an error without a number);
    // returns 1 for Done, else 0.
    static int ReportOutcome(qv::Direction direction, const qv::Outcome& outcome, const char* sourcePath,
                      const char* destinationPath);

    // 1 when nothing exists at path or the user agreed to replace it, 0 otherwise.
    int ConfirmOverwrite(const char* path);
    // The same for the entry at, named path in the question.
    int ConfirmOverwrite(const char* path, const qv::FileAt& at);
};
