// SPDX-License-Identifier: MIT
// A file on a POSIX descriptor, with the members the program uses. Every open takes an
// exclusive lock (flock) on the file's own open file description before anything is changed,
// so a second CFile on the same file (the same path, a hard link, a symbolic link) cannot be
// opened while the first is open. Failures after the open raise CFileException.
#pragma once
#include <sys/stat.h>

#include <cstdint>

#include "platform/base/CFileException.h"

// Process-wide: every file of the program is a CFile, below any options a caller could hand in.
namespace qv::hooks {
// Tests: called before each read of a CFile (Read, ReadAt), on the reading thread, with its
// descriptor (a test changes a file there between two reads of it).
extern void (*beforeFileRead)(int fd);
// Tests: when set, Close calls it in place of close(2) and takes its result (a test makes a close
// fail there; the descriptor is to be closed all the same, as close(2) does on Linux).
extern int (*closeFile)(int fd);
}  // namespace qv::hooks

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,  // the only mode: outputs are made by StagedFile, which attaches them
    };

    CFile() = default;
    ~CFile();  // closes an open file, ignoring errors
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE (0) when the file cannot be opened or locked; error, when given, then receives the
    // cause. Only a regular file is opened, never through a symbolic link (ELOOP): a folder gives
    // EISDIR, a device, a FIFO or a socket EINVAL (looked at on the descriptor, which was opened
    // without blocking). status, when given, receives the file's status as the open found it.
    int Open(const char* path, unsigned flags, CFileException* error = nullptr,
             struct stat* status = nullptr);
    // The same for the entry name in the folder open at folder.
    int OpenAt(int folder, const char* name, unsigned flags, CFileException* error = nullptr,
               struct stat* status = nullptr);

    // Reads up to count bytes; returns the number read, fewer only at the end of the file.
    unsigned Read(void* buffer, unsigned count);
    // The same at offset, leaving the file position as it was (pread).
    unsigned ReadAt(void* buffer, unsigned count, std::uint64_t offset);
    // Writes all count bytes; a short write raises (ENOSPC when the system gives no number).
    void Write(const void* buffer, unsigned count);

    // Shortens or lengthens the file; a negative length raises.
    void SetLength(std::int64_t newLength);
    // Commits the file's data to the device (fsync).
    void Flush();
    void Close();

    // Takes over an open descriptor (a file its owner created and locked itself).
    void Attach(int fd);
    // The open descriptor (-1 when closed), for writers that work on descriptors.
    int Descriptor() const { return m_fd; }

    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
