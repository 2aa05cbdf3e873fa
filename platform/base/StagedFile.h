// SPDX-License-Identifier: MIT
// An output that appears under its name only when it is whole. Where the file system can make a
// file without a name (O_TMPFILE), the output is written to one in the output's folder and given
// its name at the end; elsewhere it is written to a new hidden file beside the final name (a name
// that begins with the final one and ends in ".incomplete-" and a random part), created
// exclusively with mode 0600 and never through a link, and renamed at the end. Until then nothing
// at the final name is touched; a destroyed StagedFile that was not committed leaves nothing. While
// the new file has a name of its own, a signal that would end the program is only recorded
// (InterruptibleWork): ending it then would leave the hidden file behind.
#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/base/CFile.h"
#include "platform/base/Folder.h"
#include "platform/base/Interruption.h"

namespace qv {

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();  // removes the new file unless it was committed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the new file for finalPath. Fails (false, errno telling why) when the folder
    // cannot be opened or written. With mayReplace, a file at finalPath may be replaced by the
    // commit, and finalPath is looked at first: refused when it names something other than a
    // regular file (a symbolic link, a folder, a device, a FIFO, a socket), when it is the file
    // notSameAs describes (a source that would be replaced by its own output, by name or by hard
    // link), or when another program holds it locked. Without, the caller has seen that nothing
    // is there: finalPath is not looked at, and nothing that appears there is ever replaced.
    // With withoutNameOnly, where no file without a name can be made, nothing is (EOPNOTSUPP).
    bool Create(const char* finalPath, const struct stat* notSameAs, bool mayReplace,
                bool withoutNameOnly = false);
    // The same for the entry finalName in folder: everything is done relative to it.
    bool Create(const Folder& folder, const char* finalName, const struct stat* notSameAs,
                bool mayReplace, bool withoutNameOnly = false);

    // The folder of the final name (invalid before Create).
    const Folder& folder() const { return m_folder; }

    // The new file, open for reading and writing.
    CFile& File() { return m_file; }

    // Gives the new file the permission bits and times of source (and, for root, its owner; the
    // group where this user may give it). The bits come only from a regular file, and the
    // group's are cleared where the file could not be given the source's group, so that no
    // other group gains access. Best effort: a file system that refuses keeps the new file at
    // 0600. Call it after the last write, which would set the modification time again.
    void TakeMetadataFrom(const struct stat& source);

    // True when a file exists at the final name now.
    bool FinalExists() const;

    // Puts the new file in place under the final name and closes it. Without mayReplace, a file
    // that has appeared at the final name meanwhile stays, and the commit fails with EEXIST.
    // Raises CFileException.
    void Commit();

    // Commits the folder's entries to the device (after Commit). Returns 0 or an errno value.
    int SyncFolder() const;

    // True once Commit has put the new file in place.
    bool committed() const { return m_committed; }

    // The hidden name that an output called finalName is written under where it needs a name
    // before it is whole: ".NAME.incomplete-XXXXXXXX", NAME shortened to fit a name's limit.
    static std::string HiddenNameFor(const std::string& finalName);

private:
    bool CreateNamed();
    void PutInPlace(const char* finalName);
    void LinkAs(const char* name);

    Folder m_folder;          // the folder of the final name, as it was when the file was created
    std::string m_finalName;  // both names are relative to m_folder
    std::string m_newName;    // the new file's name, while it has one of its own
    CFile m_file;
    int m_existing = -1;  // the file at the final name, locked (read only) while we work
    bool m_mayReplace = false;
    bool m_anonymous = false;  // made without a name (O_TMPFILE)
    bool m_committed = false;
    std::optional<InterruptibleWork> m_holdSignals;  // while m_newName is a name of the new file
};

}  // namespace qv
