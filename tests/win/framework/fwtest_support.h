// Shared pieces of the framework tests: the application object, the resource
// library, and message pumps that run the framework's own pre-translation.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "afxwin.h"
#include "fwtest_ids.h"

// Everything handlers did, in order, across the objects of one test.
extern std::vector<std::wstring> g_log;

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(L"FrameworkTest") {}
    // Message boxes are recorded, never shown.
    int DoMessageBox(LPCWSTR lpszPrompt, UINT, LPCWSTR) override {
        boxes.push_back(lpszPrompt);
        return IDOK;
    }
    void OnAppCommand() { g_log.push_back(L"app:1004"); }
    void OnAppAndFrame() { g_log.push_back(L"app:1002"); }
    std::vector<std::wstring> boxes;
    DECLARE_MESSAGE_MAP()
};

CTestApp& TestApp();
HINSTANCE TestResources();

// Dispatches messages (with pre-translation) until done() or the timeout.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 2000);
void PumpFor(DWORD ms);
// Runs the application's own message loop, idle processing included, for ms
// milliseconds with pMain as its main window.
void RunAppLoopFor(CWnd* pMain, DWORD ms);
