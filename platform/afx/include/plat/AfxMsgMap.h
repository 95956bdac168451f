// Command targets and their message maps. A map is a static table of entries, each naming the message (and for
// commands and notifications the code and id range) it answers and a small function that unpacks the message's
// parameters and calls the handler with the framework's typed arguments. Maps chain to their base class's map.
#pragma once

#include "plat/AfxGeometry.h"
#include "plat/AfxObject.h"
#include "plat/controls/Button.h"
#include "plat/controls/ComboBox.h"
#include "plat/controls/Edit.h"
#include "plat/controls/ListBox.h"
#include "plat/controls/Notify.h"
#include "plat/controls/Static.h"
#include "plat/Messages.h"

#include <functional>
#include <type_traits>

class CCmdTarget;
class CCmdUI;

// Codes of OnCmdMsg besides a control's notification code. A WM_NOTIFY travels as MAKELONG(code, WM_NOTIFY).
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (static_cast<int>(-1))

// Reflected messages: what a child told its parent, handed back to the child's own map.
#define WM_REFLECT_BASE 0xBC00

// Where WM_NOTIFY handlers find the notification and put their answer.
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// Filled by OnCmdMsg when asked whether a handler exists, instead of calling it.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
};

namespace plat::afx {

// One message on its way to a handler.
struct MsgCall {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    UINT id = 0;             // the command's or the notification's id
    void* extra = nullptr;   // CCmdUI* in the update pass, NMHDR* for notifications
    LRESULT result = 0;
};

// A handler's answer (a number, a BOOL, a brush) as the message's result.
template <class T>
LRESULT toResult(T value) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<LRESULT>(value);
    else
        return static_cast<LRESULT>(value);
}

}  // namespace plat::afx

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode;     // notification code for WM_COMMAND and WM_NOTIFY (as a WORD), else 0
    UINT nID;       // first id of the range
    UINT nLastID;   // last id of the range
    // Calls the handler; FALSE lets the search go on (the _EX reflections and continued routing).
    BOOL (*pfn)(CCmdTarget* target, plat::afx::MsgCall& call);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Commands (CN_COMMAND), update passes (CN_UPDATE_COMMAND_UI, extra = CCmdUI*), control notifications (the
    // code, with WM_COMMAND) and WM_NOTIFY (MAKELONG(code, WM_NOTIFY), extra = AFX_NOTIFY*). TRUE when handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry of this object's maps (most derived first) that answers the message, or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
    // Calls the entries answering the message, in order, until one reports it handled.
    BOOL DispatchToMap(plat::afx::MsgCall& call, UINT code) const;
};

// ---- The map's frame -------------------------------------------------------------------------------------------

#define DECLARE_MESSAGE_MAP()                           \
protected:                                              \
    static const AFX_MSGMAP* GetThisMessageMap();       \
    const AFX_MSGMAP* GetMessageMap() const override;   \
                                                        \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                 \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }          \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                          \
        using ThisClass [[maybe_unused]] = theClass;                                                          \
        using TheBaseClass = baseClass;                                                        \
        static const AFX_MSGMAP_ENTRY messageEntries[] = {

#define END_MESSAGE_MAP()                                                                      \
            {0, 0, 0, 0, nullptr}};                                                            \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, messageEntries};  \
        return &messageMap;                                                                    \
    }

// An entry whose body sees `self` (the target as ThisClass) and `call` (the message) and returns BOOL.
#define AFX_MSGMAP_ENTRY_OF(message, code, id, lastId, ...)                                         \
    {static_cast<UINT>(message), static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(lastId), \
     [](CCmdTarget* target, ::plat::afx::MsgCall& call) -> BOOL {                                  \
         [[maybe_unused]] auto* self = static_cast<ThisClass*>(target);                            \
         __VA_ARGS__                                                                               \
     }},

#define AFX_CALL_VOID(fn, ...) std::invoke(fn, self __VA_OPT__(, ) __VA_ARGS__); return TRUE;
#define AFX_CALL_RESULT(fn, ...) \
    call.result = ::plat::afx::toResult(std::invoke(fn, self __VA_OPT__(, ) __VA_ARGS__)); return TRUE;
#define AFX_WM_ENTRY(message, ...) AFX_MSGMAP_ENTRY_OF(message, 0, 0, 0, __VA_ARGS__)

// ---- Commands, updates, control notifications, WM_NOTIFY, reflection --------------------------------------------

#define ON_MESSAGE(message, memberFxn) AFX_WM_ENTRY(message, AFX_CALL_RESULT(memberFxn, call.wParam, call.lParam))
#define ON_COMMAND(nID, memberFxn) AFX_MSGMAP_ENTRY_OF(WM_COMMAND, CN_COMMAND, nID, nID, AFX_CALL_VOID(memberFxn))
#define ON_COMMAND_RANGE(nID, nLastID, memberFxn) \
    AFX_MSGMAP_ENTRY_OF(WM_COMMAND, CN_COMMAND, nID, nLastID, AFX_CALL_VOID(memberFxn, call.id))
#define ON_UPDATE_COMMAND_UI(nID, memberFxn)                            \
    AFX_MSGMAP_ENTRY_OF(WM_COMMAND, static_cast<WORD>(CN_UPDATE_COMMAND_UI), nID, nID, \
                        AFX_CALL_VOID(memberFxn, static_cast<CCmdUI*>(call.extra)))
#define ON_UPDATE_COMMAND_UI_RANGE(nID, nLastID, memberFxn)              \
    AFX_MSGMAP_ENTRY_OF(WM_COMMAND, static_cast<WORD>(CN_UPDATE_COMMAND_UI), nID, nLastID, \
                        AFX_CALL_VOID(memberFxn, static_cast<CCmdUI*>(call.extra)))
#define ON_CONTROL(code, nID, memberFxn) \
    AFX_MSGMAP_ENTRY_OF(WM_COMMAND, static_cast<WORD>(code), nID, nID, AFX_CALL_VOID(memberFxn))
#define ON_CONTROL_RANGE(code, nID, nLastID, memberFxn) \
    AFX_MSGMAP_ENTRY_OF(WM_COMMAND, static_cast<WORD>(code), nID, nLastID, AFX_CALL_VOID(memberFxn, call.id))
#define ON_NOTIFY(code, nID, memberFxn)                                                 \
    AFX_MSGMAP_ENTRY_OF(WM_NOTIFY, static_cast<WORD>(code), nID, nID,                    \
                        AFX_CALL_VOID(memberFxn, static_cast<NMHDR*>(call.extra), &call.result))
#define ON_NOTIFY_RANGE(code, nID, nLastID, memberFxn)                                   \
    AFX_MSGMAP_ENTRY_OF(WM_NOTIFY, static_cast<WORD>(code), nID, nLastID,                \
                        AFX_CALL_VOID(memberFxn, call.id, static_cast<NMHDR*>(call.extra), &call.result))
#define ON_NOTIFY_REFLECT(code, memberFxn)                                             \
    AFX_MSGMAP_ENTRY_OF(WM_REFLECT_BASE + WM_NOTIFY, static_cast<WORD>(code), 0, 0,    \
                        AFX_CALL_VOID(memberFxn, reinterpret_cast<NMHDR*>(call.lParam), &call.result))
#define ON_CONTROL_REFLECT(code, memberFxn) \
    AFX_MSGMAP_ENTRY_OF(WM_REFLECT_BASE + WM_COMMAND, static_cast<WORD>(code), 0, 0, AFX_CALL_VOID(memberFxn))
// The handler's FALSE passes the notification on to the parent as well.
#define ON_CONTROL_REFLECT_EX(code, memberFxn)                                         \
    AFX_MSGMAP_ENTRY_OF(WM_REFLECT_BASE + WM_COMMAND, static_cast<WORD>(code), 0, 0,   \
                        return std::invoke(memberFxn, self);)

#define ON_BN_CLICKED(nID, memberFxn) ON_CONTROL(BN_CLICKED, nID, memberFxn)
#define ON_BN_DOUBLECLICKED(nID, memberFxn) ON_CONTROL(BN_DBLCLK, nID, memberFxn)
#define ON_EN_CHANGE(nID, memberFxn) ON_CONTROL(EN_CHANGE, nID, memberFxn)
#define ON_EN_SETFOCUS(nID, memberFxn) ON_CONTROL(EN_SETFOCUS, nID, memberFxn)
#define ON_EN_KILLFOCUS(nID, memberFxn) ON_CONTROL(EN_KILLFOCUS, nID, memberFxn)
#define ON_EN_UPDATE(nID, memberFxn) ON_CONTROL(EN_UPDATE, nID, memberFxn)
#define ON_CBN_SELCHANGE(nID, memberFxn) ON_CONTROL(CBN_SELCHANGE, nID, memberFxn)
#define ON_CBN_DBLCLK(nID, memberFxn) ON_CONTROL(CBN_DBLCLK, nID, memberFxn)
#define ON_CBN_EDITCHANGE(nID, memberFxn) ON_CONTROL(CBN_EDITCHANGE, nID, memberFxn)
#define ON_CBN_EDITUPDATE(nID, memberFxn) ON_CONTROL(CBN_EDITUPDATE, nID, memberFxn)
#define ON_CBN_DROPDOWN(nID, memberFxn) ON_CONTROL(CBN_DROPDOWN, nID, memberFxn)
#define ON_CBN_CLOSEUP(nID, memberFxn) ON_CONTROL(CBN_CLOSEUP, nID, memberFxn)
#define ON_CBN_SELENDOK(nID, memberFxn) ON_CONTROL(CBN_SELENDOK, nID, memberFxn)
#define ON_CBN_SETFOCUS(nID, memberFxn) ON_CONTROL(CBN_SETFOCUS, nID, memberFxn)
#define ON_CBN_KILLFOCUS(nID, memberFxn) ON_CONTROL(CBN_KILLFOCUS, nID, memberFxn)
#define ON_LBN_SELCHANGE(nID, memberFxn) ON_CONTROL(LBN_SELCHANGE, nID, memberFxn)
#define ON_LBN_DBLCLK(nID, memberFxn) ON_CONTROL(LBN_DBLCLK, nID, memberFxn)
