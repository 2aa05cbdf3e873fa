// SPDX-License-Identifier: MIT
// Running the application object: what AfxWinMain does, in pieces, so that tests can start the
// whole program, look at it between idle passes and end it again. Includes no Qt.
#pragma once
#include <string>
#include <vector>

class CWinApp;

namespace qv::gui {

// Installs the application's hooks (the idle-time update, the pre-translation of every queued
// key and mouse message, the Qt message-box prompter unless another prompter is installed),
// hands arguments to the application and runs InitInstance. Needs a QApplication. Returns what
// InitInstance returned; on FALSE the hooks are removed again.
bool StartApplication(CWinApp& app, const std::vector<std::string>& arguments);

// Destroys the main window if it still exists, runs ExitInstance, deletes the windows pending
// deletion and removes the hooks. Returns the exit code of ExitInstance.
int EndApplication(CWinApp& app);

// How many idle passes have run since the program started (tests wait for the next one).
unsigned long IdlePassCount();

// True when Qt can show windows here: a display (DISPLAY or WAYLAND_DISPLAY), or an explicit
// platform (QT_QPA_PLATFORM or a -platform argument).
bool DisplayAvailable(int argc, char** argv);

}  // namespace qv::gui
