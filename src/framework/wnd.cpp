/*
 * Binds window handles to C++ objects and turns window messages into calls on them. A window
 * property holds the object pointer. A thread hook sets it, with the shared window procedure,
 * while a window is being created, and SubclassWindow does so for an existing one. From then on a
 * message runs from AfxWndProc through WindowProc and OnWndMsg to a message map entry, or else to
 * the previous procedure. WM_NCDESTROY ends the bond, after which the object may delete itself.
 * The creation state, the current message and the temporary objects are kept per thread.
 */
#include "wnd.h"

#include <memory>
#include <set>
#include <unordered_map>

#include "app.h"
#include "framewnd.h"

namespace {
// Property under which a window stores its CWnd pointer. Its presence is what makes an object
// permanent; temporary objects never set it.
constexpr wchar_t kWndProp[] = L"KestrelFwWnd";

// Message now in AfxWndProc on this thread. Default() replays it, so handlers need not pass their
// raw parameters along.
thread_local MSG t_msgCur{};
// Object waiting for its window. Non-null from the start of a creation call until the hook finds
// the matching window or the call ends.
thread_local CWnd* t_pWndInit = nullptr;
thread_local const wchar_t* t_initClass = nullptr;   // class name or atom of the window to attach
thread_local HHOOK t_hHook = nullptr;
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>>* t_tempMap = nullptr;

// A null class matches the next window whatever its class. Class names compare without regard to
// case, as Windows itself treats them.
bool ClassMatches(HWND hWnd, const wchar_t* cls) {
    if (!cls) return true;
    wchar_t name[256] = {};
    ::GetClassNameW(hWnd, name, 256);
    // A class may be given as an atom in place of a string pointer, and reading that as text would
    // crash. The atom is compared with the window's class atom first, then in its "#number"
    // spelling: atom 32770 also matches a class named "#32770".
    if (IS_INTRESOURCE(cls)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(cls));
        if (static_cast<ATOM>(::GetClassLongPtrW(hWnd, GCW_ATOM)) == atom) return true;
        return ::lstrcmpiW(name, StrFormat(L"#%u", static_cast<unsigned>(atom)).c_str()) == 0;
    }
    return ::lstrcmpiW(name, cls) == 0;
}
} // namespace

// Runs inside the creation call, before the window gets its first message, so WM_NCCREATE and
// WM_CREATE already reach the object's message map.
LRESULT CALLBACK AfxCbtHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_pWndInit) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        if (ClassMatches(hWnd, t_initClass)) {
            CWnd* p = t_pWndInit;
            // Cleared before attaching, so that windows created from here on, such as children
            // made in WM_CREATE, are not bound to the same object.
            t_pWndInit = nullptr;
            p->AttachAndSubclass(hWnd);
            p->PreSubclassWindow();
        }
    }
    return ::CallNextHookEx(t_hHook, code, wParam, lParam);
}

// Attaches the next window of the given class created on this thread to pWnd
// for the length of one creation call.
class CWndCreateHook {
public:
    CWndCreateHook(CWnd* pWnd, const wchar_t* cls) {
        t_pWndInit = pWnd;
        t_initClass = cls;
        // Creation calls nest when a WM_CREATE handler creates children. The inner call finds the
        // hook in place and reuses it, and m_bInstalled stays false there so that the outer call
        // alone removes it.
        if (!t_hHook) {
            t_hHook = ::SetWindowsHookExW(WH_CBT, AfxCbtHook, nullptr, ::GetCurrentThreadId());
            m_bInstalled = true;
        }
    }
    ~CWndCreateHook() {
        // Reset even if no window matched; a failed creation must not leave an object waiting for
        // some later, unrelated window.
        t_pWndInit = nullptr;
        t_initClass = nullptr;
        if (m_bInstalled) {
            ::UnhookWindowsHookEx(t_hHook);
            t_hHook = nullptr;
        }
    }
    CWndCreateHook(const CWndCreateHook&) = delete;
    CWndCreateHook& operator=(const CWndCreateHook&) = delete;

private:
    bool m_bInstalled = false;
};

HWND AfxCreateDialogIndirect(CWnd* pWnd, HINSTANCE hInst, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                             DLGPROC lpDialogFunc) {
    // 32770 is the atom of the system dialog class, so the object is bound to the dialog itself
    // and not to a control from its template.
    CWndCreateHook hook(pWnd, MAKEINTATOM(32770));
    return ::CreateDialogIndirectParamW(hInst, lpTemplate, hWndParent, lpDialogFunc, 0);
}

const MSG* AfxGetCurrentMessage() { return &t_msgCur; }

// The class name is built from all the attributes, so equal attributes lead to the same class.
// Returns null if registration fails, and then nothing is remembered, so a later call tries again.
LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    // Callers keep the returned pointers. A set never moves its elements on insertion, so each
    // c_str() stays valid.
    static std::set<std::wstring> names;
    HINSTANCE inst = AfxGetInstanceHandle();
    std::wstring name = StrFormat(L"KestrelFw:%p:%x:%p:%p:%p", inst, nClassStyle, hCursor, hbrBackground, hIcon);
    auto it = names.find(name);
    if (it != names.end()) return it->c_str();
    WNDCLASSW wc{};
    if (!::GetClassInfoW(inst, name.c_str(), &wc)) {
        wc.style = nClassStyle;
        // The class itself has plain default processing. AfxWndProc is put in per window by
        // subclassing, which makes DefWindowProcW the procedure saved in m_pfnSuper.
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = inst;
        wc.hIcon = hIcon;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.lpszClassName = name.c_str();
        if (!::RegisterClassW(&wc)) return nullptr;
    }
    return names.insert(std::move(name)).first->c_str();
}

// ---- CWnd: lifetime ---------------------------------------------------------------------

CWnd::~CWnd() {
    // Destroys the window only if its property names this object, so a temporary object or a
    // second wrapper never takes the window down. Derived parts are already gone here: messages
    // sent during the destruction reach CWnd's own overrides, not those of the derived class.
    if (m_hWnd && ::GetPropW(m_hWnd, kWndProp) == this) {
        ::DestroyWindow(m_hWnd);
        // A subclassed window has cleared m_hWnd through FinishNcDestroy by now. One bound by
        // Attach does not pass through AfxWndProc and is released here.
        if (m_hWnd) Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    return static_cast<CWnd*>(::GetPropW(hWnd, kWndProp));
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd)) return p;
    if (!t_tempMap) t_tempMap = new std::unordered_map<HWND, std::unique_ptr<CWnd>>();
    // Creates an empty slot on first use. Later calls for the same handle return the same object
    // until DeleteTempMap, so callers must not keep the pointer beyond that.
    auto& slot = (*t_tempMap)[hWnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hWnd;
    }
    return slot.get();
}

void CWnd::DeleteTempMap() {
    if (!t_tempMap) return;
    // The objects do not own their windows, so the handles are dropped before the destructors run.
    for (auto& [h, p] : *t_tempMap) p->m_hWnd = nullptr;
    t_tempMap->clear();
}

// The property is set before the procedure is replaced, so the first message through AfxWndProc
// already finds its object.
void CWnd::AttachAndSubclass(HWND hWnd) {
    m_hWnd = hWnd;
    ::SetPropW(hWnd, kWndProp, this);
    auto old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // If AfxWndProc was installed already, saving it as the previous procedure would make
    // DefWindowProc call back into it without end.
    if (old != &AfxWndProc) m_pfnSuper = old;
}

BOOL CWnd::Attach(HWND hWnd) {
    // One object has at most one window, and one window at most one permanent object.
    if (!hWnd || m_hWnd || FromHandlePermanent(hWnd)) return FALSE;
    m_hWnd = hWnd;
    ::SetPropW(hWnd, kWndProp, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    // The property is removed only if it is this object's own; detaching a temporary object leaves
    // the permanent one bound.
    if (h && ::GetPropW(h, kWndProp) == this) ::RemovePropW(h, kWndProp);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!hWnd || !::IsWindow(hWnd) || m_hWnd || FromHandlePermanent(hWnd)) return FALSE;
    // The handle is set first so that a PreSubclassWindow override can use the window, which still
    // runs its old procedure at that point. In the creation hook the order is reversed: there the
    // window is already subclassed when the override runs.
    m_hWnd = hWnd;
    PreSubclassWindow();
    AttachAndSubclass(hWnd);
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    if (!pParent) return FALSE;
    return SubclassWindow(::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)));
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    // Puts back the saved procedure before the property goes. With no saved procedure there is
    // nothing to restore.
    if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// Last step of a window's life, called once WM_NCDESTROY has been processed. The object is fully
// unbound before PostNcDestroy, which may delete it, so nothing may touch the object after that
// call.
void CWnd::FinishNcDestroy() {
    HWND h = m_hWnd;
    if (m_pfnSuper) ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    Detach();
    // The end of the main window ends the message loop. The pointer is cleared first so that the
    // application no longer refers to a dead window.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    PostNcDestroy();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
    // Fills in a class only where the caller gave none. COLOR_WINDOW + 1 is the Windows convention
    // for naming a system colour in place of a brush handle.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x,
                    int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd) return FALSE;
    CREATESTRUCTW cs{};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    // A cancelled creation still calls PostNcDestroy, so objects that delete themselves there are
    // freed just as after a destroyed window. The object may be gone afterwards, hence the
    // immediate return.
    if (!PreCreateWindow(cs)) {
        PostNcDestroy();
        return FALSE;
    }
    HWND hWnd;
    {
        // Uses the class from cs, since PreCreateWindow may have replaced the one passed in. The
        // inner block ends the hook as soon as the creation call returns. From then on only the
        // local hWnd is read, because a failed creation may have deleted the object.
        CWndCreateHook hook(this, cs.lpszClass);
        hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x,
                                 cs.y, cs.cx, cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    }
    // A window that failed in WM_NCCREATE / WM_CREATE has been destroyed and detached.
    return hWnd != nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    // For a child window the menu parameter carries the control id, hence the cast of nID.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// ---- messages -----------------------------------------------------------------------------

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* p = CWnd::FromHandlePermanent(hWnd);
    if (!p) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    // Handlers send messages that re-enter this procedure. Saving and restoring the outer message
    // keeps Default() right for a handler that calls it after such a nested send.
    const MSG saved = t_msgCur;
    t_msgCur.hwnd = hWnd;
    t_msgCur.message = message;
    t_msgCur.wParam = wParam;
    t_msgCur.lParam = lParam;
    const LRESULT result = p->WindowProc(message, wParam, lParam);
    t_msgCur = saved;
    // Done after the handlers, so they still have a valid m_hWnd during WM_NCDESTROY. The handle
    // test skips an object that was detached meanwhile. The object may be deleted here, so only
    // the local result is used afterwards.
    if (message == WM_NCDESTROY && p->m_hWnd == hWnd) p->FinishNcDestroy();
    return result;
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // CWnd has no entries of its own, just the end marker; the map links on to that of CCmdTarget.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxEntryKind::End, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // Replays the parameters as they arrived; changes a handler made to its own arguments have no
    // effect here.
    const MSG* m = AfxGetCurrentMessage();
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

bool CWnd::ReflectCtlColor(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // In the WM_CTLCOLOR messages lParam is the handle of the control about to be painted. Only a
    // control with a permanent object can answer for itself.
    CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
    return child && child != this && child->OnChildNotify(message, wParam, lParam, pResult);
}

// FALSE means that the message still needs default processing. WM_COMMAND and WM_NOTIFY go through
// command routing; everything else is looked up by message number in the map.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (!nm || !OnNotify(wParam, lParam, &result)) return FALSE;
        *pResult = result;
        return TRUE;
    }
    const bool ctlColor = message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), message, 0, 0);
    if (!entry || entry->kind != AfxEntryKind::Message) {
        // Without an entry in the parent, the control is asked for its colours. If the parent has
        // an entry, that entry decides, and OnCtlColor below asks the control from there.
        if (ctlColor && ReflectCtlColor(message, wParam, lParam, pResult)) return TRUE;
        return FALSE;
    }
    AfxCall call;
    call.message = message;
    call.wParam = wParam;
    call.lParam = lParam;
    result = entry->pfn(this, call);
    // An entry can run and still decline the message, which then goes on to default processing.
    if (!call.handled) return FALSE;
    *pResult = result;
    return TRUE;
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    const MSG* m = AfxGetCurrentMessage();
    LRESULT result = 0;
    if (ReflectCtlColor(m->message, m->wParam, m->lParam, &result)) return reinterpret_cast<HBRUSH>(result);
    return reinterpret_cast<HBRUSH>(Default());
}

namespace {
// The state of a command asked just before a menu or accelerator command runs.
class CTestCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn) override {
        // Starts out enabled, so a command without an update handler is allowed to run.
        m_bEnabled = bOn != FALSE;
        m_bEnableChanged = true;
    }
    void SetCheck(int) override {}
    void SetText(LPCWSTR) override {}
    bool m_bEnabled = true;
};
} // namespace

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The low word is the command id, the high word the notification code, and lParam the control,
    // or null for a menu or accelerator.
    const UINT nID = LOWORD(wParam);
    HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (!hWndCtrl) {
        // Menu or accelerator: a command whose item is disabled does not run.
        CTestCmdUI state;
        state.m_nID = nID;
        OnCmdMsg(nID, CN_UPDATE_COMMAND_UI, &state, nullptr);
        // Reports the command as handled, so that a disabled one is dropped and not passed on.
        if (!state.m_bEnabled) return TRUE;
        nCode = CN_COMMAND;
    } else if (CWnd* child = FromHandlePermanent(hWndCtrl); child && child != this) {
        // The control's own reflected entry comes first; if it handles the notification, the
        // parent's handlers do not see it.
        if (child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* nm = reinterpret_cast<NMHDR*>(lParam);
    if (CWnd* child = FromHandlePermanent(nm->hwndFrom); child && child != this) {
        if (child->OnChildNotify(WM_NOTIFY, nm->idFrom, lParam, pResult)) return TRUE;
    }
    AFX_NOTIFY notify{pResult, nm};
    // Puts the low 16 bits of the code under WM_NOTIFY (0x4E) in the high word, which keeps these
    // codes apart from the plain 16-bit ones of WM_COMMAND. NM_CLICK, -2 or 0xFFFFFFFE, becomes
    // 0x004EFFFE.
    return OnCmdMsg(static_cast<UINT>(nm->idFrom), static_cast<int>(MAKELONG(nm->code, WM_NOTIFY)), &notify,
                    nullptr);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        // Reflected codes carry WM_REFLECT_BASE in the high word, so they cannot match an entry
        // the class has for its own children. The id is 0 because the control is handling its own
        // notification.
        const int code = static_cast<int>(MAKELONG(HIWORD(wParam), WM_REFLECT_BASE + WM_COMMAND));
        return OnCmdMsg(0, code, nullptr, nullptr);
    }
    if (message == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        LRESULT ignored = 0;
        AFX_NOTIFY notify{pResult ? pResult : &ignored, nm};
        return OnCmdMsg(0, static_cast<int>(MAKELONG(nm->code, WM_REFLECT_BASE + WM_NOTIFY)), &notify, nullptr);
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The seven colour messages share a single reflected entry; the handler tells them apart
        // by call.nID.
        const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
        if (!entry) return FALSE;
        AfxCall call;
        call.message = message;
        call.wParam = wParam;
        call.lParam = lParam;
        // WM_CTLCOLOREDIT, 0x133, less 0x132 gives 1, which is CTLCOLOR_EDIT; WM_CTLCOLORSTATIC,
        // 0x138, gives 6, CTLCOLOR_STATIC.
        call.nID = message - WM_CTLCOLORMSGBOX;   // CTLCOLOR_* in message order
        const LRESULT brush = entry->pfn(this, call);
        if (!call.handled) return FALSE;
        if (pResult) *pResult = brush;
        return TRUE;
    }
    return FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
    // Goes from the target window outwards and asks hWndStop too before ending. For a popup
    // GetParent yields the owner, so the walk can leave a dialog for the window that owns it.
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        if (CWnd* p = FromHandlePermanent(h); p && p->PreTranslateMessage(pMsg)) return TRUE;
        if (h == hWndStop) break;
    }
    return FALSE;
}

namespace {
struct DescendantsArgs {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    BOOL deep;
};
void SendToChildren(HWND parent, const DescendantsArgs& a) {
    for (HWND h = ::GetWindow(parent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        ::SendMessageW(h, a.message, a.wParam, a.lParam);
        // Each child gets the message before its own children do.
        if (a.deep) SendToChildren(h, a);
    }
}
} // namespace

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep) const {
    SendToChildren(m_hWnd, {message, wParam, lParam, bDeep});
}

// ---- state and geometry -------------------------------------------------------------------

namespace {
BOOL ModifyLong(HWND h, int index, DWORD remove, DWORD add, UINT flags) {
    const auto old = static_cast<DWORD>(::GetWindowLongPtrW(h, index));
    // Removal comes first, so a bit named in both masks ends up set. With old 0x5, remove 0x4 and
    // add 0x2 the result is 0x3.
    const DWORD now = (old & ~remove) | add;
    if (old == now) return FALSE;
    ::SetWindowLongPtrW(h, index, static_cast<LONG_PTR>(now));
    // Windows caches frame data, so style changes that affect the frame need a SetWindowPos call
    // with SWP_FRAMECHANGED in flags. Size, position, order and activation stay as they are.
    if (flags)
        ::SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
} // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return ModifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}
BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

int CWnd::SetDlgCtrlID(int nID) {
    return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, nID));
}

CWnd* CWnd::GetTopLevelParent() const {
    HWND h = m_hWnd;
    while (h && (::GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD)) h = ::GetParent(h);
    return FromHandle(h);
}

CFrameWnd* CWnd::GetParentFrame() const {
    // Starts at the parent, so a frame never gets itself as the answer.
    for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h)) {
        if (auto* f = dynamic_cast<CFrameWnd*>(FromHandlePermanent(h))) return f;
    }
    return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
    // Begins with the window itself, which is the result if it is a frame with no frame above it.
    CFrameWnd* top = dynamic_cast<CFrameWnd*>(FromHandlePermanent(m_hWnd));
    for (CFrameWnd* f = GetParentFrame(); f; f = f->GetParentFrame()) top = f;
    return top;
}

CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const {
    HWND found = nullptr;
    struct Finder {
        static HWND Find(HWND parent, int id) {
            for (HWND h = ::GetWindow(parent, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
                if (::GetDlgCtrlID(h) == id) return h;
                // Searches a child's whole subtree before its next sibling, so with duplicate ids
                // the first in that order wins.
                if (HWND d = Find(h, id)) return d;
            }
            return nullptr;
        }
    };
    found = Finder::Find(m_hWnd, nID);
    return bOnlyPerm ? FromHandlePermanent(found) : FromHandle(found);
}

std::wstring CWnd::GetWindowText() const {
    const int n = ::GetWindowTextLengthW(m_hWnd);
    // One extra character for the terminator. The reported length can exceed the real one, so the
    // string is cut to what was actually copied, and to empty on failure.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    const int got = ::GetWindowTextW(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    return s;
}

std::wstring CWnd::GetDlgItemText(int nID) const {
    HWND h = ::GetDlgItem(m_hWnd, nID);
    if (!h) return {};
    return FromHandle(h)->GetWindowText();
}

int CWnd::GetCheckedRadioButton(int nIDFirst, int nIDLast) const {
    for (int id = nIDFirst; id <= nIDLast; ++id)
        if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
    return 0;
}

void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}

void CWnd::CalcWindowRect(LPRECT lpClientRect, UINT nAdjustType) {
    DWORD exStyle = GetExStyle();
    // Works from the window's current styles and leaves no room for a menu bar, hence the FALSE.
    if (nAdjustType == adjustBorder) exStyle &= ~WS_EX_CLIENTEDGE;
    ::AdjustWindowRectEx(lpClientRect, GetStyle(), FALSE, exStyle);
}

int CWnd::MessageBox(LPCWSTR lpszText, LPCWSTR lpszCaption, UINT nType) {
    if (!lpszCaption) {
        CWinApp* app = AfxGetApp();
        lpszCaption = app ? app->m_strAppName.c_str() : L"";
    }
    return ::MessageBoxW(m_hWnd, lpszText, lpszCaption, nType);
}

HWND AfxGetSafeOwner(CWnd* pParent) {
    HWND h = pParent ? pParent->m_hWnd : nullptr;
    if (!h) {
        CWnd* main = AfxGetMainWnd();
        h = main ? main->m_hWnd : nullptr;
        // A hidden main window would be a poor owner, so the thread's active window takes its
        // place.
        if (!h || !::IsWindowVisible(h)) h = ::GetActiveWindow();
    }
    while (h && (::GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD)) h = ::GetParent(h);
    // A child window cannot own a box, so the search has moved up to a top-level window. If that
    // one already has a dialog open, the dialog becomes the owner and the new box appears above
    // it.
    if (h) h = ::GetLastActivePopup(h);
    return h;
}

// ---- update-UI of plain windows ------------------------------------------------------------

void CCmdUI::Enable(BOOL bOn) {
    // The change is recorded even without a window, so a caller can tell that a handler has set
    // the state.
    if (m_pOther) m_pOther->EnableWindow(bOn);
    m_bEnableChanged = true;
}

void CCmdUI::SetCheck(int nCheck) {
    if (m_pOther) m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck));
}

void CCmdUI::SetText(LPCWSTR lpszText) {
    if (m_pOther) m_pOther->SetWindowText(lpszText);
}
