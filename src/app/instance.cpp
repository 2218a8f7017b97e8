#include "instance.h"

namespace {

// One instance of the block for every process of the executable: GCC puts it in a
// section that the linker marks shared, readable and writable.
SharedInstanceBlock g_sharedBlock __attribute__((section(".shr"), shared)) = {nullptr, 0, 0, 0};

} // namespace

SharedInstanceBlock& GetSharedInstanceBlock() { return g_sharedBlock; }

bool ActivateRunningInstance(int nBoardCount, SharedInstanceBlock& block) {
    HWND hWnd = block.hMainWnd;
    if (block.bRunning == 0 || nBoardCount != 1 || hWnd == nullptr) return false;
    // The instance that stored the window may have ended while another still runs;
    // a dead handle must not swallow this start.
    if (!IsWindow(hWnd)) return false;
    ShowWindow(hWnd, SW_RESTORE);
    ShowWindow(hWnd, SW_SHOW);
    SetForegroundWindow(hWnd);
    return true;
}

void MarkInstanceRunning(SharedInstanceBlock& block) { block.bRunning = 1; }

void StoreMainWindow(HWND hWnd, SharedInstanceBlock& block) { block.hMainWnd = hWnd; }

void CExecutionStateUser::Acquire() {
    if (bCounted) return;
    if (block.nExecStateUsers == 0)
        block.dwPrevExecState =
            SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    InterlockedIncrement(&block.nExecStateUsers);
    bCounted = true;
}

void CExecutionStateUser::Release() {
    if (!bCounted) return;
    bCounted = false;
    if (InterlockedDecrement(&block.nExecStateUsers) == 0)
        SetThreadExecutionState(block.dwPrevExecState);
}
