/*
 * Finds the handler for a command in an object's chained message tables and calls it, or only
 * reports that it exists. CCmdUI::DoUpdate uses both ways to settle an item's state.
 */
#include "cmdtarget.h"

#include <commctrl.h>

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxEntryKind::End, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(const AFX_MSGMAP* map, UINT nMessage, UINT nCode,
                                                     UINT nID) {
    // A derived table is searched before its base, so its handlers win; the root table has no base
    // and ends the walk.
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->kind != AfxEntryKind::End; ++e) {
            if (e->nMessage == nMessage && e->nCode == nCode && nID >= e->nID && nID <= e->nLastID)
                return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    UINT nMsg = 0;
    UINT code = static_cast<UINT>(nCode);
    // CN_UPDATE_COMMAND_UI is -1 and would split into 0xFFFF and 0xFFFF, so it stays whole. A
    // plain 0x0300 gives message 0, which becomes WM_COMMAND, with code 0x0300.
    if (nCode != CN_UPDATE_COMMAND_UI) {
        nMsg = HIWORD(static_cast<UINT>(nCode));
        code = LOWORD(static_cast<UINT>(nCode));
    }
    if (nMsg == 0) nMsg = WM_COMMAND;
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), nMsg, code, nID);
    if (!entry) return FALSE;
    if (pHandlerInfo) {
        pHandlerInfo->pTarget = this;
        pHandlerInfo->pEntry = entry;
        return TRUE;
    }
    AfxCall call;
    call.message = nMsg;
    call.nID = nID;
    call.pExtra = pExtra;
    if (entry->kind == AfxEntryKind::UpdateUI) {
        auto* ui = static_cast<CCmdUI*>(pExtra);
        // A handler that calls ContinueRouting makes the result FALSE, so the caller can ask
        // another target.
        ui->m_bContinueRouting = false;
        entry->pfn(this, call);
        return !ui->m_bContinueRouting;
    }
    entry->pfn(this, call);
    return call.handled;
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    if (!pTarget) return FALSE;
    m_bEnableChanged = false;
    const BOOL handled = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    // An update handler that never called Enable leaves this flag false; passing info makes the
    // query below run no command.
    if (bDisableIfNoHndler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info;
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}
