// State shared by every running process of this executable, and what start-up
// and exit do with it: the second-instance test and the execution-state request.
#pragma once

#include <windows.h>

// Lives in a data section shared between all processes of the executable file:
// zero when the first process maps it, gone when the last one ends. No lock guards
// it; every access is a single read or write.
struct SharedInstanceBlock {
    HWND hMainWnd;           // main window of the instance that stored it last
    LONG bRunning;           // set once an instance has its frame and options; never cleared
    LONG nExecStateUsers;    // instances that counted themselves in at start-up
    DWORD dwPrevExecState;   // thread execution state in force before the first request
};

// The block of this executable.
SharedInstanceBlock& GetSharedInstanceBlock();

// The second-instance test: with an instance already running, exactly one board and
// a known main window that still exists, that window is restored, shown and brought
// to the front, and true says this process should end without a window of its own.
bool ActivateRunningInstance(int nBoardCount, SharedInstanceBlock& block = GetSharedInstanceBlock());

// Once the frame exists and the command line was accepted.
void MarkInstanceRunning(SharedInstanceBlock& block = GetSharedInstanceBlock());
// Once the frame window is shown.
void StoreMainWindow(HWND hWnd, SharedInstanceBlock& block = GetSharedInstanceBlock());

// Keeps the system and the display awake while any instance runs. The first
// instance makes the request and remembers the state before it; the last one to
// leave restores that state. Only an instance that counted itself in counts itself
// out, so an instance that ends before start-up completes leaves the count alone.
class CExecutionStateUser {
public:
    explicit CExecutionStateUser(SharedInstanceBlock& block = GetSharedInstanceBlock())
        : block(block) {}
    CExecutionStateUser(const CExecutionStateUser&) = delete;
    CExecutionStateUser& operator=(const CExecutionStateUser&) = delete;
    ~CExecutionStateUser() { Release(); }

    // Start-up: counts this instance in (once); the first one makes the request.
    void Acquire();
    // Exit: counts this instance out; the last one restores the earlier state.
    void Release();
    bool IsCounted() const { return bCounted; }

private:
    SharedInstanceBlock& block;
    bool bCounted = false;
};
