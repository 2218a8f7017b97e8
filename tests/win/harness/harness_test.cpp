// Proves the Windows side of the harness: a real window under Wine and Xvfb
// receives and answers messages, and a crash cannot pass for success.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

constexpr UINT kPing = WM_APP + 1;

LRESULT CALLBACK PingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Both parameters enter the result, so a caller can tell that each one arrived: 20 and 2 give
    // 20 * 2 + 2 = 42. DefWindowProcW would answer 0 for such a message.
    if (msg == kPing) return static_cast<LRESULT>(wp * 2 + lp);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrelHarnessPing";
    // The class stays registered after the first test, so a second call in the same process fails
    // with the class already present, and CreateWindowExW uses the earlier registration.
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"ping", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

TEST(WinHarness, WindowAnswersSentMessage) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    // The window belongs to this thread, so SendMessageW calls PingProc directly and needs no
    // message loop.
    EXPECT_EQ(SendMessageW(hwnd, kPing, 20, 2), 42);
    DestroyWindow(hwnd);
}

TEST(WinHarness, PostedMessageArrivesThroughTheQueue) {
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(PostMessageW(hwnd, kPing, 1, 0));
    MSG msg{};
    bool seen = false;
    const DWORD deadline = GetTickCount() + 2000;
    while (!seen && GetTickCount() < deadline) {
        // The null window filter takes every message of the thread, so the ping is picked out by
        // number and window.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == kPing && msg.hwnd == hwnd) seen = true;
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
    EXPECT_TRUE(seen);
    DestroyWindow(hwnd);
}

TEST(WinHarness, ScreenIsTheVirtualDisplay) {
    EXPECT_GE(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_GE(GetSystemMetrics(SM_CYSCREEN), 768);
}

} // namespace
