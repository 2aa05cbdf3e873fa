// SPDX-License-Identifier: MIT
// What an update handler is handed: the state of one menu item, toolbar button or status-bar
// pane (see CCmdTarget.h for the route it runs along).
#pragma once
#include "platform/gui/Types.h"

class CCmdTarget;

// The state of one menu item, toolbar button (the two share one action) or status-bar pane,
// handed to an update handler.
class CCmdUI {
public:
    CCmdUI() = default;
    CCmdUI(UINT id, UINT index) : m_nID(id), m_nIndex(index) {}
    virtual ~CCmdUI() = default;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);  // 0 clear, 1 checked
    // A radio mark (one choice of several) instead of a check mark; the base sets the check.
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(const char* text);

    // Runs the update along target's route. Without an update handler, and with
    // disableIfNoHandler, enables exactly when a command handler exists. Returns TRUE when an
    // update handler ran.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

    UINT m_nID = 0;
    UINT m_nIndex = 0;
    BOOL m_bEnableChanged = FALSE;  // Enable was called
    BOOL m_bEnabled = TRUE;         // the last value given to Enable
};
