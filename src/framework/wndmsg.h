// Message-map entries for window messages, with the handler signatures of the
// framework (named after the messages: ON_WM_SIZE() calls OnSize(UINT, int, int)).
#pragma once
#include "gdi.h"

namespace afx {

// Shared by the hit-test and the flags-and-point thunks, so that both unpack the packed position
// in the same way.
inline CPoint PointOf(LPARAM lp) { return CPoint(lp); }

// The handler is a template argument, so each map entry gets its own instantiation behind one
// common function signature. The handler's result goes back to Windows: for WM_CREATE, 0 lets
// creation go on and -1 destroys the window.
template <auto Pmf> LRESULT ThunkCreate(CCmdTarget* t, AfxCall& c) {
    return (Self<Pmf>(t)->*Pmf)(reinterpret_cast<LPCREATESTRUCTW>(c.lParam));
}
// Only the timer id reaches the handler; the callback address in lParam is dropped.
template <auto Pmf> LRESULT ThunkTimer(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<UINT_PTR>(c.wParam));
    return 0;
}
// wParam tells how the window was sized; lParam packs the client width low and the height high.
// 0x01E00280 arrives as 640 and 480.
template <auto Pmf> LRESULT ThunkSize(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<UINT>(c.wParam), static_cast<short>(LOWORD(c.lParam)),
                         static_cast<short>(HIWORD(c.lParam)));
    return 0;
}
// The casts to short keep the sign: a window left of or above the primary monitor has negative
// coordinates. A low word of 0xFFF6 must arrive as -10, not 65526.
template <auto Pmf> LRESULT ThunkMove(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<short>(LOWORD(c.lParam)), static_cast<short>(HIWORD(c.lParam)));
    return 0;
}
// The CDC lives on the stack for this call only, so a handler must not keep the pointer. A nonzero
// result tells Windows that the background is erased; zero leaves it marked for erasing.
template <auto Pmf> LRESULT ThunkEraseBkgnd(CCmdTarget* t, AfxCall& c) {
    CDC dc(reinterpret_cast<HDC>(c.wParam));
    return (Self<Pmf>(t)->*Pmf)(&dc);
}
// Serves both focus messages, so the window passed is the other party: the one losing focus for
// WM_SETFOCUS, the one gaining it for WM_KILLFOCUS. The handle can be null.
template <auto Pmf> LRESULT ThunkFocus(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(CWnd::FromHandle(reinterpret_cast<HWND>(c.wParam)));
    return 0;
}
// The second argument is 0 when ShowWindow was called directly; otherwise it tells why the state
// changes, such as the parent being minimized.
template <auto Pmf> LRESULT ThunkShowWindow(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<BOOL>(c.wParam), static_cast<UINT>(c.lParam));
    return 0;
}
// wParam carries two values: the activation state in the low word and the minimized flag in the
// high word. The handler gets the other window between them.
template <auto Pmf> LRESULT ThunkActivate(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(LOWORD(c.wParam), CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)),
                         HIWORD(c.wParam));
    return 0;
}
// The handler answers by writing into the caller's structure, not through a result.
template <auto Pmf> LRESULT ThunkMinMax(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(reinterpret_cast<MINMAXINFO*>(c.lParam));
    return 0;
}
// The handler adjusts the drag rectangle in place, in screen coordinates; TRUE reports the message
// as processed.
template <auto Pmf> LRESULT ThunkSizing(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<UINT>(c.wParam), reinterpret_cast<LPRECT>(c.lParam));
    return TRUE;
}
// The result is the hit-test code that Windows acts on, so it must be passed through. The point is
// in screen coordinates.
template <auto Pmf> LRESULT ThunkHitTest(CCmdTarget* t, AfxCall& c) {
    return (Self<Pmf>(t)->*Pmf)(PointOf(c.lParam));
}
// Client mouse messages bring key flags and a client point. The WM_NC* messages bring a hit-test
// code and a screen point through the same two arguments.
template <auto Pmf> LRESULT ThunkFlagsPoint(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<UINT>(c.wParam), PointOf(c.lParam));
    return 0;
}
// A nonzero result stops further cursor processing, so the handler's answer is returned. The words
// of lParam are the hit-test code and the mouse message that caused the request.
template <auto Pmf> LRESULT ThunkSetCursor(CCmdTarget* t, AfxCall& c) {
    return (Self<Pmf>(t)->*Pmf)(CWnd::FromHandle(reinterpret_cast<HWND>(c.wParam)), LOWORD(c.lParam),
                                HIWORD(c.lParam));
}
// lParam splits into repeat count and key flags: 0x001E0001 gives a count of 1 and scan code 0x1E.
template <auto Pmf> LRESULT ThunkKey(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(static_cast<UINT>(c.wParam), LOWORD(c.lParam), HIWORD(c.lParam));
    return 0;
}
// The position is meaningful only for the thumb codes. lParam is null for the window's own scroll
// bars and names the control otherwise, which lets a handler tell several sliders apart.
template <auto Pmf> LRESULT ThunkScroll(CCmdTarget* t, AfxCall& c) {
    (Self<Pmf>(t)->*Pmf)(LOWORD(c.wParam), static_cast<short>(HIWORD(c.wParam)),
                         CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)));
    return 0;
}
// The result is kept because query events are answered through it. What the second argument points
// to depends on the event.
template <auto Pmf> LRESULT ThunkDeviceChange(CCmdTarget* t, AfxCall& c) {
    return (Self<Pmf>(t)->*Pmf)(static_cast<UINT>(c.wParam), static_cast<DWORD_PTR>(c.lParam));
}
template <auto Pmf> LRESULT ThunkCtlColor(CCmdTarget* t, AfxCall& c) {
    CDC dc(reinterpret_cast<HDC>(c.wParam));
    // Folds the separate colour messages into one CTLCOLOR_ code, so that a single handler can
    // serve them; a message that fails all five tests counts as a scroll bar.
    UINT kind = c.message == WM_CTLCOLORSTATIC ? CTLCOLOR_STATIC
                : c.message == WM_CTLCOLOREDIT ? CTLCOLOR_EDIT
                : c.message == WM_CTLCOLORBTN  ? CTLCOLOR_BTN
                : c.message == WM_CTLCOLORDLG  ? CTLCOLOR_DLG
                : c.message == WM_CTLCOLORLISTBOX ? CTLCOLOR_LISTBOX
                                                  : CTLCOLOR_SCROLLBAR;
    return reinterpret_cast<LRESULT>(
        (Self<Pmf>(t)->*Pmf)(&dc, CWnd::FromHandle(reinterpret_cast<HWND>(c.lParam)), kind));
}
// Reflected colour request: HBRUSH CtlColor(CDC*, UINT nCtlColor); null: not answered.
template <auto Pmf> LRESULT ThunkCtlColorReflect(CCmdTarget* t, AfxCall& c) {
    CDC dc(reinterpret_cast<HDC>(c.wParam));
    // The reflected message has one number for all control kinds, so the kind cannot be derived
    // from c.message as in ThunkCtlColor; the sender has to put it in nID.
    HBRUSH brush = (Self<Pmf>(t)->*Pmf)(&dc, static_cast<UINT>(c.nID));
    c.handled = brush != nullptr;
    return reinterpret_cast<LRESULT>(brush);
}

} // namespace afx

// Usable only where ThisClass is defined, that is, inside a message map. The trailing comma lets
// entries follow each other without separators, and a handler that ThisClass lacks is a compile
// error.
#define AFX_ON_MSG(msg, thunk, fn) {(UINT)(msg), 0, 0, 0, AfxEntryKind::Message, &::afx::thunk<&ThisClass::fn>},

#define ON_WM_CREATE() AFX_ON_MSG(WM_CREATE, ThunkCreate, OnCreate)
#define ON_WM_DESTROY() AFX_ON_MSG(WM_DESTROY, ThunkVoid, OnDestroy)
#define ON_WM_NCDESTROY() AFX_ON_MSG(WM_NCDESTROY, ThunkVoid, OnNcDestroy)
#define ON_WM_CLOSE() AFX_ON_MSG(WM_CLOSE, ThunkVoid, OnClose)
#define ON_WM_TIMER() AFX_ON_MSG(WM_TIMER, ThunkTimer, OnTimer)
#define ON_WM_SIZE() AFX_ON_MSG(WM_SIZE, ThunkSize, OnSize)
#define ON_WM_MOVE() AFX_ON_MSG(WM_MOVE, ThunkMove, OnMove)
#define ON_WM_PAINT() AFX_ON_MSG(WM_PAINT, ThunkVoid, OnPaint)
#define ON_WM_ERASEBKGND() AFX_ON_MSG(WM_ERASEBKGND, ThunkEraseBkgnd, OnEraseBkgnd)
#define ON_WM_SETFOCUS() AFX_ON_MSG(WM_SETFOCUS, ThunkFocus, OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ON_MSG(WM_KILLFOCUS, ThunkFocus, OnKillFocus)
#define ON_WM_SHOWWINDOW() AFX_ON_MSG(WM_SHOWWINDOW, ThunkShowWindow, OnShowWindow)
#define ON_WM_ACTIVATE() AFX_ON_MSG(WM_ACTIVATE, ThunkActivate, OnActivate)
#define ON_WM_GETMINMAXINFO() AFX_ON_MSG(WM_GETMINMAXINFO, ThunkMinMax, OnGetMinMaxInfo)
#define ON_WM_SIZING() AFX_ON_MSG(WM_SIZING, ThunkSizing, OnSizing)
#define ON_WM_EXITSIZEMOVE() AFX_ON_MSG(WM_EXITSIZEMOVE, ThunkVoid, OnExitSizeMove)
#define ON_WM_NCHITTEST() AFX_ON_MSG(WM_NCHITTEST, ThunkHitTest, OnNcHitTest)
// In the three non-client entries the first handler argument is a hit-test code, not key flags.
#define ON_WM_NCMOUSEMOVE() AFX_ON_MSG(WM_NCMOUSEMOVE, ThunkFlagsPoint, OnNcMouseMove)
#define ON_WM_NCLBUTTONDOWN() AFX_ON_MSG(WM_NCLBUTTONDOWN, ThunkFlagsPoint, OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP() AFX_ON_MSG(WM_NCLBUTTONUP, ThunkFlagsPoint, OnNcLButtonUp)
#define ON_WM_MOUSEMOVE() AFX_ON_MSG(WM_MOUSEMOVE, ThunkFlagsPoint, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ON_MSG(WM_LBUTTONDOWN, ThunkFlagsPoint, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MSG(WM_LBUTTONUP, ThunkFlagsPoint, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_MSG(WM_LBUTTONDBLCLK, ThunkFlagsPoint, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_MSG(WM_RBUTTONDOWN, ThunkFlagsPoint, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_MSG(WM_RBUTTONUP, ThunkFlagsPoint, OnRButtonUp)
#define ON_WM_SETCURSOR() AFX_ON_MSG(WM_SETCURSOR, ThunkSetCursor, OnSetCursor)
#define ON_WM_KEYDOWN() AFX_ON_MSG(WM_KEYDOWN, ThunkKey, OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_MSG(WM_KEYUP, ThunkKey, OnKeyUp)
// OnChar gets a character code where OnKeyDown and OnKeyUp get a virtual-key code.
#define ON_WM_CHAR() AFX_ON_MSG(WM_CHAR, ThunkKey, OnChar)
#define ON_WM_HSCROLL() AFX_ON_MSG(WM_HSCROLL, ThunkScroll, OnHScroll)
#define ON_WM_VSCROLL() AFX_ON_MSG(WM_VSCROLL, ThunkScroll, OnVScroll)
#define ON_WM_DEVICECHANGE() AFX_ON_MSG(WM_DEVICECHANGE, ThunkDeviceChange, OnDeviceChange)
// HBRUSH OnCtlColor(CDC*, CWnd*, UINT nCtlColor), for every WM_CTLCOLOR* message.
#define ON_WM_CTLCOLOR()                                   \
    AFX_ON_MSG(WM_CTLCOLORSTATIC, ThunkCtlColor, OnCtlColor) \
    AFX_ON_MSG(WM_CTLCOLOREDIT, ThunkCtlColor, OnCtlColor)   \
    AFX_ON_MSG(WM_CTLCOLORBTN, ThunkCtlColor, OnCtlColor)    \
    AFX_ON_MSG(WM_CTLCOLORDLG, ThunkCtlColor, OnCtlColor)    \
    AFX_ON_MSG(WM_CTLCOLORLISTBOX, ThunkCtlColor, OnCtlColor)
// In a control: HBRUSH CtlColor(CDC*, UINT nCtlColor) answers its parent's colour
// request for it; a null brush leaves the request to the parent.
#define ON_WM_CTLCOLOR_REFLECT() \
    AFX_ON_MSG(WM_REFLECT_BASE + WM_CTLCOLOR, ThunkCtlColorReflect, CtlColor)
