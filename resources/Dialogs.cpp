// SPDX-License-Identifier: MIT
// The dialog templates: layout in dialog units, texts and the styles the widgets are built with.
#include "platform/base/MessageBox.h"  // IDOK, IDCANCEL
#include "resources/Resource.h"
#include "resources/Resources.h"

#include <algorithm>

namespace qv::res {
namespace {

using K = ControlKind;

constexpr std::uint32_t V = kVisible;

// The dialog font of every template.
constexpr int kFontSize = 8;
constexpr const char* kFontFace = "MS Sans Serif";

DialogTemplate AboutTemplate() {
    return {IDD_ABOUTBOX, "About Quillvane", 172, 122, kFontSize, kFontFace, true, false, {
        {IDC_STATIC, K::Icon, "128", 75, 7, 18, 20, V},
        {IDC_STATIC, K::StaticText, "Quillvane Version 1.0", 18, 41, 135, 8, V | kNoPrefix | kGroup},
        {IDC_STATIC, K::StaticText, "Copyright (C) Quillvane Project", 18, 52, 134, 8, V | kGroup},
        {IDOK, K::PushButton, "OK", 65, 98, 40, 17, V | kDefaultButton | kGroup | kTabStop},
        {IDC_PHYSICAL_MEMORY, K::StaticText, "Memory", 80, 65, 70, 8, V | kGroup},
        // A long mount point is cut at its end: the figure keeps its label's font and line. The
        // line reaches to just inside the frame (82 units, not 72), so that a figure of ten
        // digits with "KB Free on" stays whole in this platform's wider font.
        {IDC_DISK_SPACE, K::StaticText, "Disk Space", 80, 76, 82, 8, V | kGroup | kEndEllipsis},
        {IDC_STATIC, K::StaticText, "Physical Memory = ", 18, 65, 61, 8, V | kGroup},
        {IDC_STATIC, K::StaticText, "Free Disk Space = ", 18, 76, 60, 8, V | kGroup},
        {IDC_STATIC, K::GroupBox, "Program and System Information", 7, 30, 158, 60, V},
    }};
}

// Modeless; the caption comes from the string table when it opens.
DialogTemplate ProgressTemplate() {
    return {IDD_PROGRESS, "", 186, 79, kFontSize, kFontFace, true, true, {
        {IDCANCEL, K::PushButton, "Cancel", 67, 58, 50, 14, V | kDefaultButton | kTabStop},
        {IDC_PROGRESS_BAR, K::Progress, "", 15, 34, 154, 13, V | kBorder},
        {IDC_PROGRESS_PERCENT, K::StaticText, " 0 %", 85, 23, 18, 8, V},
        {IDC_PROGRESS_FILE, K::StaticText, "", 13, 7, 158, 8, V | kPathEllipsis},
    }};
}

// The OK button has its own id and is no tab stop; the Enter key reaches the same handler
// through IDOK, since the dialog has no default button.
DialogTemplate PasswordTemplate() {
    return {IDD_PASSWORD, "Enter Password Please", 137, 190, kFontSize, kFontFace, true, false, {
        {IDC_PASSWORD_OK, K::PushButton, "OK", 7, 93, 50, 14, V},
        {IDCANCEL, K::PushButton, "Cancel", 80, 93, 50, 14, V | kTabStop},
        {IDC_PASSWORD, K::Edit, "", 7, 15, 123, 12, V | kPassword | kAutoHScroll | kBorder | kTabStop},
        {IDC_VERIFY, K::Edit, "", 7, 38, 123, 12, V | kPassword | kAutoHScroll | kBorder | kTabStop},
        {IDC_WIPE_SOURCE, K::CheckBox, "Wipe source files when done?", 11, 61, 111, 11,
         V | kAutoCheck | kTabStop},
        {IDC_STATIC, K::StaticText, "With how many passes?", 12, 75, 79, 10, V},
        {IDC_STATIC, K::StaticText, "Password:", 8, 7, 69, 8, V},
        {IDC_STATIC, K::StaticText, "Please verify password:", 8, 30, 84, 8, V},
        {IDC_STATIC, K::EtchedFrame, "", 7, 57, 123, 31, V},
        {IDC_PASSES, K::Edit, "", 92, 72, 31, 12, V | kAutoHScroll | kBorder | kTabStop},
        {IDC_PASSES_SPIN, K::UpDown, "", 119, 65, 11, 12,
         V | kWrap | kSetBuddyInt | kAlignRight | kAutoBuddy | kArrowKeys | kNoThousands},
        {IDC_PASSWORD_WARNING, K::StaticText,
         "WARNING: The international version of Quillvane uses a 32 bit key with 4,294,967,296 "
         "possible combinations which could cause security problems. The U.S. version uses a key "
         "up to 448 bits. To learn how to order the U.S. version press order in the menu bar.",
         12, 114, 114, 67, V | kWordWrap},
        {IDC_STATIC, K::EtchedFrame, "", 7, 111, 123, 71, V},
    }};
}

DialogTemplate OrderTemplate() {
    return {IDD_ORDER, "Order", 186, 207, kFontSize, kFontFace, true, false, {
        {IDOK, K::PushButton, "OK", 55, 179, 75, 20, V | kDefaultButton | kTabStop},
        {IDC_STATIC, K::StaticText,
         "If you live in the U.S or Canada and would like to order the U.S./Canada version of "
         "this product then send your home address and a check or money order for $20 to: ",
         15, 20, 153, 38, V | kWordWrap},
        {IDC_STATIC, K::GroupBox, "How To Order", 7, 7, 172, 166, V},
        {IDC_STATIC, K::StaticText, "Quillvane Project", 16, 62, 143, 8, V},
        {IDC_STATIC, K::StaticText, "PO Box 0000", 15, 70, 140, 8, V},
        {IDC_STATIC, K::StaticText, "Sample City, ST", 15, 77, 96, 8, V},
        {IDC_STATIC, K::StaticText, "00000", 15, 85, 103, 8, V},
        {IDC_STATIC, K::StaticText,
         "To learn more about Quillvane and its other editions visit the Quillvane homepage at:",
         15, 99, 155, 20, V | kWordWrap},
        {IDC_STATIC, K::StaticText, "https://quillvane.example", 16, 125, 149, 9, V},
        {IDC_STATIC, K::StaticText,
         "The U.S./Canada version uses a 56 byte key insted of a 32 bit key used in the "
         "international version.",
         15, 142, 155, 25, V | kWordWrap},
    }};
}

// The up-down control sits at the passes field's right edge whatever its template place
// (it aligns itself to its buddy, the control just before it).
DialogTemplate WipeInfoTemplate() {
    return {IDD_WIPE_INFO, "Wipe Info", 128, 154, kFontSize, kFontFace, true, false, {
        {IDC_WIPE_YES, K::PushButton, "Yes", 9, 134, 50, 14, V | kDefaultButton | kTabStop},
        {IDCANCEL, K::PushButton, "No", 69, 134, 50, 14, V | kTabStop},
        {IDC_WIPE_PASSES, K::Edit, "", 47, 54, 33, 14, V | kReadOnly | kAutoHScroll | kBorder | kTabStop},
        {IDC_WIPE_PASSES_SPIN, K::UpDown, "", 0, 113, 14, 14,
         V | kSetBuddyInt | kAlignRight | kAutoBuddy | kArrowKeys},
        {IDC_STATIC, K::StaticText,
         "How many passes would you like to preform on the file? One pass = An overwrite of "
         "10101010 all the way down the file, then 01010101 then 00000000.",
         7, 12, 112, 40, V | kWordWrap},
        {IDC_STATIC, K::StaticText,
         "Warning: The files you have selected are about to be wiped and there will be no way to "
         "recover them after the wipe is performed. Are you sure you want to wipe these files?",
         7, 81, 113, 42, V | kWordWrap},
        {IDC_STATIC, K::EtchedHorz, "", 3, 74, 122, 1, V},
        {IDC_STATIC, K::EtchedHorz, "", 3, 126, 121, 1, V},
        {IDC_STATIC, K::EtchedHorz, "", 3, 7, 121, 1, V},
    }};
}

std::vector<DialogTemplate> BuildTemplates() {
    return {AboutTemplate(), ProgressTemplate(), PasswordTemplate(), OrderTemplate(),
            WipeInfoTemplate()};
}

}  // namespace

const std::vector<DialogTemplate>& AllDialogTemplates() {
    static const std::vector<DialogTemplate> templates = BuildTemplates();
    return templates;
}

const DialogTemplate* FindDialogTemplate(int id) {
    const auto& all = AllDialogTemplates();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [id](const DialogTemplate& d) { return d.id == id; });
    return it == all.end() ? nullptr : &*it;
}

}  // namespace qv::res
