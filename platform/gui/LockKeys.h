// SPDX-License-Identifier: MIT
// The state of the Caps Lock, Num Lock and Scroll Lock keys, for the status-bar panes. Read
// from the display server where it tells: an X server (X11, and XWayland when the program runs
// on the xcb platform). Where no X server is reached (native Wayland, which tells a program the
// keyboard's state only with its own key events, and the offscreen platform) every key reads as
// off, so the panes show nothing rather than a wrong state. Tests install a source of their own.
#pragma once

namespace qv::gui {

struct LockKeyState {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

class LockKeySource {
public:
    virtual ~LockKeySource() = default;
    virtual LockKeyState Read() = 0;
};

// Installs source (not owned); nullptr restores the platform's own. Returns the previous one
// (nullptr when it was the platform's).
LockKeySource* SetLockKeySource(LockKeySource* source) noexcept;
LockKeyState ReadLockKeys();

// The platform's own source for the running Qt platform (X11 on xcb, none elsewhere).
LockKeySource& PlatformLockKeySource();

}  // namespace qv::gui
