// Resource identifiers of the desktop program: templates, bitmaps, menu commands, status-bar
// indicators, string-table entries and the controls of every dialog template.
// IDOK (1) and IDCANCEL (2) come with the message boxes (platform/base/MessageBox.h).
#pragma once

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

// The id of controls nobody addresses.
constexpr int IDC_STATIC = -1;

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
constexpr int ID_FILE_NEW = 57600;   // handled by the application, issued by nothing
constexpr int ID_FILE_OPEN = 57601;  // handled by the application, issued by nothing
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_VIEW_TOOLBAR = 59392;
constexpr int ID_VIEW_STATUS_BAR = 59393;

// Window ids of the bars: the View commands show or hide the bar whose id equals theirs.
constexpr int AFX_IDW_TOOLBAR = 59392;
constexpr int AFX_IDW_STATUS_BAR = 59393;

// Status-bar indicators (each names the string that sizes its pane).
constexpr int ID_SEPARATOR = 0;
constexpr int ID_INDICATOR_CAPS = 59137;
constexpr int ID_INDICATOR_NUM = 59138;
constexpr int ID_INDICATOR_SCRL = 59139;
constexpr int ID_INDICATOR_TIME = 108;

// String table.
constexpr int IDS_PROGRESS_CAPTION = 104;   // "Progress"
constexpr int IDS_PHYSICAL_MEMORY = 105;    // "%lu KB"
constexpr int IDS_DISK_FREE = 106;          // "%lu KB Free on %s"
constexpr int IDS_DISK_UNAVAILABLE = 107;   // "Unavailable"
constexpr int AFX_IDS_APP_TITLE = 57344;    // "Quillvane"
constexpr int AFX_IDS_IDLEMESSAGE = 57345;  // "Ready"
