// SPDX-License-Identifier: MIT
// Resource identifiers of the desktop program: templates, bitmaps, menu commands, status-bar
// indicators, string-table entries and the controls of every dialog template. The framework's
// own ids (ID_APP_EXIT, ID_VIEW_TOOLBAR, AFX_IDS_APP_TITLE, ...) come with its header.
#pragma once
#include "platform/gui/FrameworkIds.h"

// The main frame: menu, toolbar, toolbar strip, icon and document string share this id.
constexpr int IDR_MAINFRAME = 128;

// Bitmaps.
constexpr int IDB_SPLASH = 102;

// Dialog templates.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_PROGRESS = 103;
constexpr int IDD_PASSWORD = 130;
constexpr int IDD_ORDER = 138;
constexpr int IDD_WIPE_INFO = 139;

// Progress dialog (IDD_PROGRESS).
constexpr int IDC_PROGRESS_BAR = 1003;
constexpr int IDC_PROGRESS_PERCENT = 1004;
constexpr int IDC_PROGRESS_FILE = 1005;

// Password dialog (IDD_PASSWORD).
constexpr int IDC_PASSWORD = 1001;
constexpr int IDC_VERIFY = 1002;
constexpr int IDC_WIPE_SOURCE = 1003;
constexpr int IDC_PASSWORD_OK = 1011;
constexpr int IDC_PASSES = 1015;
constexpr int IDC_PASSES_SPIN = 1016;
constexpr int IDC_PASSWORD_WARNING = 1018;  // the text in the lower frame

// Wipe Info dialog (IDD_WIPE_INFO).
constexpr int IDC_WIPE_PASSES = 1004;
constexpr int IDC_WIPE_PASSES_SPIN = 1005;
constexpr int IDC_WIPE_YES = 1017;

// About box (IDD_ABOUTBOX).
constexpr int IDC_PHYSICAL_MEMORY = 1006;
constexpr int IDC_DISK_SPACE = 1007;

// Commands of the menu and the toolbar.
constexpr int ID_FILE_SELECT = 32771;
constexpr int ID_FILE_DESELECT = 32772;
constexpr int ID_FILE_ENCRYPT = 32774;
constexpr int ID_FILE_DECRYPT = 32775;
constexpr int ID_FILE_WIPE = 32776;
constexpr int ID_HELP_ORDER = 32778;
// Options: the format Encrypt writes (radio items).
constexpr int ID_OPTIONS_FORMAT_QVN = 32780;
constexpr int ID_OPTIONS_FORMAT_AGE = 32781;
// The framework's ID_FILE_NEW and ID_FILE_OPEN are handled by the application and issued by
// nothing; ID_APP_ABOUT opens the About box.

// The status bar's clock (names the string that sizes its pane).
constexpr int ID_INDICATOR_TIME = 108;

// String table.
constexpr int IDS_PROGRESS_CAPTION = 104;   // "Progress"
constexpr int IDS_PHYSICAL_MEMORY = 105;    // "%lu KB"
constexpr int IDS_DISK_FREE = 106;          // "%lu KB Free on %s"
constexpr int IDS_DISK_UNAVAILABLE = 107;   // "Unavailable"
constexpr int IDS_AGE_WARNING = 109;        // the password dialog's warning for the age format
constexpr int IDS_DERIVING_KEY = 110;       // "Deriving key for %s..."
// AFX_IDS_APP_TITLE "Quillvane" and AFX_IDS_IDLEMESSAGE "Ready" are in the table too.
