// The small start-up steps, checked through what the system reports afterwards.
#include "app/startup_support.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StartupSupport, CommonControlClassesAreRegistered) {
    ASSERT_TRUE(RegisterCommonControls());
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Every class is looked up by name after the registration, and a missing one is printed with
    // the failure.
    for (const wchar_t* cls : {WC_LISTVIEWW, WC_TREEVIEWW, TOOLBARCLASSNAMEW, STATUSCLASSNAMEW,
                               WC_TABCONTROLW, UPDOWN_CLASSW, PROGRESS_CLASSW, HOTKEY_CLASSW,
                               ANIMATE_CLASSW, TRACKBAR_CLASSW}) {
        EXPECT_TRUE(GetClassInfoExW(nullptr, cls, &wc)) << testing::PrintToString(std::wstring(cls));
    }
}

TEST(StartupSupport, ProcessRunsAtHighPriority) {
    const DWORD before = GetPriorityClass(GetCurrentProcess());
    ASSERT_TRUE(RaiseProcessPriority());
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    // The priority belongs to the whole test process, so the former class is put back for the
    // tests that follow.
    SetPriorityClass(GetCurrentProcess(), before);
}

TEST(StartupSupport, BigIconComesFromTheResourceModule) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring lib = exe;
    // Adding 1 keeps the backslash, so the library is taken from the folder of the test program.
    lib = lib.substr(0, lib.find_last_of(L'\\') + 1) + TEST_LANGLIB_NAME;
    HMODULE hLib = LoadLibraryW(lib.c_str());
    ASSERT_NE(hLib, nullptr);

    // The window is never shown; it serves as a handle that stores icons and answers WM_GETICON.
    HWND hWnd = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hWnd, nullptr);
    EXPECT_TRUE(SetBigIconFromResources(hWnd, hLib));
    EXPECT_NE(SendMessageW(hWnd, WM_GETICON, ICON_BIG, 0), 0);
    // Just the big icon may be set, so the small one has to stay empty.
    EXPECT_EQ(SendMessageW(hWnd, WM_GETICON, ICON_SMALL, 0), 0);
    // A module without icon 128 leaves the window as it was.
    HWND hOther = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(SetBigIconFromResources(hOther, GetModuleHandleW(nullptr)));
    EXPECT_EQ(SendMessageW(hOther, WM_GETICON, ICON_BIG, 0), 0);
    DestroyWindow(hOther);
    DestroyWindow(hWnd);
    // The module is released last, after the window that uses its icon is gone.
    FreeLibrary(hLib);
}

} // namespace
