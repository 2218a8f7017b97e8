// Message maps: one static table per class, chained to the base class's table.
// Each entry names what it answers (a window message, a command id or range with
// its notification code, a WM_NOTIFY code with a control id range, an update-UI
// id range, or a reflected notification) and a thunk that calls the class's
// typed handler. The ON_* macros below write entries; BEGIN_MESSAGE_MAP /
// END_MESSAGE_MAP wrap them.
#pragma once
#include <windows.h>

#include <type_traits>

#include "afxres.h"

class CCmdTarget;
class CCmdUI;
class CWnd;
class CDC;

// What one dispatch hands to a thunk.
struct AfxCall {
    UINT message = 0;      // window message (WM_COMMAND for commands and update-UI)
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    UINT nID = 0;          // command or control id
    void* pExtra = nullptr; // CCmdUI* for update-UI, AFX_NOTIFY* for notifications
    bool handled = true;   // a thunk of a BOOL-returning handler clears it on FALSE
};

struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

using AFX_THUNK = LRESULT (*)(CCmdTarget* target, AfxCall& call);

enum class AfxEntryKind : unsigned char { End, Message, Command, Notify, UpdateUI };

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;   // window message; WM_COMMAND / WM_NOTIFY / reflected forms for routed entries
    UINT nCode;      // notification code (low word), CN_UPDATE_COMMAND_UI for update-UI
    UINT nID;        // first control or command id
    UINT nLastID;    // last id of the range (== nID for single ids)
    AfxEntryKind kind;
    AFX_THUNK pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
    const AFX_MSGMAP_ENTRY* pEntry = nullptr;
};

namespace afx {

template <class P> struct MemberClass;
template <class C, class R, class... A> struct MemberClass<R (C::*)(A...)> { using type = C; };

// The handler's own class: the object is one of them, since the table belongs to
// that class or to one derived from it.
template <auto Pmf> auto* Self(CCmdTarget* t) {
    using C = typename MemberClass<decltype(Pmf)>::type;
    return static_cast<C*>(t);
}

constexpr UINT CodeWord(int code) { return static_cast<UINT>(static_cast<WORD>(code)); }

// ---- command, notification and update-UI thunks --------------------------------
template <auto Pmf> LRESULT ThunkVoid(CCmdTarget* t, AfxCall&) {
    (Self<Pmf>(t)->*Pmf)();
    return 0;
}
template <auto Pmf> LRESULT ThunkVoidId(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(c.nID);
    return 0;
}
template <auto Pmf> LRESULT ThunkBoolId(CCmdTarget* t, AfxCall& c) {
    c.handled = (Self<Pmf>(t)->*Pmf)(c.nID) != FALSE;
    return 0;
}
template <auto Pmf> LRESULT ThunkUpdate(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<CCmdUI*>(c.pExtra));
    return 0;
}
template <auto Pmf> LRESULT ThunkNotify(CCmdTarget* t, AfxCall& c) {
    auto* n = static_cast<AFX_NOTIFY*>(c.pExtra);
    (Self<Pmf>(t)->*Pmf)(n->pNMHDR, n->pResult);
    return 0;
}
template <auto Pmf> LRESULT ThunkNotifyRange(CCmdTarget* t, AfxCall& c) {
    auto* n = static_cast<AFX_NOTIFY*>(c.pExtra);
    (Self<Pmf>(t)->*Pmf)(c.nID, n->pNMHDR, n->pResult);
    return 0;
}
template <auto Pmf> LRESULT ThunkNotifyEx(CCmdTarget* t, AfxCall& c) {
    auto* n = static_cast<AFX_NOTIFY*>(c.pExtra);
    c.handled = (Self<Pmf>(t)->*Pmf)(c.nID, n->pNMHDR, n->pResult) != FALSE;
    return 0;
}
template <auto Pmf> LRESULT ThunkMessage(CCmdTarget* t, AfxCall& c) {
    return (Self<Pmf>(t)->*Pmf)(c.wParam, c.lParam);
}
template <auto Pmf> LRESULT ThunkMessageVoid(CCmdTarget* t, AfxCall&) {
    (Self<Pmf>(t)->*Pmf)();
    return 0;
}

} // namespace afx

// ---- table declaration ------------------------------------------------------------
#define DECLARE_MESSAGE_MAP()                                 \
protected:                                                    \
    static const AFX_MSGMAP* GetThisMessageMap();             \
    const AFX_MSGMAP* GetMessageMap() const override;         \
                                                              \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                               \
        using ThisClass [[maybe_unused]] = theClass;                                \
        using TheBaseClass = baseClass;                                             \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                          \
    {0, 0, 0, 0, AfxEntryKind::End, nullptr}                                       \
    }                                                                              \
    ;                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                            \
    }

// ---- routed entries -----------------------------------------------------------------
// Commands: menus, accelerators and buttons (BN_CLICKED is code 0). void OnX()
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxEntryKind::Command, &::afx::ThunkVoid<memberFxn>},
// void OnX(UINT id)
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(idLast), AfxEntryKind::Command, &::afx::ThunkVoidId<memberFxn>},
// BOOL OnX(UINT id): FALSE lets routing go on.
#define ON_COMMAND_EX(id, memberFxn) \
    {WM_COMMAND, 0, (UINT)(id), (UINT)(id), AfxEntryKind::Command, &::afx::ThunkBoolId<memberFxn>},
// Control notifications through WM_COMMAND. void OnX()
#define ON_CONTROL(code, id, memberFxn)                                                    \
    {WM_COMMAND, ::afx::CodeWord(code), (UINT)(id), (UINT)(id), AfxEntryKind::Command,     \
     &::afx::ThunkVoid<memberFxn>},
// void OnX(UINT id)
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn)                                      \
    {WM_COMMAND, ::afx::CodeWord(code), (UINT)(id), (UINT)(idLast), AfxEntryKind::Command, \
     &::afx::ThunkVoidId<memberFxn>},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)

// Update-UI. void OnUpdateX(CCmdUI* pCmdUI)
#define ON_UPDATE_COMMAND_UI(id, memberFxn)                                                \
    {WM_COMMAND, (UINT)CN_UPDATE_COMMAND_UI, (UINT)(id), (UINT)(id), AfxEntryKind::UpdateUI, \
     &::afx::ThunkUpdate<memberFxn>},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn)                                  \
    {WM_COMMAND, (UINT)CN_UPDATE_COMMAND_UI, (UINT)(id), (UINT)(idLast),                   \
     AfxEntryKind::UpdateUI, &::afx::ThunkUpdate<memberFxn>},

// WM_NOTIFY by code and control id. void OnX(NMHDR* pNMHDR, LRESULT* pResult)
#define ON_NOTIFY(code, id, memberFxn)                                                     \
    {WM_NOTIFY, ::afx::CodeWord(code), (UINT)(id), (UINT)(id), AfxEntryKind::Notify,       \
     &::afx::ThunkNotify<memberFxn>},
// void OnX(UINT id, NMHDR* pNMHDR, LRESULT* pResult)
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn)                                       \
    {WM_NOTIFY, ::afx::CodeWord(code), (UINT)(id), (UINT)(idLast), AfxEntryKind::Notify,   \
     &::afx::ThunkNotifyRange<memberFxn>},
// BOOL OnX(UINT id, NMHDR* pNMHDR, LRESULT* pResult): FALSE lets routing go on.
#define ON_NOTIFY_EX(code, id, memberFxn)                                                  \
    {WM_NOTIFY, ::afx::CodeWord(code), (UINT)(id), (UINT)(id), AfxEntryKind::Notify,       \
     &::afx::ThunkNotifyEx<memberFxn>},
#define ON_NOTIFY_EX_RANGE(code, id, idLast, memberFxn)                                    \
    {WM_NOTIFY, ::afx::CodeWord(code), (UINT)(id), (UINT)(idLast), AfxEntryKind::Notify,   \
     &::afx::ThunkNotifyEx<memberFxn>},

// Reflected notifications, answered by the control that sent them.
// void OnX()
#define ON_CONTROL_REFLECT(code, memberFxn)                                                \
    {WM_REFLECT_BASE + WM_COMMAND, ::afx::CodeWord(code), 0, 0, AfxEntryKind::Command,     \
     &::afx::ThunkVoid<memberFxn>},
// void OnX(NMHDR* pNMHDR, LRESULT* pResult)
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                 \
    {WM_REFLECT_BASE + WM_NOTIFY, ::afx::CodeWord(code), 0, 0, AfxEntryKind::Notify,       \
     &::afx::ThunkNotify<memberFxn>},

// Any message: LRESULT OnX(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
    {(UINT)(message), 0, 0, 0, AfxEntryKind::Message, &::afx::ThunkMessage<memberFxn>},
// Any message, void OnX()
#define ON_MESSAGE_VOID(message, memberFxn) \
    {(UINT)(message), 0, 0, 0, AfxEntryKind::Message, &::afx::ThunkMessageVoid<memberFxn>},
