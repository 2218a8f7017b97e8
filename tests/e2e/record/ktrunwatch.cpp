// ktrunwatch B RESETS SECONDS: follows board B's frame counters, which restart at 0
// each time its graph runs, and prints how many frames each run delivered in all:
//   ready
//   run0 delivered=N dropped=M      (when the next run starts, or at the end)
// It ends after RESETS restarts, when the counters stood still for 1.5 s, or after
// SECONDS. A test reads the last line of a run to learn what the board delivered while
// it recorded, up to the last frame, which it cannot read from the program.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "board_state.h"

namespace {

void Print(int run, LONG delivered, LONG dropped) {
    std::printf("run%d delivered=%ld dropped=%ld\n", run, delivered, dropped);
    std::fflush(stdout);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fputs("usage: ktrunwatch B RESETS SECONDS\n", stderr);
        return 2;
    }
    const int board = _wtoi(argv[1]), resets = _wtoi(argv[2]);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[3])) * 1000;
    kboard::BoardRecord* b = kboard::Board(board);
    if (!b) {
        std::fputs("ktrunwatch: no board state\n", stderr);
        return 1;
    }
    timeBeginPeriod(1);
    int run = 0;
    LONG delivered = b->framesDelivered, dropped = b->framesDropped;
    ULONGLONG changed = GetTickCount64();
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        const LONG now = b->framesDelivered, lost = b->framesDropped;
        const ULONGLONG tick = GetTickCount64();
        if (now < delivered) {
            Print(run++, delivered, dropped);
            if (run >= resets) return 0;
        }
        if (now != delivered || lost != dropped) changed = tick;
        delivered = now;
        dropped = lost;
        if (tick - changed >= 1500 || tick >= end) break;
        Sleep(1);
    }
    Print(run, delivered, dropped);
    return 0;
}
