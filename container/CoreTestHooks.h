// SPDX-License-Identifier: MIT
// Observation points of the core for its tests; not part of the FileCipher interface. Every hook
// is null (unused) unless a test installs one.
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
// Called after each successful commit of an output to the device: isDirectory
// false for the file itself, true for the directory that holds it.
extern void (*afterOutputSync)(const char* path, bool isDirectory);
// Called before each read of a file's body by the engine (in order, in parts of up to about
// 1 MiB; the last read takes the rest, the trailer byte included), with the number of bytes asked
// for. Runs on the thread that runs the engine (a pool thread for the work ahead).
extern void (*beforeMainRead)(unsigned size);
// Called around each write of a large file's part by the batch's threads, with its offset in
// the output and its size: before (true) and after (false) the write.
extern void (*aroundPartWrite)(std::uint64_t offset, std::size_t size, bool before);
// Called on the thread of each age key derivation, with true just before it and false just
// after it (a derivation that nobody waits for any more included).
extern void (*aroundDerivation)(bool before);

}  // namespace qv::hooks
