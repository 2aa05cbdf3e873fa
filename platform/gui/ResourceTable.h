// SPDX-License-Identifier: MIT
// The shapes of a program's resources (plain data, no Qt) and the table through which the
// platform finds them. The program's resources are data of its own; it hands the platform their
// table at start (SetResourceTable), and the platform builds its dialogs, menus, toolbars and
// pictures from what the table gives. Without a table nothing is found.
#pragma once
#include <cstdint>
#include <vector>

namespace qv::res {

// Window and control styles that matter to the stand-in (a subset, our own bit values).
enum Style : std::uint32_t {
    kTabStop = 1u << 0,
    kDefaultButton = 1u << 1,  // BS_DEFPUSHBUTTON
    kPassword = 1u << 2,       // ES_PASSWORD
    kReadOnly = 1u << 3,       // ES_READONLY
    kNumber = 1u << 4,         // ES_NUMBER
    kAutoHScroll = 1u << 5,    // ES_AUTOHSCROLL
    kBorder = 1u << 6,         // WS_BORDER
    kAutoCheck = 1u << 7,      // BS_AUTOCHECKBOX
    kWrap = 1u << 8,           // UDS_WRAP
    kSetBuddyInt = 1u << 9,    // UDS_SETBUDDYINT
    kAlignRight = 1u << 10,    // UDS_ALIGNRIGHT
    kAutoBuddy = 1u << 11,     // UDS_AUTOBUDDY
    kArrowKeys = 1u << 12,     // UDS_ARROWKEYS
    kNoThousands = 1u << 13,   // UDS_NOTHOUSANDS
    kWordWrap = 1u << 14,      // static text wrapped over several lines
    kCenter = 1u << 15,        // SS_CENTER
    kRight = 1u << 16,         // SS_RIGHT
    kDisabled = 1u << 17,      // WS_DISABLED
    kGroup = 1u << 18,         // WS_GROUP
    kVisible = 1u << 19,       // WS_VISIBLE (controls of the templates are visible unless said)
    kSmooth = 1u << 20,        // PBS_SMOOTH
    kSunken = 1u << 21,        // SS_SUNKEN
    kNoPrefix = 1u << 22,      // SS_NOPREFIX: '&' in a static text is shown, not a mnemonic
    kEndEllipsis = 1u << 23,   // SS_ENDELLIPSIS: a text too long for its box is cut at its end
    kPathEllipsis = 1u << 24,  // SS_PATHELLIPSIS: cut in its middle, so that its end (a file's
                               // name) stays in sight
};

enum class ControlKind {
    PushButton,
    Edit,
    CheckBox,
    StaticText,
    EtchedFrame,   // SS_ETCHEDFRAME
    EtchedHorz,    // SS_ETCHEDHORZ (a line)
    GroupBox,
    Icon,          // SS_ICON; text holds the icon resource id in decimal
    UpDown,        // msctls_updown32
    Progress,      // msctls_progress32
};

struct ControlTemplate {
    int id;               // -1 for IDC_STATIC
    ControlKind kind;
    const char* text;     // UTF-8, may be empty, never null
    int x, y, cx, cy;     // dialog units
    std::uint32_t styles;
};

struct DialogTemplate {
    int id;                     // resource id
    const char* caption;
    int cx, cy;                 // dialog units
    int pointSize;              // dialog font size
    const char* faceName;       // the template's font name (informational; the platform's GUI font is used)
    bool hasSysMenu;            // close box
    bool visible;               // WS_VISIBLE on the template
    std::vector<ControlTemplate> controls;  // template order = tab order
};

struct MenuEntry {
    const char* text;  // with '&' mnemonics; nullptr for a separator
    int commandId;     // 0 for a separator or a popup
    std::vector<MenuEntry> popup;  // non-empty for a popup menu
};

struct ToolbarEntry {
    int commandId;   // 0 (ID_SEPARATOR) for a separator
    int imageIndex;  // 0-based index into the strip; -1 for a separator
};

struct ToolbarResource {
    int id;
    int buttonWidth, buttonHeight;
    const char* bitmapPath;   // Qt resource path of the strip, e.g. ":/quillvane/toolbar.png"
    std::vector<ToolbarEntry> entries;
};

}  // namespace qv::res

namespace qv::gui {

// Where the program's resources are found, by resource id. Each lookup gives nullptr (an empty
// list for the icons) when the program has no such resource.
struct ResourceTable {
    // The string table's text (UTF-8); command strings hold "prompt\ntooltip".
    const char* (*loadString)(unsigned id);
    const qv::res::DialogTemplate* (*findDialog)(int id);
    const std::vector<qv::res::MenuEntry>* (*findMenu)(int id);
    const qv::res::ToolbarResource* (*findToolbar)(int id);
    // Qt resource path of a bitmap. A picture may have a twice-as-large one beside it, named
    // with "@2x" before ".png".
    const char* (*findBitmap)(int id);
    // Every size of an icon, smallest first; the first is the one a dialog's icon control shows.
    const std::vector<const char*>& (*findIcons)(int id);
};

// From now on the platform finds resources in table (not owned; nullptr: none). Returns the
// previous table.
const ResourceTable* SetResourceTable(const ResourceTable* table) noexcept;

// The lookups of the current table (nullptr or empty without one).
const char* LoadResourceString(unsigned id);
const qv::res::DialogTemplate* FindDialogTemplate(int id);
const std::vector<qv::res::MenuEntry>* FindMenu(int id);
const qv::res::ToolbarResource* FindToolbar(int id);
const char* FindBitmapPath(int id);
const std::vector<const char*>& FindIconPaths(int id);
const char* FindIconPath(int id);  // the first of FindIconPaths

}  // namespace qv::gui
