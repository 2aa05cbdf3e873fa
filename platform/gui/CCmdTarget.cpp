// SPDX-License-Identifier: MIT
#include "platform/gui/CCmdTarget.h"

using qv::gui::EntryKind;
using qv::gui::MessageMap;
using qv::gui::MessageMapEntry;

// Finds the entry for a command by walking the linked message maps, from the one the virtual
// GetMessageMap returns down to the empty root map defined here. The first entry that fits both id
// and code ends the search.
const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", nullptr, &CObject::classCObject};
const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return &classCCmdTarget; }

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static const MessageMapEntry entries[] = {MessageMapEntry{}};
    // The null base ends the walk in OnCmdMsg; the single default entry is of kind End.
    static const MessageMap map{nullptr, entries};
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, CCmdUI* pCmdUI) {
    for (const MessageMap* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* e = map->entries; e->kind != EntryKind::End; ++e) {
            // A matching id of another kind does not end the search, so one id can have both a
            // command and an update entry.
            if (e->id != nID) continue;
            switch (nCode) {
            case CN_COMMAND:
                if (e->kind == EntryKind::Command) {
                    e->command(this);
                    return TRUE;
                }
                break;
            case CN_QUERY_HANDLER:
                if (e->kind == EntryKind::Command) return TRUE;
                break;
            case CN_UPDATE_COMMAND_UI:
                if (e->kind == EntryKind::UpdateCommandUI && pCmdUI) {
                    e->update(this, pCmdUI);
                    return TRUE;
                }
                break;
            default:
                // EN_CHANGE (0x0300) lands here; BN_CLICKED is 0, equal to CN_COMMAND, and takes
                // the first case.
                if (e->kind == EntryKind::Control && e->code == static_cast<UINT>(nCode)) {
                    e->command(this);
                    return TRUE;
                }
                break;
            }
        }
    }
    return FALSE;
}
