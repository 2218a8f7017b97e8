// The shared instance block: the second-instance test with a real window, the
// execution-state bookkeeping of several instances, and the sharing itself across
// two processes of this executable.
#include "app/instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;

// Sets the thread's state and says what was in force before.
EXECUTION_STATE SwapState(EXECUTION_STATE s) { return SetThreadExecutionState(s); }

HWND MakeFrameWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrelInstanceTestFrame";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"frame", WS_OVERLAPPEDWINDOW, 40, 40, 300, 200,
                           nullptr, nullptr, wc.hInstance, nullptr);
}

TEST(SecondInstance, OnlyOneBoardWithAKnownWindowYields) {
    HWND hWnd = MakeFrameWindow();
    ASSERT_NE(hWnd, nullptr);
    struct Case {
        LONG bRunning;
        bool hasWindow;
        int boards;
        bool yields;
    };
    const Case cases[] = {
        {1, true, 1, true},   {1, true, 2, false},  {1, true, 0, false},
        {1, false, 1, false}, {0, true, 1, false},  {1, true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "running " << c.bRunning << " window " << c.hasWindow
                                        << " boards " << c.boards);
        ShowWindow(hWnd, SW_SHOWMINIMIZED);
        ASSERT_TRUE(IsIconic(hWnd));
        SharedInstanceBlock block{c.hasWindow ? hWnd : nullptr, c.bRunning, 0, 0};
        EXPECT_EQ(ActivateRunningInstance(c.boards, block), c.yields);
        // Only a yielding start brings the running window back.
        EXPECT_EQ(!IsIconic(hWnd), c.yields);
        if (c.yields) {
            EXPECT_TRUE(IsWindowVisible(hWnd));
        }
    }
    DestroyWindow(hWnd);
}

TEST(SecondInstance, WindowThatNoLongerExistsDoesNotSwallowTheStart) {
    HWND hWnd = MakeFrameWindow();
    ASSERT_NE(hWnd, nullptr);
    DestroyWindow(hWnd);
    SharedInstanceBlock block{hWnd, 1, 0, 0};
    EXPECT_FALSE(ActivateRunningInstance(1, block));
}

TEST(SecondInstance, RunningFlagAndWindowAreStored) {
    SharedInstanceBlock block{};
    MarkInstanceRunning(block);
    StoreMainWindow(reinterpret_cast<HWND>(0x1234), block);
    EXPECT_EQ(block.bRunning, 1);
    EXPECT_EQ(block.hMainWnd, reinterpret_cast<HWND>(0x1234));
}

TEST(ExecutionState, FirstInstanceRequestsAndLastRestores) {
    const EXECUTION_STATE before = ES_CONTINUOUS;
    const EXECUTION_STATE marker = ES_CONTINUOUS | ES_AWAYMODE_REQUIRED;
    SwapState(before);
    SharedInstanceBlock block{};

    CExecutionStateUser first(block), second(block), neverStarted(block);
    first.Acquire();
    EXPECT_EQ(block.nExecStateUsers, 1);
    EXPECT_EQ(block.dwPrevExecState, before);
    EXPECT_EQ(SwapState(marker), kAwake);  // the request is in force

    second.Acquire();
    second.Acquire();  // counts once
    EXPECT_EQ(block.nExecStateUsers, 2);
    EXPECT_EQ(block.dwPrevExecState, before);
    EXPECT_EQ(SwapState(marker), marker);  // a later instance makes no request

    // An instance that ended before counting itself in leaves the count alone.
    neverStarted.Release();
    EXPECT_EQ(block.nExecStateUsers, 2);

    first.Release();
    EXPECT_EQ(block.nExecStateUsers, 1);
    EXPECT_EQ(SwapState(marker), marker);  // not the last: nothing restored

    second.Release();
    second.Release();
    EXPECT_EQ(block.nExecStateUsers, 0);
    EXPECT_EQ(SwapState(before), before);  // the state before the first is back
}

// The child half of the next test; skipped unless started by it.
TEST(SharedBlockChild, SeesAndChangesTheParentsBlock) {
    const char* expected = std::getenv("KESTREL_SHARED_BLOCK_CHILD");
    if (!expected) GTEST_SKIP() << "started only by SharedBlock.IsSharedAcrossProcesses";
    SharedInstanceBlock& block = GetSharedInstanceBlock();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.hMainWnd), std::strtoull(expected, nullptr, 16));
    EXPECT_EQ(block.bRunning, 1);
    EXPECT_EQ(block.nExecStateUsers, 1);
    CExecutionStateUser user;
    user.Acquire();
    EXPECT_EQ(block.nExecStateUsers, 2);
    StoreMainWindow(reinterpret_cast<HWND>(0x5678));
    user.Release();  // back to the parent's count
    EXPECT_EQ(block.nExecStateUsers, 1);
    ExitProcess(testing::Test::HasFailure() ? 3 : 0);
}

TEST(SharedBlock, IsSharedAcrossProcesses) {
    SharedInstanceBlock& block = GetSharedInstanceBlock();
    ASSERT_EQ(block.hMainWnd, nullptr);  // zero in the first process
    ASSERT_EQ(block.bRunning, 0);
    MarkInstanceRunning();
    StoreMainWindow(reinterpret_cast<HWND>(0x4321));
    CExecutionStateUser user;
    user.Acquire();

    SetEnvironmentVariableW(L"KESTREL_SHARED_BLOCK_CHILD", L"4321");
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = std::wstring(L"\"") + exe +
                       L"\" --gtest_filter=SharedBlockChild.SeesAndChangesTheParentsBlock";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                               &pi));
    SetEnvironmentVariableW(L"KESTREL_SHARED_BLOCK_CHILD", nullptr);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(block.hMainWnd, reinterpret_cast<HWND>(0x5678));  // written by the child
    EXPECT_EQ(block.nExecStateUsers, 1);

    user.Release();
    block = SharedInstanceBlock{};
}

} // namespace
