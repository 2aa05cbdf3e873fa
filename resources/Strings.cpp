// SPDX-License-Identifier: MIT
// The string table. Command strings hold the status-bar prompt, a line break, and the tool tip.
#include "resources/Resource.h"
#include "resources/Resources.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace qv::res {
namespace {

struct StringEntry {
    unsigned id;
    const char* text;
};

// Sorted by id.
constexpr StringEntry kStrings[] = {
    {IDS_PROGRESS_CAPTION, "Progress"},
    {IDS_PHYSICAL_MEMORY, "%lu KB"},
    // Linux has no drive letters: the mount point of the file system that holds the current
    // directory takes the letter's place.
    {IDS_DISK_FREE, "%lu KB Free on %s"},
    {IDS_DISK_UNAVAILABLE, "Unavailable"},
    {ID_INDICATOR_TIME, "Time"},
    {IDS_AGE_WARNING,
     "The age format: the whole passphrase (up to 1,024 bytes) is the key, and the files open "
     "with any age tool. WARNING: a forgotten passphrase cannot be recovered; nobody can open "
     "the files without it."},
    {IDS_DERIVING_KEY, "Deriving key for %s..."},
    // Document string: window title "Quillvane", no document type, filter or registration.
    {IDR_MAINFRAME, "Quillvane\n\n\n\n\n\n"},
    {ID_FILE_SELECT, "Select files to encrypt\\decrypt\\wipe\nSelect Files"},
    {ID_FILE_DESELECT, "Deselects all files in the file list\nDeselect"},
    {ID_FILE_ENCRYPT, "Encrypt the selected files\nEncrypt"},
    {ID_FILE_DECRYPT, "Decrypt the selected files\nDecrypt"},
    {ID_FILE_WIPE, "Wipe the selected files\nWipe"},
    {ID_HELP_ORDER, "Learn how to order the U.S. version of Quillvane\nU.S. Version"},
    {ID_OPTIONS_FORMAT_QVN, "Encrypt into .qvn files, as every edition reads them (32 bit key)\n.qvn Format"},
    {ID_OPTIONS_FORMAT_AGE, "Encrypt into .age files, which any age tool opens (strong key)\nage Format"},
    {AFX_IDS_APP_TITLE, "Quillvane"},
    {AFX_IDS_IDLEMESSAGE, "Ready"},
    {ID_APP_ABOUT, "Display program and system information\nAbout"},
    {ID_APP_EXIT, "Quit Quillvane\nExit"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
    {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
};

constexpr bool StrictlySorted() {
    for (std::size_t i = 1; i < std::size(kStrings); ++i)
        if (kStrings[i - 1].id >= kStrings[i].id) return false;
    return true;
}
static_assert(StrictlySorted(), "the string table is kept sorted by id, each id once");

}  // namespace

const char* LoadResourceString(unsigned id) {
    const auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                     [](const StringEntry& e, unsigned key) { return e.id < key; });
    return (it != std::end(kStrings) && it->id == id) ? it->text : nullptr;
}

}  // namespace qv::res
