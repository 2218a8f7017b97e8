/*
 * Drives a real MFC window and its modal dialog from test code on a single thread, then inspects
 * the registry and the DirectShow graph around it. RunSettings sends a command that blocks while
 * the dialog is open, so Run first arms a thread timer whose callback, Watch, is dispatched by the
 * dialog's own message loop and calls the test's script from there. Run and Watch share their
 * state through g_pRun, which is set only while a command is running. UseEnglish has to come
 * before RunSettings, because the dialog is recognised by a title loaded from the language
 * resources.
 */
#include "settings_frame.h"

#include <commctrl.h>
#include <mmreg.h>

#include "lang/resource.h"

namespace uitest {

namespace {

class CSettingsTestApp : public CWinApp {
public:
    CSettingsTestApp() : CWinApp(L"UiSettingsTest") {}
};
// MFC expects one application object, which registers itself when constructed, here during static
// initialisation.
CSettingsTestApp g_app;

struct ModalRun {
    std::function<void(HWND)> script;
    std::wstring strTitle;
    bool bStarted = false;
    DWORD dwStart = 0;
};
// Points at a local of Run, so it must be null again before Run returns.
ModalRun* g_pRun = nullptr;

BOOL CALLBACK FindDialog(HWND h, LPARAM lp) {
    auto* out = reinterpret_cast<HWND*>(lp);
    wchar_t cls[32] = {}, title[128] = {};
    ::GetClassNameW(h, cls, 32);
    ::GetWindowTextW(h, title, 128);
    // Message boxes share the class #32770, so the title has to match as well.
    if (::IsWindowVisible(h) && lstrcmpW(cls, L"#32770") == 0 && g_pRun && g_pRun->strTitle == title) {
        *out = h;
        return FALSE;
    }
    return TRUE;
}

void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_pRun) return;
    HWND dlg = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dlg));
    if (!dlg) return;
    if (!g_pRun->bStarted) {
        // Set before the call because a script that pumps messages lets the timer re-enter Watch,
        // which would otherwise start the script again.
        g_pRun->bStarted = true;
        g_pRun->script(dlg);
    } else if (::GetTickCount() - g_pRun->dwStart > 15000) {
        // A script that forgets to end the dialog must not hang the suite.
        PressCancel(dlg);
    }
}

bool Run(const std::function<void()>& command, const std::function<void(HWND)>& script) {
    ModalRun run;
    run.script = script;
    run.strTitle = AfxLoadString(IDS_PREFS_TITLE);
    run.dwStart = ::GetTickCount();
    g_pRun = &run;
    // With no window, the timer's ticks go to Watch through whichever loop dispatches this
    // thread's messages, including a modal one.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, Watch);
    command();  // returns once its dialog has ended
    ::KillTimer(nullptr, timer);
    g_pRun = nullptr;
    return run.bStarted;
}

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

HMODULE g_hLang = nullptr;

} // namespace

void UseEnglish() {
    if (g_hLang) return;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&icc);
    wchar_t path[MAX_PATH];
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path);
    // Keeps the trailing separator: C:\t\a.exe becomes C:\t\.
    dir.erase(dir.find_last_of(L"\\/") + 1);
    g_hLang = ::LoadLibraryExW((dir + L"KTXLang_ENU.dll").c_str(), nullptr, 0);
    // On a failed load g_hLang stays null, so a later call tries again.
    if (g_hLang) AfxSetResourceHandle(g_hLang);
}

void PumpFor(DWORD ms) {
    PumpUntil(ms, [] { return false; });
}

bool PumpUntil(DWORD ms, const std::function<bool()>& pred) {
    const DWORD start = ::GetTickCount();
    MSG msg;
    for (;;) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        // Tested before the timeout, so even ms = 0 drains the queue and evaluates pred once.
        if (pred()) return true;
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms. The wait below is capped at 10 ms so that pred is polled even when no message
        // arrives.
        if (::GetTickCount() - start >= ms) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void DeleteDeviceKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Larkspur\\MRL\\Dev0"); }

void StoreLastFormat(int iFormat, int iAudioRate) {
    const auto set = [](const wchar_t* pSub, const wchar_t* pName, int value) {
        // REG_SZ data is sized in bytes with its terminator: 48000 takes (5 + 1) * 2 = 12.
        const std::wstring text = std::to_wstring(value);
        ::RegSetKeyValueW(HKEY_CURRENT_USER, pSub, pName, REG_SZ, text.c_str(),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    };
    set(L"SOFTWARE\\Larkspur\\MRL\\Dev0", L"iRegDBVer", kRegDBVersion);
    set(L"SOFTWARE\\Larkspur\\MRL\\Dev0\\General", L"iLastVidRes", iFormat);
    set(L"SOFTWARE\\Larkspur\\MRL\\Dev0\\General", L"iLastAudSmplRate", iAudioRate);
}

std::vector<std::wstring> FilterNames(IGraphBuilder* pGraph) {
    std::vector<std::wstring> names;
    if (!pGraph) return names;
    Microsoft::WRL::ComPtr<IEnumFilters> filters;
    if (FAILED(pGraph->EnumFilters(&filters))) return names;
    IBaseFilter* f = nullptr;
    while (filters->Next(1, &f, nullptr) == S_OK) {
        FILTER_INFO info{};
        if (SUCCEEDED(f->QueryFilterInfo(&info))) {
            names.emplace_back(info.achName);
            // QueryFilterInfo adds a reference to the graph, which the caller must drop.
            if (info.pGraph) info.pGraph->Release();
        }
        f->Release();
    }
    return names;
}

bool HasFilter(IGraphBuilder* pGraph, const wchar_t* pName) {
    for (const std::wstring& n : FilterNames(pGraph))
        if (n == pName) return true;
    return false;
}

int AudioPinBits(IBaseFilter* pCapture) {
    if (!pCapture) return 0;
    Microsoft::WRL::ComPtr<IEnumPins> pins;
    if (FAILED(pCapture->EnumPins(&pins))) return 0;
    IPin* p = nullptr;
    int bits = 0;
    while (!bits && pins->Next(1, &p, nullptr) == S_OK) {
        AM_MEDIA_TYPE mt{};
        // Fails on an unconnected pin, which is then skipped. On success the caller owns the
        // format block and pUnk, hence the two releases below.
        if (SUCCEEDED(p->ConnectionMediaType(&mt))) {
            if (mt.majortype == MEDIATYPE_Audio && mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX))
                bits = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat)->wBitsPerSample;
            if (mt.pbFormat) ::CoTaskMemFree(mt.pbFormat);
            if (mt.pUnk) mt.pUnk->Release();
        }
        p->Release();
    }
    return bits;
}

int FramesDrawn(IBaseFilter* pRenderer) {
    if (!pRenderer) return -1;
    Microsoft::WRL::ComPtr<IQualProp> qual;
    if (FAILED(pRenderer->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(qual.GetAddressOf()))))
        return -1;
    int n = -1;
    return SUCCEEDED(qual->get_FramesDrawn(&n)) ? n : -1;
}

bool RunSettings(CWnd& frame, const std::function<void(HWND)>& script) {
    // SendMessage returns only after the handler has finished, so Run keeps its state alive for
    // the dialog's whole life.
    return Run([&] { frame.SendMessage(WM_COMMAND, MAKEWPARAM(ID_SETTINGS, 1), 0); }, script);
}

HWND Item(HWND hParent, int id) {
    // GetDlgItem sees direct children only; the enumeration also reaches controls nested in child
    // pages.
    if (HWND h = ::GetDlgItem(hParent, id)) return h;
    FindArgs a{id, nullptr};
    ::EnumChildWindows(hParent, FindChild, reinterpret_cast<LPARAM>(&a));
    return a.found;
}

void Click(HWND hButton) { ::SendMessageW(hButton, BM_CLICK, 0, 0); }

bool Checked(HWND hButton) { return ::SendMessageW(hButton, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Posted, not sent, so a script can return to the modal loop before the dialog handles the button.
void PressOk(HWND hDlg) {
    ::PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hDlg, IDOK)));
}

void PressCancel(HWND hDlg) {
    ::PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(hDlg, IDCANCEL)));
}

} // namespace uitest
