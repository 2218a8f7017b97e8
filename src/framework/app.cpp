/*
 * Runs the program from start-up to exit code around one application object, which the constructor
 * publishes in g_pApp and the free functions read. AfxWinMain fills in its start-up fields, calls
 * InitInstance and then Run, which alternates between pumping messages and idle work until
 * WM_QUIT. Message boxes, pre-translation and the instance handle go through the object when it
 * exists and have a fallback when it does not. AfxWinMain itself needs the object, so it must be
 * constructed before that call.
 */
#include "app.h"

#include <ole2.h>

#include "framewnd.h"
#include "wnd.h"

namespace {
CWinApp* g_pApp = nullptr;
bool g_bOleInit = false;
HINSTANCE g_hResource = nullptr;

// Messages after which the idle work needs no new run.
bool IsIdleMessage(const MSG& msg, POINT& lastMouse, UINT& lastMouseMsg) {
    // True starts a new idle round in Run. A mouse move counts only when its kind or position
    // differs from the last one, since Windows can send moves with the pointer at rest: a second
    // WM_MOUSEMOVE at (10,20) yields false, one at (11,20) true.
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) {
        if (msg.message == lastMouseMsg && msg.pt.x == lastMouse.x && msg.pt.y == lastMouse.y) return false;
        lastMouse = msg.pt;
        lastMouseMsg = msg.message;
        return true;
    }
    return msg.message != WM_PAINT && msg.message != 0x0118 /* caret blink */;
}
} // namespace

CWinApp::CWinApp(LPCWSTR lpszAppName) {
    g_pApp = this;
    m_hInstance = ::GetModuleHandleW(nullptr);
    if (lpszAppName) {
        m_strAppName = lpszAppName;
    } else {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name = path;
        const size_t slash = name.find_last_of(L"\\/");
        // The directories go before the extension is cut, so a dot in a folder name does no harm:
        // C:\v1.2\viewer.exe becomes viewer.exe, then viewer.
        if (slash != std::wstring::npos) name.erase(0, slash + 1);
        const size_t dot = name.find_last_of(L'.');
        if (dot != std::wstring::npos) name.erase(dot);
        m_strAppName = name;
    }
}

CWinApp::~CWinApp() {
    // A later application object may have taken the pointer over; then it stays.
    if (g_pApp == this) g_pApp = nullptr;
}

const AFX_MSGMAP* CWinApp::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxEntryKind::End, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CWinApp::GetMessageMap() const { return GetThisMessageMap(); }

// After Run m_msgCur holds WM_QUIT, so this is the PostQuitMessage code; it starts zeroed, giving
// 0 if no message was pumped.
int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinApp::PumpMessage() {
    // GetMessageW returns 0 for WM_QUIT and -1 on failure; both end the loop.
    if (::GetMessageW(&m_msgCur, nullptr, 0, 0) <= 0) return FALSE;
    if (!PreTranslateMessage(&m_msgCur)) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return TRUE;
}

int CWinApp::Run() {
    if (!m_pMainWnd) ::PostQuitMessage(0);
    bool idle = true;
    LONG idleCount = 0;
    POINT lastMouse{-1, -1};
    UINT lastMouseMsg = 0;
    MSG peek;
    for (;;) {
        // With the queue empty, OnIdle runs with counts 0 and 1, and its FALSE at 1 ends the
        // round. The peek before each call lets a waiting message in between the two steps. Once
        // idle is false, PumpMessage below blocks until something arrives.
        while (idle && !::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++)) idle = false;
        }
        do {
            if (!PumpMessage()) return ExitInstance();
            if (IsIdleMessage(m_msgCur, lastMouse, lastMouseMsg)) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) {
    HWND stop = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    if (CWnd::WalkPreTranslateTree(stop, pMsg)) return TRUE;
    // A top-level window outside the main window's family (a modeless popup) still
    // gets the main window's accelerators.
    if (!stop || !pMsg->hwnd) return FALSE;
    // GetParent gives the owner of a popup, so popups owned by the main window count as its family
    // and stop here.
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h))
        if (h == stop) return FALSE;
    return m_pMainWnd->PreTranslateMessage(pMsg);
}

BOOL CWinApp::OnIdle(LONG lCount) {
    if (lCount == 0) {
        AfxIdleUpdateFrames();
        return TRUE;
    }
    CWnd::DeleteTempMap();
    return FALSE;
}

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, LPCWSTR lpszCaption) {
    return ::MessageBoxW(AfxGetSafeOwner(), lpszPrompt, lpszCaption ? lpszCaption : m_strAppName.c_str(),
                         nType);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const {
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

HCURSOR CWinApp::LoadCursor(UINT nIDResource) const {
    return ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

CWinApp* AfxGetApp() { return g_pApp; }
CWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return g_pApp ? g_pApp->m_hInstance : ::GetModuleHandleW(nullptr); }
HINSTANCE AfxGetResourceHandle() { return g_hResource ? g_hResource : AfxGetInstanceHandle(); }
void AfxSetResourceHandle(HINSTANCE hInstResource) { g_hResource = hInstResource; }

std::wstring AfxLoadString(UINT nID) { return LoadStringFrom(AfxGetResourceHandle(), nID); }

int AfxMessageBox(LPCWSTR lpszText, UINT nType, LPCWSTR lpszCaption) {
    if (g_pApp) return g_pApp->DoMessageBox(lpszText, nType, lpszCaption);
    return ::MessageBoxW(AfxGetSafeOwner(), lpszText, lpszCaption ? lpszCaption : L"", nType);
}
int AfxMessageBox(const std::wstring& text, UINT nType, LPCWSTR lpszCaption) {
    return AfxMessageBox(text.c_str(), nType, lpszCaption);
}
int AfxMessageBox(UINT nIDPrompt, UINT nType, LPCWSTR lpszCaption) {
    return AfxMessageBox(AfxLoadString(nIDPrompt), nType, lpszCaption);
}

BOOL AfxPreTranslateMessage(MSG* pMsg) {
    if (g_pApp) return g_pApp->PreTranslateMessage(pMsg);
    return CWnd::WalkPreTranslateTree(nullptr, pMsg);
}

// WM_QUIT is taken off the queue here, so a nested loop that gets FALSE must post it again for Run
// to end.
BOOL AfxPumpMessage() {
    if (g_pApp) return g_pApp->PumpMessage();
    MSG msg;
    if (::GetMessageW(&msg, nullptr, 0, 0) <= 0) return FALSE;
    if (!AfxPreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return TRUE;
}

namespace {
BOOL CALLBACK UpdateFrameProc(HWND hWnd, LPARAM) {
    if (CWnd::FromHandlePermanent(hWnd) && ::IsWindowVisible(hWnd))
        ::SendMessageW(hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
    return TRUE;
}
} // namespace

void AfxIdleUpdateFrames() { ::EnumThreadWindows(::GetCurrentThreadId(), UpdateFrameProc, 0); }

BOOL AfxOleInit() {
    // The single OleUninitialize in AfxWinMain must balance a single OleInitialize, so repeated
    // calls stop here.
    if (g_bOleInit) return TRUE;
    const HRESULT hr = ::OleInitialize(nullptr);
    if (FAILED(hr)) return FALSE;
    g_bOleInit = true;
    return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    int code;
    // CWinApp::Run calls ExitInstance itself, so only the failure path calls it here. Both paths
    // reach it before OLE is shut down.
    if (!app->InitInstance()) {
        if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
        code = app->ExitInstance();
    } else {
        code = app->Run();
    }
    if (g_bOleInit) {
        ::OleUninitialize();
        g_bOleInit = false;
    }
    return code;
}
