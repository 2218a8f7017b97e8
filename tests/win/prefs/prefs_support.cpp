/*
 * Runs real modal dialogs under test and drives their controls by window messages. RunModal keeps
 * the run's state on its stack, points a global at it and enters DoModal; a timer started
 * beforehand calls the script once the dialog has a window. The script holds up the modal loop, so
 * it calls PumpFor when posted messages or timers must be handled. UseLanguage has to come first,
 * as it loads the library that dialogs take their resources from. The rest supplies sample
 * settings and a temporary folder.
 */
#include "prefs_support.h"

#include <shellapi.h>

#include "settings/enc_mux_settings.h"

namespace {
CPrefsTestApp g_app;

struct ModalRun {
    CDialog* pDlg = nullptr;
    std::function<void(HWND)> script;
    bool bStarted = false;
};
// Set only during RunModal. The timer callbacks are given no pointer of their own, so they reach
// the run through this, which allows one run at a time.
ModalRun* g_pRun = nullptr;

void CALLBACK StartScript(HWND, UINT, UINT_PTR id, DWORD) {
    // Ticks that come before the window exists do nothing, and the timer tries again 50 ms later.
    // The flag is set before the script is called, since the script may pump messages.
    if (!g_pRun || !g_pRun->pDlg->m_hWnd || g_pRun->bStarted) return;
    ::KillTimer(nullptr, id);
    g_pRun->bStarted = true;
    g_pRun->script(g_pRun->pDlg->m_hWnd);
}

HMODULE g_hLang = nullptr;
} // namespace

CPrefsTestApp& TestApp() { return g_app; }

void UseLanguage(const wchar_t* pCode) {
    static const bool init = [] {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        ::InitCommonControlsEx(&icc);
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return true;
    }();
    (void)init;
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    // Keeps the path up to its last separator: C:\t\a.exe becomes C:\t\. With no separator, npos +
    // 1 is 0 and the whole string goes.
    dir.erase(dir.find_last_of(L"\\/") + 1);
    HMODULE h = ::LoadLibraryExW((dir + L"KTXLang_" + pCode + L".dll").c_str(), nullptr, 0);
    if (!h) return;
    AfxSetResourceHandle(h);
    // The old library is freed only after the resource handle points to the new one. Loading the
    // same one twice just raises and lowers its count.
    if (g_hLang) ::FreeLibrary(g_hLang);
    g_hLang = h;
}

INT_PTR RunModal(CDialog& dlg, const std::function<void(HWND)>& script, DWORD timeoutMs) {
    ModalRun run;
    run.pDlg = &dlg;
    run.script = script;
    g_pRun = &run;
    UINT_PTR timer = ::SetTimer(nullptr, 0, 50, StartScript);
    // A script that forgets to end the dialog must not hang the suite.
    UINT_PTR guard = ::SetTimer(nullptr, 0, timeoutMs, [](HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        // The value -2 tells a timed-out run from IDOK and IDCANCEL.
        if (g_pRun && g_pRun->pDlg->m_hWnd) g_pRun->pDlg->EndDialog(-2);
    });
    const INT_PTR result = dlg.DoModal();
    ::KillTimer(nullptr, timer);
    ::KillTimer(nullptr, guard);
    g_pRun = nullptr;
    return result;
}

void PumpFor(DWORD ms) {
    const DWORD end = ::GetTickCount() + ms;
    MSG msg;
    // The signed difference copes with the tick count wrapping to 0: with end at 0x10 and now at
    // 0xFFFFFFF0 it is 32, so the loop goes on.
    while (static_cast<LONG>(end - ::GetTickCount()) > 0) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        ::Sleep(5);
    }
}

namespace {
struct FindArgs {
    int id;
    HWND found;
};
BOOL CALLBACK FindChild(HWND h, LPARAM lp) {
    auto* a = reinterpret_cast<FindArgs*>(lp);
    if (::GetDlgCtrlID(h) == a->id) {
        a->found = h;
        return FALSE;
    }
    return TRUE;
}
} // namespace

HWND Item(HWND hParent, int id) {
    // GetDlgItem sees direct children only, so deeper descendants are searched next. The result is
    // null when no window has the id.
    if (HWND h = ::GetDlgItem(hParent, id)) return h;
    FindArgs a{id, nullptr};
    ::EnumChildWindows(hParent, FindChild, reinterpret_cast<LPARAM>(&a));
    return a.found;
}

std::wstring TextOf(HWND h) {
    wchar_t buf[512] = {};
    ::GetWindowTextW(h, buf, 512);
    return buf;
}

std::vector<std::wstring> ComboItems(HWND hCombo) {
    std::vector<std::wstring> out;
    const int n = static_cast<int>(::SendMessageW(hCombo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        wchar_t buf[256] = {};
        ::SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        out.emplace_back(buf);
    }
    return out;
}

int ComboSel(HWND hCombo) { return static_cast<int>(::SendMessageW(hCombo, CB_GETCURSEL, 0, 0)); }

// CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would cause is
// sent by hand.
void ComboSelect(HWND hCombo, int index) {
    ::SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(::GetParent(hCombo), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(hCombo), CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(hCombo));
}

void Click(HWND hButton) { ::SendMessageW(hButton, BM_CLICK, 0, 0); }

bool Checked(HWND hButton) { return ::SendMessageW(hButton, BM_GETCHECK, 0, 0) == BST_CHECKED; }

DevSettings SampleSettings() {
    DevSettings s;
    // The tables are reset first, so that the single entries set below are not overwritten.
    ResetProfileTables(s);
    s.strRecPath = L"D:\\Rec";
    s.strSnapPath = L"E:\\Snap";
    s.iRecQuality = 7;
    s.iSnapInterval = 12;
    s.bAutoRecOnVSync = 1;
    s.bAutoSnapOnInterval = 0;
    s.iVidRndrType = 3;
    s.iAudOutputBit = 0;
    s.bAlwaysOnTop = 1;
    s.iBrightness = 41;
    s.DefAudioCodec = L"no such encoder";
    s.DefVideoCodec = L"";
    s.DefRecMuxer = L"";
    s.DefCodecType = 1;
    s.iMpeg2VidSel[0] = 2;
    s.iMpeg2AudSel[1] = 3;
    s.iAvcVidSel[2] = 1;
    s.iAvcAudSel[3] = 2;
    s.AviMuxIntvlMode = 2;
    s.AviMuxIntvlParamDur = 250;
    s.AviMuxIntvlParamPreroll = -40;
    s.iQuality = 60;
    s.bEnableExtCtrl = 1;
    s.iExtCtrlType = 1;
    s.bPvwDuringRec = 1;
    return s;
}

CScratchDir::CScratchDir() {
    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    strPath = std::wstring(tmp) + L"kestrel_prefs_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
              std::to_wstring(::GetTickCount());
    ::CreateDirectoryW(strPath.c_str(), nullptr);
}

CScratchDir::~CScratchDir() {
    std::wstring from = strPath;
    // pFrom is a list of names ended by an empty one, so it needs two nulls: this one and the one
    // c_str() adds.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    ::SHFileOperationW(&op);
}
