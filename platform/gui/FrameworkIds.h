// SPDX-License-Identifier: MIT
// The framework's own resource ids: the commands it handles itself, the windows of its bars,
// its status-bar indicators and its strings. The program's resource header includes this one
// and adds its own ids. IDOK (1) and IDCANCEL (2) come with the message boxes
// (platform/base/MessageBox.h).
#pragma once

// The id of controls nobody addresses.
constexpr int IDC_STATIC = -1;

// Commands.
constexpr int ID_FILE_NEW = 57600;
constexpr int ID_FILE_OPEN = 57601;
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

// Strings the framework reads from the program's string table.
constexpr int AFX_IDS_APP_TITLE = 57344;    // the application's name
constexpr int AFX_IDS_IDLEMESSAGE = 57345;  // the message pane while nothing is pointed at
