// SPDX-License-Identifier: MIT
// Hands the program's resources to the platform. The embedded pictures live in a static
// library: initialising them here makes sure they are linked and registered.
#include <QtGlobal>

#include "resources/Resources.h"

static void InitPictures() { Q_INIT_RESOURCE(quillvane_images); }

namespace qv::res {

void InstallResources() {
    InitPictures();
    qv::gui::SetResourceTable(&Table());
}

}  // namespace qv::res
