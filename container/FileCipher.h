// SPDX-License-Identifier: MIT
// The per-command worker: wipes one file per call, looks before an existing output is replaced,
// and holds the words of what became of a file (the engine, container/Engine.h, encrypts and
// decrypts). It shows nothing: its calls return what happened, and the front ends say it, in
// these words, through their voice (container/Voice.h). It holds no data; every call stands on
// its own.
#pragma once
#include <string>

#include "container/Direction.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Folder.h"

namespace qv {

struct Outcome;
class Voice;

// What a wipe achieved ("said": WipeText has a message for it).
enum class WipeResult {
    Done,         // overwritten over its whole length by every pass, and deleted
    Failed,       // stopped; said
    NotDeleted,   // overwritten by every pass, but the delete failed (not said)
    Interrupted,  // stopped by a signal after a piece: partly overwritten (not said)
    OtherNames,   // not touched: other names (hard links) reach its data; said
    Changed,      // stopped: another program opened it for writing, or changed it, during the
                  // wipe; partly overwritten and kept; said
};

// Why a wipe did not destroy the file, as the wipe found it on the file's descriptor (for a
// front end that says why; WipeText says only that it could not).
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
    // Overwrites the file passes times with 0xAA, 0x55, 0x00 (each overwrite committed to the
    // device), then deletes it, and tells what happened; it says nothing (WipeText has the words).
    // A file with other names (hard links) is refused: their data would be destroyed too. One
    // descriptor, locked, serves every pass; the file is checked on it before each overwrite to
    // be the file that was checked first (same file, size and times, one name), and a write
    // lease on it (where the system grants one) tells when another program opens it for
    // writing: the wipe then stops, and the file is kept. With expected, only that file is
    // wiped (checked on the same descriptor once it is locked). With at, the file is that entry
    // (path is then only for the hooks); else path's folder is opened once. The name is removed
    // at the end only while it still leads to the file wiped. A pending signal stops the wipe
    // after the piece in hand. The file is closed (its lock and lease given up) when it returns.
    static qv::WipeOutcome WipeFile(const char* path, int passes, const qv::FileIdentity* expected = nullptr,
                                    const qv::FileAt* at = nullptr);

    // True when nothing exists at path, or voice agreed to replace it.
    static bool ConfirmOverwrite(const char* path, qv::Voice& voice);
    // The same for the entry at (invalid: nothing is there), named path in the question.
    static bool ConfirmOverwrite(const char* path, const qv::FileAt& at, qv::Voice& voice);

    // The words. The message for an outcome of the engine's run from sourcePath to
    // destinationPath: "" for Done, Interrupted and Cancelled, and for an error without a number.
    static std::string OutcomeText(qv::Direction direction, const qv::Outcome& outcome,
                                   const char* sourcePath, const char* destinationPath);
    // The message for a wipe that did not destroy path ("Could not wipe"; byName: the Wipe
    // command's plain words for a file with other names), or "".
    static std::string WipeText(const char* path, const qv::WipeOutcome& outcome, bool byName);
    // The question before path is replaced (caption texts::kConfirmOverwrite, Yes and No).
    static std::string OverwriteQuestion(const char* path);
};
