// SPDX-License-Identifier: MIT
// Observation points of the core for its tests that stay process-wide; not part of the
// FileCipher interface. Every hook is null (unused) unless a test installs one. The points that
// options reach are handed in instead (container/Observer.h: EngineOptions, JobOptions,
// AgeSettings). These stay here, and why:
// - the wipe's points (afterOverwrite, afterWipeSync, beforeWipeUnlink, beforeWipePiece,
//   beforeSourceWipe): the wipe is one free function called by the job, the wipe behind's
//   threads, qvn's wipe and the desktop program's, none of which hands it options;
// - afterOutputSync: the syncs of the engine, the wipe behind and qvn's streams are watched
//   through the desktop program's commands too, which make their job from a dialog.
// Elsewhere: platform/base/CFile.h (beforeFileRead, closeFile: below every options path),
// jobs/FolderWalk.h (afterWalk, rootFolder) and cli/Inputs.h (heldInputs): qvn's inputs make
// the walk from the command line, and the desktop program's listing walks too, with no options.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv::hooks {

// Called after each complete overwrite of a wipe, with the fill byte. The file is still open
// and may be leased: an open of it from here waits for the lease.
extern void (*afterOverwrite)(const char* path, unsigned char fill);
// Called after each overwrite was committed to the device (fsync), with its fill byte and the
// wipe's descriptor (read it with pread: an open of the file would wait for the lease).
extern void (*afterWipeSync)(const char* path, unsigned char fill, int fd);
// Called at the end of a wipe, before the name is looked at and removed.
extern void (*beforeWipeUnlink)(const char* path);
// Called before each piece of an overwrite is written, with its size.
extern void (*beforeWipePiece)(std::size_t size);
// Called when the wipe of a source that was just encrypted or decrypted begins, before it is
// checked to be the file that was read.
extern void (*beforeSourceWipe)(const char* path);
// Called after each successful commit of an output to the device: isDirectory false for the
// file itself, true for the directory that holds it. Stays here: the desktop program's commands
// make their job from a dialog, and no options reach their syncs.
extern void (*afterOutputSync)(const char* path, bool isDirectory);

}  // namespace qv::hooks
