// SPDX-License-Identifier: MIT
// The silent engine: runs a codec over an open source and a new output (files), or over two
// descriptors (streams), and returns an Outcome. It never shows a message and never asks. The
// middle pieces of a large file or a stream are spread over the batch's pool while the calling
// thread reads; the writes go out in order, by one job of the pool at a time (or by the calling
// thread without one), and the first that fails is the one reported. The engine starts no thread
// of its own (a codec that runs itself whole may), and the output's bytes are the same at any
// number of threads.
#pragma once
#include <sys/stat.h>

#include <atomic>
#include <cstdint>

#include "container/Codec.h"
#include "container/Direction.h"
#include "container/Observer.h"
#include "container/Outcome.h"
#include "platform/base/CFile.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Folder.h"

namespace qv {

class CipherBatch;
class StagedFile;


struct EngineOptions {
    // The batch's threads (for the middle pieces of a large file) and buffers; null: the calling
    // thread alone, with buffers of its own.
    CipherBatch* batch = nullptr;
    // Counts the source's bytes done so far (read from another thread for progress).
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // Set from another thread: the run stops after the piece in hand with Cancelled.
    const std::atomic<bool>* cancel = nullptr;
    // Streams: asked between reads and while a read waits; true ends the run with Interrupted.
    // Null: reads wait as long as they must. (Files see a pending signal themselves.)
    bool (*stopRequested)() = nullptr;
    // When not 0, the size from which a file's or a stream's pieces are spread over the batch's
    // threads (in place of the engine's own threshold, and for a file alone too), so that small
    // inputs of tests and fuzzing reach several threads.
    std::uint64_t parallelFrom = 0;
    // When not 0, how many parts of a large file one turn of its writer writes at most (fewer than
    // the engine's own bound), so that a test's file of a few parts sees the writer handed on.
    std::uint64_t writerParts = 0;
    // What tests watch of the run (beforeMainRead, aroundPartWrite).
    Observer observer;
};

// One file: source is open and positioned at its start, status its fstat after the open; output
// is new and empty. A source that is not a regular file is refused (NotRegular) before anything
// is read or written: its length says nothing about what it holds. Decrypting picks the codec
// from choice by the source's first bytes; encrypting uses choice's first codec. On Done the
// output holds the whole result (its final length set); it is not synced or put in place here.
Outcome RunFile(Direction way, const CodecChoice& choice, CFile& source, const struct stat& status,
                CFile& output, const EngineOptions& options = {});

// A stream: reads `in` once from its start to its end and writes `out` once. Encrypting gives
// byte for byte the container that RunFile gives for a file of the same bytes; decrypting checks
// the header before anything is written and holds the last part back until the end shows it whole.
// When `in` is a regular file (a named file to standard output, a file as standard input), what
// its length decides is decided first, before anything is written, as RunFile does: a length
// the encoder does not write, a last part it could not have written, too large; and a file whose
// length then differs at its end is refused as changed while read (ReadFailed).
Outcome RunStream(Direction way, const CodecChoice& choice, int in, int out, const EngineOptions& options = {});

// One file by name, the whole road: opens the source (read only, exclusive lock), refuses one
// that is not a regular file, checks the length and that it can be read, makes the output beside
// the destination (StagedFile), runs the engine, and (unless prepared) puts the output in place
// with the source's metadata. Silent: the Outcome tells what happened.
struct FileTask {
    const char* source = nullptr;
    const char* destination = nullptr;
    // A file at the destination may be replaced (the user agreed to it). Without, a file that
    // appears there meanwhile is never replaced.
    bool mayReplace = true;
    // The output and its folder reach the device before Done (a wipe of the source follows).
    bool syncToDevice = false;
    // Where the source and the destination are, when the caller has found them already: every
    // open, link and rename is then relative to these folders, and the paths serve only for
    // messages and hooks. Without, each path's folder is opened once.
    const FileAt* sourceAt = nullptr;
    const FileAt* destinationAt = nullptr;
    // Receives what the source was when it was opened.
    FileIdentity* sourceRead = nullptr;
    // Work ahead of its turn: the output is made in this new StagedFile, only as a file without
    // a name, complete with the source's metadata, and left for PlaceOutput in the file's turn.
    StagedFile* prepared = nullptr;
};
Outcome RunFileTask(Direction way, const CodecChoice& choice, const FileTask& task,
                    const EngineOptions& options = {});

// Puts an output made with FileTask::prepared in place as RunFileTask would have (the sync and
// the replace rule of task). Not Done with `placed` false: nothing is in place (the work is to
// be done again); with `placed` true: in place, but the sync after it failed.
Outcome PlaceOutput(StagedFile& output, const FileTask& task, bool& placed);

}  // namespace qv
