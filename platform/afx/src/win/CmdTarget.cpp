// Searching message maps: from the most derived class's map to CCmdTarget's, first match wins.
#include "plat/AfxCmdUI.h"
#include "plat/AfxMsgMap.h"

namespace {

// Looks up handlers in chained message maps and runs them for commands and notifications. OnCmdMsg
// turns an id and a code into a message, a code and an id, then either asks FindMessageEntry
// whether a handler exists or has DispatchToMap run it. Both walk the maps through pfnGetBaseMap,
// and answers decides whether an entry matches.
bool answers(const AFX_MSGMAP_ENTRY& entry, UINT message, UINT code, UINT id) {
    return entry.nMessage == message && entry.nCode == code && id >= entry.nID && id <= entry.nLastID;
}

}  // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The entry with a null pfn ends the list. The search loops stop on nothing else, so a map's
    // entries need one at the end.
    static const AFX_MSGMAP_ENTRY noEntries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, noEntries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry)
            if (answers(*entry, message, code, id)) return entry;
    return nullptr;
}

BOOL CCmdTarget::DispatchToMap(plat::afx::MsgCall& call, UINT code) const {
    auto* self = const_cast<CCmdTarget*>(this);
    // A matching handler that returns false does not end the walk; later entries and base maps
    // still get their turn.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn; ++entry)
            if (answers(*entry, call.message, code, call.id) && entry->pfn(self, call)) return TRUE;
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    plat::afx::MsgCall call;
    call.id = nID;
    call.message = WM_COMMAND;
    UINT code = static_cast<WORD>(nCode);
    // A notification carries WM_NOTIFY in the high word: 0x004EFFFE gives message WM_NOTIFY and
    // code 0xFFFE.
    if (nCode != CN_UPDATE_COMMAND_UI && HIWORD(static_cast<UINT>(nCode)) == WM_NOTIFY) call.message = WM_NOTIFY;

    // With pHandlerInfo the call is only a question: the target is reported and no handler runs.
    if (pHandlerInfo) {
        if (!FindMessageEntry(call.message, code, nID)) return FALSE;
        pHandlerInfo->pTarget = this;
        return TRUE;
    }
    AFX_NOTIFY* notify = nullptr;
    if (call.message == WM_NOTIFY) {
        notify = static_cast<AFX_NOTIFY*>(pExtra);
        call.extra = notify->pNMHDR;
    } else {
        call.extra = pExtra;
    }
    if (!DispatchToMap(call, code)) return FALSE;
    if (notify && notify->pResult) *notify->pResult = call.result;
    // An update handler may leave the item to the next target of the route.
    if (nCode == CN_UPDATE_COMMAND_UI && static_cast<CCmdUI*>(pExtra)->m_bContinueRouting) return FALSE;
    return TRUE;
}
