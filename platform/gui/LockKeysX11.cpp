// SPDX-License-Identifier: MIT
// The keyboard indicators of an X11 display. Kept apart: Xlib's macros clash with Qt's names.
#include <QGuiApplication>

#include "platform/gui/LockKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace qv::gui {

namespace {

class X11LockKeys final : public LockKeySource {
public:
    explicit X11LockKeys(Display* display) : m_display(display) {
        // False for only_if_exists makes the server create a missing name, so the atom is usable
        // even before a keymap defines such an indicator.
        m_caps = XInternAtom(display, "Caps Lock", False);
        m_num = XInternAtom(display, "Num Lock", False);
        m_scroll = XInternAtom(display, "Scroll Lock", False);
    }

    LockKeyState Read() override {
        LockKeyState state;
        state.caps = IsOn(m_caps);
        state.num = IsOn(m_num);
        state.scroll = IsOn(m_scroll);
        return state;
    }

private:
    bool IsOn(Atom indicator) const {
        Bool on = False;
        if (indicator == None) return false;
        // The query fails when the keyboard has no indicator of that name; the key then reads as
        // off.
        if (!XkbGetNamedIndicator(m_display, indicator, nullptr, &on, nullptr, nullptr)) return false;
        return on != False;
    }

    // Borrowed from Qt's connection, so it is not closed here.
    Display* m_display;
    Atom m_caps = None;
    Atom m_num = None;
    Atom m_scroll = None;
};

}  // namespace

LockKeySource* CreateX11LockKeySource() {
    // qGuiApp is null before the application object exists, and nativeInterface gives null off
    // X11; both end in nullptr.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return nullptr;
    return new X11LockKeys(display);
}

}  // namespace qv::gui
