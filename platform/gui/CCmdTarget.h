// SPDX-License-Identifier: MIT
// Message maps, command routing and the command-UI update.
//
// A class that handles commands declares its map in the class and fills it in its .cpp:
//
//   class CMyView : public CListView {
//   protected:
//       void OnFileSelect();                    // a command handler: no arguments, no result
//       void OnUpdateFileDeselect(CCmdUI* ui);  // an update handler: Enable/SetText/SetCheck
//       DECLARE_MESSAGE_MAP()                   // last in the class (leaves access protected)
//   };
//
//   BEGIN_MESSAGE_MAP(CMyView, CListView)
//       ON_COMMAND(ID_FILE_SELECT, OnFileSelect)
//       ON_UPDATE_COMMAND_UI(ID_FILE_DESELECT, OnUpdateFileDeselect)
//       ON_BN_CLICKED(IDC_SOME_BUTTON, OnSomeButton)   // a button of a dialog
//       ON_WM_CREATE()
//   END_MESSAGE_MAP()
//
// Entries are searched in order, the class's own map first, then its base class's map. A handler
// of the base class is named with its class: ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew) (it
// must be public). Window messages (creation, painting, timers, ...) are delivered to the
// virtual members of CWnd (OnCreate, OnPaint, OnTimer, ...); their entries (ON_WM_CREATE() and so
// on) list them in the map for the reader and change nothing.
//
// Routing: a command from a menu item or toolbar button goes to the frame's OnCmdMsg, which
// offers it to the active view, then to the frame itself, then to the application. At idle time
// each menu item, toolbar button and status-bar pane gets a CCmdUI and the same route runs with
// CN_UPDATE_COMMAND_UI: an update handler decides; without one, a command with a handler on the
// route is enabled and one without is disabled (status-bar panes are left as they are).
#pragma once
#include "platform/gui/CCmdUI.h"
#include "platform/gui/CObject.h"
#include "platform/gui/Types.h"

class CCmdTarget;

// The codes of OnCmdMsg. Control notifications use their own codes (BN_CLICKED is a command).
constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;
constexpr int CN_QUERY_HANDLER = -2;  // is there a command handler? (nothing is run)

// Control notification codes.
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_CHANGE = 0x0300;

namespace qv::gui {

enum class EntryKind : unsigned char { End, Command, UpdateCommandUI, Control, WindowMessage };

struct MessageMapEntry {
    EntryKind kind = EntryKind::End;
    UINT code = 0;  // the notification code (Control) or the window message (WindowMessage)
    UINT id = 0;    // command or control id
    void (*command)(CCmdTarget*) = nullptr;
    void (*update)(CCmdTarget*, CCmdUI*) = nullptr;
};

struct MessageMap {
    const MessageMap* (*base)();     // nullptr at the root
    const MessageMapEntry* entries;  // ends with an entry of kind End
};

template <class T, auto F>
void InvokeCommand(CCmdTarget* target) {
    (static_cast<T*>(target)->*F)();
}

template <class T, auto F>
void InvokeUpdate(CCmdTarget* target, CCmdUI* ui) {
    (static_cast<T*>(target)->*F)(ui);
}

}  // namespace qv::gui

class CCmdTarget : public CObject {
public:
    ~CCmdTarget() override = default;

    // Offers command nID to this target's message map (and, in the overrides of frames and
    // views, along the route). nCode: CN_COMMAND runs the handler, CN_UPDATE_COMMAND_UI runs
    // the update handler with pCmdUI, CN_QUERY_HANDLER only tells whether a command handler
    // exists, a control notification code runs its ON_CONTROL entry. TRUE when handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, CCmdUI* pCmdUI);

    static const CRuntimeClass classCCmdTarget;
    const CRuntimeClass* GetRuntimeClass() const override;

protected:
    CCmdTarget() = default;
    static const qv::gui::MessageMap* GetThisMessageMap();
    virtual const qv::gui::MessageMap* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                                            \
protected:                                                               \
    static const ::qv::gui::MessageMap* GetThisMessageMap();             \
    const ::qv::gui::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const ::qv::gui::MessageMap* theClass::GetMessageMap() const {                      \
        return GetThisMessageMap();                                                     \
    }                                                                                   \
    const ::qv::gui::MessageMap* theClass::GetThisMessageMap() {                        \
        using ThisClass = theClass;                                                     \
        using TheBaseClass = baseClass;                                                 \
        static_assert(sizeof(ThisClass) > 0 && sizeof(TheBaseClass) > 0, "");          \
        static const ::qv::gui::MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                               \
    ::qv::gui::MessageMapEntry{}};                                                      \
        static const ::qv::gui::MessageMap map{&TheBaseClass::GetThisMessageMap, entries}; \
        return &map;                                                                    \
    }

#define ON_COMMAND(id, memberFxn)                                                       \
    ::qv::gui::MessageMapEntry{::qv::gui::EntryKind::Command, 0u, static_cast<UINT>(id), \
                               &::qv::gui::InvokeCommand<ThisClass, &ThisClass::memberFxn>, nullptr},

#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                             \
    ::qv::gui::MessageMapEntry{::qv::gui::EntryKind::UpdateCommandUI, 0u,               \
                               static_cast<UINT>(id), nullptr,                          \
                               &::qv::gui::InvokeUpdate<ThisClass, &ThisClass::memberFxn>},

#define ON_CONTROL(code, id, memberFxn)                                                 \
    ::qv::gui::MessageMapEntry{::qv::gui::EntryKind::Control, static_cast<UINT>(code),  \
                               static_cast<UINT>(id),                                   \
                               &::qv::gui::InvokeCommand<ThisClass, &ThisClass::memberFxn>, nullptr},

// A button's click is its command.
#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)

#define QV_ON_WINDOW_MESSAGE(message)                                                   \
    ::qv::gui::MessageMapEntry{::qv::gui::EntryKind::WindowMessage,                     \
                               static_cast<UINT>(message), 0u, nullptr, nullptr},
#define ON_WM_CREATE() QV_ON_WINDOW_MESSAGE(WM_CREATE)
#define ON_WM_PAINT() QV_ON_WINDOW_MESSAGE(WM_PAINT)
#define ON_WM_TIMER() QV_ON_WINDOW_MESSAGE(WM_TIMER)
#define ON_WM_DESTROY() QV_ON_WINDOW_MESSAGE(WM_DESTROY)
#define ON_WM_CLOSE() QV_ON_WINDOW_MESSAGE(WM_CLOSE)
#define ON_WM_DROPFILES() QV_ON_WINDOW_MESSAGE(WM_DROPFILES)
