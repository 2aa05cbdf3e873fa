// SPDX-License-Identifier: MIT
// The program's resources: plain data, no Qt, in the shapes the platform reads
// (platform/gui/ResourceTable.h). InstallResources hands them to the platform at start.
#pragma once
#include <vector>

#include "platform/gui/ResourceTable.h"

namespace qv::res {

// Returns the template with that id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);
// Every dialog template of the program, in id order.
const std::vector<DialogTemplate>& AllDialogTemplates();

// The menu bar of resource id (128), or nullptr.
const std::vector<MenuEntry>* FindMenu(int id);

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

// All of the above as the platform's table.
const qv::gui::ResourceTable& Table();

// Hands the table to the platform and registers the embedded pictures; called once at start,
// before the application object is started or a dialog is made.
void InstallResources();

}  // namespace qv::res
