// An output that appears under its name only when it is whole. It is written to a new file beside
// the final name (a hidden name that begins with the final one and ends in ".incomplete-" and a
// random part), created exclusively with mode 0600 and never through a link, and renamed onto
// the final name at the end. Until then nothing at the final name is touched; a destroyed
// StagedFile that was not committed removes its new file.
#pragma once
#include <sys/stat.h>

#include <string>

#include "platform/base/CFile.h"

namespace qv {

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();  // removes the new file unless it was committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the new file for finalPath. Fails (false, errno telling why) when the folder
    // cannot be opened or written, when finalPath names something other than a regular file
    // (a symbolic link, a folder, a device, a FIFO, a socket), when it is the file notSameAs
    // describes (a source that would be replaced by its own output, by name or by hard link),
    // or when another program holds it locked.
    bool Create(const char* finalPath, const struct stat* notSameAs);

    // The new file, open for reading and writing.
    CFile& File() { return m_file; }

    // Gives the new file the permission bits and times of source (and, for root, its owner and
    // group). Best effort: a file system that refuses keeps the new file at 0600. Call it after
    // the last write, which would set the modification time again.
    void TakeMetadataFrom(const struct stat& source);

    // True when a file exists at the final name now.
    bool FinalExists() const;

    // Closes the new file and renames it onto the final name. Without mayReplace a file that has
    // appeared at the final name meanwhile is never replaced (EEXIST). Raises CFileException.
    void Commit(bool mayReplace);

    // Commits the folder's entries to the device (after Commit). Returns 0 or an errno value.
    int SyncFolder() const;

    const std::string& newName() const { return m_newName; }

private:
    int m_folder = -1;       // the folder of the final name, as it was when the file was created
    std::string m_finalName;  // both names are relative to m_folder
    std::string m_newName;
    CFile m_file;
    int m_existing = -1;  // the file at the final name, locked (read only) while we work
    bool m_committed = false;
};

}  // namespace qv
