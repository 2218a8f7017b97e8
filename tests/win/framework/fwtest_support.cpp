/*
 * Holds the application object, the handler log and the resource library that the tests share, and
 * pumps messages for them. A global test environment loads the library from the executable's
 * folder and makes it the framework's resource module before the tests run. PumpFor builds on
 * PumpUntil, which offers messages to the framework's pre-translation before dispatching them,
 * while RunAppLoopFor runs the application's own loop until a timer posts a quit message.
 */
#include "fwtest_support.h"

#include <gtest/gtest.h>

std::vector<std::wstring> g_log;

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
    ON_COMMAND(1004, &CTestApp::OnAppCommand)
    ON_COMMAND(1002, &CTestApp::OnAppAndFrame)
END_MESSAGE_MAP()

namespace {
CTestApp theApp;
HINSTANCE g_res = nullptr;

class ResourceEnvironment : public testing::Environment {
public:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof(icc), 0xFF};
        InitCommonControlsEx(&icc);
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dll = path;
        // Keeps the path up to and including the last backslash.
        dll.erase(dll.find_last_of(L'\\') + 1);
        dll += L"fwtest_res.dll";
        g_res = LoadLibraryW(dll.c_str());
        ASSERT_NE(g_res, nullptr) << "resource library missing";
        AfxSetResourceHandle(g_res);
    }
    void TearDown() override {
        // The framework must let go of the module handle before the library is unloaded.
        AfxSetResourceHandle(nullptr);
        if (g_res) FreeLibrary(g_res);
    }
};
// Googletest takes ownership of the environment and deletes it.
[[maybe_unused]] testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new ResourceEnvironment);
} // namespace

CTestApp& TestApp() { return theApp; }
HINSTANCE TestResources() { return g_res; }

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD deadline = GetTickCount() + timeoutMs;
    while (!done()) {
        if (GetTickCount() > deadline) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // Waits at most 10 ms, so a condition that changes without a message is still noticed.
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void PumpFor(DWORD ms) {
    const DWORD until = GetTickCount() + ms;
    PumpUntil([&] { return GetTickCount() >= until; }, ms + 100);
}

namespace {
void CALLBACK QuitTimer(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }
} // namespace

void RunAppLoopFor(CWnd* pMain, DWORD ms) {
    CWinApp& app = TestApp();
    app.m_pMainWnd = pMain;
    const UINT_PTR timer = SetTimer(nullptr, 0, ms, QuitTimer);
    app.Run();
    KillTimer(nullptr, timer);
    app.m_pMainWnd = nullptr;
}
