// Run after `ktboard install 1`:  wine bench_engine.exe [seconds]
// Prints the time of OpenDevice, StartPreview per renderer kind and StopPreview,
// then delivered and dropped frames over a 1080p60 preview with the EVR and VMR9.
#include "src/engine/dscap.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "interfaces/board.h"

namespace {

using namespace kestrel;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Waits while still dispatching messages. This thread is a single-threaded apartment that owns the
// windows, so a plain Sleep would hold up window messages and COM calls into it. The short sleep
// keeps the loop from spinning.
void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
}

void Counters(CDSCap& cap, LONG* delivered, LONG* dropped) {
    *delivered = *dropped = 0;
    // Both outputs were zeroed first, so a property the call does not write reads as 0.
    cap.GetBoardProperty(kestrel_board::kPropFramesDelivered, delivered, sizeof(LONG));
    cap.GetBoardProperty(kestrel_board::kPropFramesDropped, dropped, sizeof(LONG));
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND frame = CreateWindowExW(0, L"STATIC", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 600,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 960, 540, frame, nullptr,
                                nullptr, nullptr);
    int rc = 0;
    {
        // The enclosing block destroys cap before the windows and COM are torn down below.
        CDSCap cap;
        cap.Setup(nullptr, frame, 0);
        auto t0 = Clock::now();
        if (!cap.OpenDevice()) {
            std::printf("OpenDevice failed: 0x%08lx (is a board installed?)\n", cap.GetLastError());
            return 1;
        }
        std::printf("OpenDevice                 %8.1f ms\n", Ms(t0));
        // Times each renderer kind once. A kind that fails is only reported and leaves the exit
        // code alone, unlike in the longer runs below.
        for (int kind = 0; kind <= 4; ++kind) {
            t0 = Clock::now();
            const HRESULT hr = cap.StartPreview(view, 19, 0, 1, kind, false);
            // Taken before t0 is restarted for StopPreview.
            const double build = Ms(t0);
            t0 = Clock::now();
            cap.StopPreview(true);
            std::printf("StartPreview kind %d        %8.1f ms  %s   StopPreview %6.1f ms\n", kind, build,
                        SUCCEEDED(hr) ? "ok    " : "FAILED", Ms(t0));
        }
        // A kind that does not build sets exit code 1, and the next one is still tried.
        for (int kind : {4, 3}) {
            if (FAILED(cap.StartPreview(view, 19, 0, 1, kind, false))) {
                std::printf("1080p60 preview kind %d: build failed 0x%08lx\n", kind, cap.GetLastError());
                rc = 1;
                continue;
            }
            // Half a second of running first, so start-up is not part of the measured interval.
            Pump(500);
            LONG d0, x0, d1, x1;
            Counters(cap, &d0, &x0);
            Pump(static_cast<DWORD>(seconds) * 1000);
            Counters(cap, &d1, &x1);
            // Differences between the two readings cover just the interval: 1800 frames delivered
            // in 30 s print as 60.00 fps.
            std::printf("1080p60 preview kind %d, %d s: %ld delivered, %ld dropped (%.2f fps)\n", kind, seconds,
                        d1 - d0, x1 - x0, (d1 - d0) / double(seconds));
            cap.StopPreview(true);
        }
        cap.Shutdown();
    }
    DestroyWindow(frame);
    CoUninitialize();
    return rc;
}
