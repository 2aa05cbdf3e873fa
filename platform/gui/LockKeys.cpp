// SPDX-License-Identifier: MIT
#include "platform/gui/LockKeys.h"

namespace qv::gui {

#if defined(QV_HAVE_X11)
// Declared here by hand, not through a header, so this signature must stay in step with the
// definition.
LockKeySource* CreateX11LockKeySource();  // LockKeysX11.cpp; nullptr without an X11 display
#endif

namespace {

class NoLockKeys final : public LockKeySource {
public:
    LockKeyState Read() override { return {}; }
};

LockKeySource* g_source = nullptr;

}  // namespace

LockKeySource& PlatformLockKeySource() {
    // The choice is made on the first call and kept for the whole run: if no X display is found
    // then, later calls still get NoLockKeys.
    static LockKeySource* platform = [] {
        LockKeySource* s = nullptr;
#if defined(QV_HAVE_X11)
        s = CreateX11LockKeySource();
#endif
        if (!s) s = new NoLockKeys;
        return s;
    }();
    return *platform;
}

LockKeySource* SetLockKeySource(LockKeySource* source) noexcept {
    LockKeySource* previous = g_source;
    g_source = source;
    return previous;
}

// While a source is installed, the platform's own is neither asked nor created.
LockKeyState ReadLockKeys() { return g_source ? g_source->Read() : PlatformLockKeySource().Read(); }

}  // namespace qv::gui
