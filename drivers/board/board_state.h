// The simulated boards' hardware state, in a file-backed mapping shared by every process of
// the machine (the control tool, the program, the tests) and kept between runs.
#pragma once

#include <windows.h>

namespace kboard {

enum SignalMode : LONG { kSignalOff = 0, kSignalLocked = 1, kSignalUnstable = 2 };

// Fields are written with Interlocked operations or single aligned stores; readers may see
// a command half-applied for an instant, as they would with real hardware.
struct BoardRecord {
  volatile LONG installed;
  volatile LONG present;
  volatile LONG signalMode;       // SignalMode
  volatile LONG code;             // board code while locked
  volatile LONG audioCode;        // property 21
  volatile LONG trigger;          // property 28
  volatile LONG width;            // capture format in effect
  volatile LONG height;
  volatile LONG avgTimePerFrame;  // 100 ns
  volatile LONG framesDelivered;  // since the graph last ran
  volatile LONG framesDropped;
  volatile LONG grabs;            // VidProc grabs filled
  volatile LONG openMarker;       // property 8
  volatile LONG audioWidth;       // property 20
  volatile LONG handshake;        // property 22
  volatile LONG reserved[17];
};

struct SharedBoards {
  volatile LONG magic;
  volatile LONG version;
  volatile LONG installedCount;
  volatile LONG reserved;
  BoardRecord boards[4];
};

// The mapped state of this machine, mapped once per process; null when the file cannot be
// created or mapped.
SharedBoards* Boards();
// Board record or null (index out of range or no mapping).
BoardRecord* Board(int index);

// Starting state of an installed board: present, 1080i59.94, 48 kHz, trigger 0, counters 0.
void ResetBoard(BoardRecord& b);

// The code the decoder reports now; 0 when there is no signal. An unstable signal cycles
// through the known codes every 300 ms.
LONG CurrentCode(const BoardRecord& b);

// Sample rate of an audio rate code (48 kHz for codes the board does not know).
DWORD AudioRateOf(LONG code);

}  // namespace kboard
