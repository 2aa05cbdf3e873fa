// The shapes of the program's resources: plain data, no Qt. resources/*.cpp holds the data,
// platform/gui builds the widgets from it.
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
    int id;                     // resource id: 100, 103, 130, 138, 139
    const char* caption;
    int cx, cy;                 // dialog units
    int pointSize;              // dialog font size
    const char* faceName;       // the template's font name (informational; the platform's GUI font is used)
    bool hasSysMenu;            // close box
    bool visible;               // WS_VISIBLE on the template
    std::vector<ControlTemplate> controls;  // template order = tab order
};

// Returns the template with that id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);
// Every dialog template of the program, in id order.
const std::vector<DialogTemplate>& AllDialogTemplates();

struct MenuEntry {
    const char* text;  // with '&' mnemonics; nullptr for a separator
    int commandId;     // 0 for a separator or a popup
    std::vector<MenuEntry> popup;  // non-empty for a popup menu
};

// The menu bar of resource id (128), or nullptr.
const std::vector<MenuEntry>* FindMenu(int id);

struct ToolbarEntry {
    int commandId;   // 0 (ID_SEPARATOR) for a separator
    int imageIndex;  // 0-based index into the strip; -1 for a separator
};

struct ToolbarResource {
    int id;                   // 128
    int buttonWidth, buttonHeight;  // 38 x 38
    const char* bitmapPath;   // Qt resource path of the strip, e.g. ":/quillvane/toolbar.png"
    std::vector<ToolbarEntry> entries;
};
const ToolbarResource* FindToolbar(int id);

// Qt resource path of bitmap/icon resource id (102 splash, 128 toolbar strip, 128 icon via
// FindIconPath), or nullptr. The splash and the strip have a twice-as-large picture beside
// them, named with "@2x" before ".png".
const char* FindBitmapPath(int id);
const char* FindIconPath(int id);
// Every size of icon resource id (32, 48 and 256 pixels for 128), smallest first; empty if none.
// FindIconPath gives the 32-pixel one, the size a dialog's icon control shows.
const std::vector<const char*>& FindIconPaths(int id);

// String table: the text of id, or nullptr when absent. Command strings hold "prompt\ntooltip".
const char* LoadResourceString(unsigned id);

}  // namespace qv::res
