// SPDX-License-Identifier: MIT
#include "platform/gui/CCmdUI.h"

#include "platform/gui/CCmdTarget.h"

// Records what an update handler decides and, through DoUpdate, falls back on whether a command
// handler exists.
void CCmdUI::Enable(BOOL bOn) {
    m_bEnableChanged = TRUE;
    m_bEnabled = bOn ? TRUE : FALSE;
}

void CCmdUI::SetCheck(int) {}

void CCmdUI::SetRadio(BOOL bOn) { SetCheck(bOn ? 1 : 0); }

void CCmdUI::SetText(const char*) {}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    // Cleared for each run, since a TRUE left from an earlier one would block the fallback below.
    m_bEnableChanged = FALSE;
    if (!target) return FALSE;
    const BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this);
    if (!handled && disableIfNoHandler && !m_bEnableChanged)
        Enable(target->OnCmdMsg(m_nID, CN_QUERY_HANDLER, nullptr));
    return handled;
}
