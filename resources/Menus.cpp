// SPDX-License-Identifier: MIT
// The main frame's menu bar and toolbar, and where the pictures live.
#include "resources/Resource.h"
#include "resources/Resources.h"

namespace qv::res {
namespace {

// Holds the menu, toolbar and picture tables as static data and looks them up by resource id, so
// callers get pointers and references into data that lives until the program exits. One id can
// name a menu, a toolbar, a bitmap and an icon at once, because each lookup compares it with its
// own set. An unknown id gives nullptr, or an empty list from FindIconPaths.
const MenuEntry kSeparator{nullptr, 0, {}};

}  // namespace

const std::vector<MenuEntry>* FindMenu(int id) {
    // Built on the first call, which copies kSeparator in: a call from another file's static
    // initialiser could come before kSeparator is constructed.
    static const std::vector<MenuEntry> mainMenu = {
        {"&File", 0, {
            {"&Decrypt", ID_FILE_DECRYPT, {}},
            {"&Encrypt", ID_FILE_ENCRYPT, {}},
            {"&Wipe", ID_FILE_WIPE, {}},
            kSeparator,
            {"&Select Files", ID_FILE_SELECT, {}},
            {"&Deselect Files", ID_FILE_DESELECT, {}},
            kSeparator,
            {"E&xit", ID_APP_EXIT, {}},
        }},
        {"&View", 0, {
            {"&Toolbar", ID_VIEW_TOOLBAR, {}},
            {"&Status Bar", ID_VIEW_STATUS_BAR, {}},
        }},
        {"&Options", 0, {
            {".&qvn (compatible)", ID_OPTIONS_FORMAT_QVN, {}},
            {"&age (strong)", ID_OPTIONS_FORMAT_AGE, {}},
        }},
        {"&Help", 0, {
            {"&Order", ID_HELP_ORDER, {}},
            {"&About", ID_APP_ABOUT, {}},
        }},
    };
    return id == IDR_MAINFRAME ? &mainMenu : nullptr;
}

const ToolbarResource* FindToolbar(int id) {
    // Image indexes count buttons and skip separators: Encrypt is the fourth entry but uses image
    // 2.
    static const ToolbarResource mainToolbar = {
        IDR_MAINFRAME, 38, 38, ":/quillvane/toolbar.png", {
            {ID_FILE_SELECT, 0},
            {ID_FILE_DESELECT, 1},
            {ID_SEPARATOR, -1},
            {ID_FILE_ENCRYPT, 2},
            {ID_FILE_DECRYPT, 3},
            {ID_FILE_WIPE, 4},
            {ID_SEPARATOR, -1},
            {ID_HELP_ORDER, 5},
            {ID_APP_ABOUT, 6},
        }};
    return id == IDR_MAINFRAME ? &mainToolbar : nullptr;
}

const char* FindBitmapPath(int id) {
    switch (id) {
    case IDB_SPLASH: return ":/quillvane/splash.png";
    case IDR_MAINFRAME: return ":/quillvane/toolbar.png";
    default: return nullptr;
    }
}

const std::vector<const char*>& FindIconPaths(int id) {
    static const std::vector<const char*> mainIcon = {
        ":/quillvane/icon-32.png", ":/quillvane/icon-48.png", ":/quillvane/icon-256.png"};
    // Static because the function returns a reference, which must outlive the call for unknown ids
    // too.
    static const std::vector<const char*> none;
    return id == IDR_MAINFRAME ? mainIcon : none;
}

const char* FindIconPath(int id) {
    const auto& paths = FindIconPaths(id);
    return paths.empty() ? nullptr : paths.front();
}

}  // namespace qv::res
