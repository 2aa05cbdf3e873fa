// SPDX-License-Identifier: MIT
// The program's resources as the platform's table.
#include "resources/Resources.h"

namespace qv::res {

const qv::gui::ResourceTable& Table() {
    static const qv::gui::ResourceTable table = {
        LoadResourceString, FindDialogTemplate, FindMenu, FindToolbar, FindBitmapPath, FindIconPaths,
    };
    return table;
}

}  // namespace qv::res
