// SPDX-License-Identifier: MIT
// Consistency of the resource data: what the widgets are built from must agree with itself,
// with the string table and with the pictures on disk.
#include "platform/base/MessageBox.h"
#include "resources/Resource.h"
#include "resources/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace qv::res;

namespace {

// Cross-checks the resource tables: dialog templates, menu, toolbar, strings and pictures. The
// menu tree is flattened depth first into command ids, and those ids lead on to the toolbar
// entries and the string table, while IDR_MAINFRAME is the shared key of menu, toolbar, strip and
// icons. Pictures are checked by the header bytes of the files in the source folder, without
// decoding an image. Most checks run in loops over whole tables and name the failing entry in the
// trace or message.
std::vector<int> CommandsOf(const std::vector<MenuEntry>& menu) {
    std::vector<int> ids;
    for (const MenuEntry& e : menu) {
        // An entry with a popup adds only what its popup holds, not its own commandId. One with
        // neither popup nor text adds nothing.
        if (!e.popup.empty()) {
            const auto sub = CommandsOf(e.popup);
            ids.insert(ids.end(), sub.begin(), sub.end());
        } else if (e.text) {
            ids.push_back(e.commandId);
        }
    }
    return ids;
}

// Result of ReadPngHeader. While ok is false the other fields are still zero and mean nothing.
struct PngHeader {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
};

// Takes the fixed start of a PNG: 8 signature bytes, then the length (4) and type (4) of the first
// chunk, which must be IHDR. Its data begins at byte 16 with the width, followed by the height at
// 20, the bit depth at 24 and the colour type at 25, so 26 bytes are enough.
PngHeader ReadPngHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char b[26] = {};
    PngHeader h;
    // Fails for a file that did not open and also for one shorter than 26 bytes, so no half-filled
    // buffer is interpreted.
    if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return h;
    static const unsigned char kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(b, kSig, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return h;
    // PNG stores numbers high byte first: a width of 266 is 00 00 01 0A, read as 1 << 8 | 10. Each
    // byte is widened to 32 bits before the shift, as a promoted int could overflow at << 24.
    auto be32 = [&](int o) {
        return std::uint32_t{b[o]} << 24 | std::uint32_t{b[o + 1]} << 16 |
               std::uint32_t{b[o + 2]} << 8 | std::uint32_t{b[o + 3]};
    };
    h.ok = true;
    h.width = be32(16);
    h.height = be32(20);
    h.bitDepth = b[24];
    h.colourType = b[25];
    return h;
}

// ":/quillvane/x.png" -> the committed file resources/images/x.png
std::string ImageFile(const char* qtPath) {
    const std::string prefix = ":/quillvane/";
    const std::string p = qtPath;
    // With start position 0, rfind can match only at the beginning. Any other path gives an empty
    // file name, which then fails as an unreadable picture.
    if (p.rfind(prefix, 0) != 0) return {};
    return std::string(QV_RESOURCE_IMAGES_DIR) + "/" + p.substr(prefix.size());
}

}  // namespace

TEST(DialogTemplates, ControlsAreDistinctAndInsideTheirDialog) {
    // The comparison at the end finds a missing or an additional template; the insert in the loop
    // finds a repeated one.
    const std::set<int> expected = {IDD_ABOUTBOX, IDD_PROGRESS, IDD_PASSWORD, IDD_ORDER, IDD_WIPE_INFO};
    std::set<int> seen;
    for (const DialogTemplate& d : AllDialogTemplates()) {
        SCOPED_TRACE(d.id);
        EXPECT_TRUE(seen.insert(d.id).second) << "template id twice";
        // Compares addresses, so the loop has to bind by reference: a copy of the entry would
        // never be equal.
        EXPECT_EQ(FindDialogTemplate(d.id), &d);
        EXPECT_EQ(d.pointSize, 8);
        ASSERT_NE(d.caption, nullptr);
        std::set<int> ids;
        for (const ControlTemplate& c : d.controls) {
            SCOPED_TRACE(c.id);
            ASSERT_NE(c.text, nullptr);
            // IDC_STATIC may be shared by several controls; any other id must be unique within its
            // dialog, though another dialog may use it again.
            if (c.id != IDC_STATIC) {
                EXPECT_TRUE(ids.insert(c.id).second) << "control id twice";
            }
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            EXPECT_GT(c.cx, 0);
            EXPECT_GT(c.cy, 0);
            // A control may touch the right or bottom edge: x + cx equal to the dialog's cx still
            // passes.
            EXPECT_LE(c.x + c.cx, d.cx);
            EXPECT_LE(c.y + c.cy, d.cy);
            EXPECT_TRUE(c.styles & kVisible);
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(FindDialogTemplate(101), nullptr);
}

TEST(DialogTemplates, EveryUpDownControlFollowsTheEditItDrives) {
    int spins = 0;
    for (const DialogTemplate& d : AllDialogTemplates()) {
        for (std::size_t i = 0; i < d.controls.size(); ++i) {
            if (d.controls[i].kind != ControlKind::UpDown) continue;
            ++spins;
            // Must be fatal, because i is unsigned and i - 1 would wrap around at 0.
            ASSERT_GT(i, 0u) << d.id;
            // The pairing goes by order in the template, so a control put between an edit and its
            // up-down control breaks it.
            EXPECT_EQ(d.controls[i - 1].kind, ControlKind::Edit) << d.id;
            EXPECT_TRUE(d.controls[i].styles & kAutoBuddy) << d.id;
            EXPECT_TRUE(d.controls[i].styles & kSetBuddyInt) << d.id;
        }
    }
    // Without the count the test would also pass if no template had an up-down control.
    EXPECT_EQ(spins, 2);
}

TEST(DialogTemplates, CaptionsAndTheTextsTheCodeRelies) {
    struct Case {
        int dialog, control;  // control 0: the caption
        const char* text;
    };
    const Case cases[] = {
        {IDD_ABOUTBOX, 0, "About Quillvane"},
        {IDD_PROGRESS, 0, ""},
        {IDD_PASSWORD, 0, "Enter Password Please"},
        {IDD_ORDER, 0, "Order"},
        {IDD_WIPE_INFO, 0, "Wipe Info"},
        {IDD_PROGRESS, IDC_PROGRESS_PERCENT, " 0 %"},
        {IDD_PROGRESS, IDCANCEL, "Cancel"},
        {IDD_PASSWORD, IDC_WIPE_SOURCE, "Wipe source files when done?"},
        {IDD_WIPE_INFO, IDC_WIPE_YES, "Yes"},
        {IDD_WIPE_INFO, IDCANCEL, "No"},
    };
    for (const Case& c : cases) {
        const DialogTemplate* d = FindDialogTemplate(c.dialog);
        ASSERT_NE(d, nullptr) << c.dialog;
        if (c.control == 0) {
            EXPECT_STREQ(d->caption, c.text) << c.dialog;
            continue;
        }
        const ControlTemplate* found = nullptr;
        for (const ControlTemplate& ctl : d->controls)
            if (ctl.id == c.control) found = &ctl;
        ASSERT_NE(found, nullptr) << c.dialog << "/" << c.control;
        EXPECT_STREQ(found->text, c.text) << c.dialog << "/" << c.control;
    }
}

TEST(MenuAndToolbar, EveryCommandHasAPromptAndATooltip) {
    const auto* menu = FindMenu(IDR_MAINFRAME);
    const auto* bar = FindToolbar(IDR_MAINFRAME);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(bar, nullptr);
    std::vector<int> commands = CommandsOf(*menu);
    // Taken before the toolbar's ids are appended, so it holds the menu's commands alone, and the
    // count of 12 below does not depend on the toolbar.
    const std::set<int> inMenu(commands.begin(), commands.end());
    for (const ToolbarEntry& e : bar->entries) {
        if (e.commandId == ID_SEPARATOR) continue;
        commands.push_back(e.commandId);
        EXPECT_TRUE(inMenu.count(e.commandId)) << "toolbar-only command " << e.commandId;
    }
    EXPECT_EQ(inMenu.size(), 12u);
    for (int id : commands) {
        SCOPED_TRACE(id);
        const char* s = LoadResourceString(static_cast<unsigned>(id));
        ASSERT_NE(s, nullptr);
        const std::string text = s;
        // One string carries both texts, as prompt, newline, tool tip. In "Open it\nOpen" nl is 7;
        // both sides must have at least one character, and a second newline is refused.
        const auto nl = text.find('\n');
        ASSERT_NE(nl, std::string::npos);
        EXPECT_GT(nl, 0u) << "empty prompt";
        EXPECT_GT(text.size(), nl + 1) << "empty tool tip";
        EXPECT_EQ(text.find('\n', nl + 1), std::string::npos);
    }
}

TEST(MenuAndToolbar, ToolbarUsesEachImageOnceInOrder) {
    const auto* bar = FindToolbar(IDR_MAINFRAME);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->buttonWidth, 38);
    EXPECT_EQ(bar->buttonHeight, 38);
    ASSERT_EQ(bar->entries.size(), 9u);
    // Counts the entries that are not separators. Reaching 7 out of 9 entries means there are two
    // separators, and every button's image index equals its place among the buttons.
    int next = 0;
    for (const ToolbarEntry& e : bar->entries) {
        if (e.commandId == ID_SEPARATOR) {
            EXPECT_EQ(e.imageIndex, -1);
        } else {
            EXPECT_EQ(e.imageIndex, next++);
        }
    }
    EXPECT_EQ(next, 7);
    EXPECT_STREQ(bar->bitmapPath, FindBitmapPath(IDR_MAINFRAME));
}

// Every string the program and the framework load resolves; the texts themselves are checked
// where the user sees them (caption, message pane, indicator panes, progress caption, About box).
// Formats carry exactly the conversions the code hands them.
TEST(StringTable, EveryIdTheProgramLoadsResolves) {
    struct Case {
        unsigned id;
        const char* conversions;  // the printf conversions in order; nullptr: not a format
    };
    const Case cases[] = {
        {AFX_IDS_APP_TITLE, nullptr},
        {AFX_IDS_IDLEMESSAGE, nullptr},
        {IDR_MAINFRAME, nullptr},
        {IDS_PROGRESS_CAPTION, nullptr},
        {IDS_PHYSICAL_MEMORY, "%lu"},
        {IDS_DISK_FREE, "%lu%s"},
        {IDS_DISK_UNAVAILABLE, nullptr},
        {ID_INDICATOR_CAPS, nullptr},
        {ID_INDICATOR_NUM, nullptr},
        {ID_INDICATOR_SCRL, nullptr},
        {ID_INDICATOR_TIME, nullptr},
        {IDS_AGE_WARNING, nullptr},
        {IDS_DERIVING_KEY, "%s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const char* s = LoadResourceString(c.id);
        ASSERT_NE(s, nullptr);
        const std::string text = s;
        EXPECT_FALSE(text.empty() || text[0] == '\n');
        std::string conversions;
        for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
            // The search runs from the percent sign to the first conversion letter. The l is not
            // in the set, so "%lu" is taken whole; a literal "%%" would be collected as well and
            // would have to be listed in the case.
            const std::size_t end = text.find_first_of("diouxXeEfgGcsp%", at + 1);
            ASSERT_NE(end, std::string::npos);
            conversions += text.substr(at, end - at + 1);
            // The search resumes behind the conversion, so the second sign of a "%%" does not
            // start another one.
            at = end;
        }
        // A null entry is compared as an empty string: such a text must contain no percent sign at
        // all.
        EXPECT_EQ(conversions, c.conversions ? c.conversions : "");
    }
    EXPECT_EQ(LoadResourceString(0), nullptr);
    EXPECT_EQ(LoadResourceString(111), nullptr);
}

TEST(Pictures, SizesAndColourDepths) {
    struct Case {
        const char* path;
        std::uint32_t width, height;
        int maxPaletteBits;  // 0: not a palette image
    };
    std::vector<Case> cases = {
        {FindBitmapPath(IDR_MAINFRAME), 266, 38, 4},  // 16 colours
        {FindBitmapPath(IDB_SPLASH), 285, 163, 8},    // 256 colours
    };
    const std::uint32_t iconSizes[] = {32, 48, 256};
    const auto& icons = FindIconPaths(IDR_MAINFRAME);
    // The loop below pairs paths and sizes by position, so the order has to be 32, 48, 256, and
    // the single-icon lookup must return the 32 pixel one.
    ASSERT_EQ(icons.size(), 3u);
    EXPECT_STREQ(FindIconPath(IDR_MAINFRAME), icons.front());
    for (std::size_t i = 0; i < icons.size(); ++i)
        cases.push_back({icons[i], iconSizes[i], iconSizes[i], 0});

    for (const Case& c : cases) {
        ASSERT_NE(c.path, nullptr);
        SCOPED_TRACE(c.path);
        const PngHeader h = ReadPngHeader(ImageFile(c.path));
        ASSERT_TRUE(h.ok) << "missing or not a PNG";
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        if (c.maxPaletteBits) {
            // Colour type 3 is PNG's palette type. The bit depth then limits the palette: 4 bits
            // allow 16 colours, 8 bits 256.
            EXPECT_EQ(h.colourType, 3) << "palette image expected";
            EXPECT_LE(h.bitDepth, c.maxPaletteBits);
        }
    }
}
