// Recording benchmark: records the board's 1080p60 uncompressed into "AVI Mux"
// for a number of seconds and prints the frames the board dropped and the file's
// write rate next to the disk's own rate for plain sequential writes, measured in
// the same run. Not run by ctest; needs the platform AVI Mux and File Writer.
//   source scripts/wine-env; wine build/stage/ktboard.exe install 1
//   wine build/stage/ktboard.exe 0 signal 19
//   wine build/win/tests/win/engine_record/record_bench.exe [seconds] [folder]
#include "src/engine/dscap.h"

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using namespace kestrel;

// The engine needs an owner to notify; the benchmark reads its figures itself after the run and
// ignores the calls.
class NullOwner : public IEngineOwner {
public:
    void OnEngineStateChanged() override {}
};

// Waits while dispatching messages, which the window and the single-threaded apartment of this
// thread depend on. The signed difference stays right when the tick count wraps: with end at 5 and
// the clock at 0xFFFFFFF0, 21 ms remain. A wait must stay below 2^31 ms, or the difference starts
// out negative and the loop ends at once.
void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
}

// Gives 0 when the file can't be queried. Both halves of the size matter, because 1080p60 at two
// bytes a pixel is about 249 MB a second and passes 4 GiB in some 17 seconds.
ULONGLONG FileBytes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return 0;
    return (static_cast<ULONGLONG>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// Sequential writes of nBytes in 4 MiB blocks, flushed; MB/s.
double DiskRate(const std::wstring& path, ULONGLONG nBytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    std::vector<BYTE> block(4 << 20, 0x5A);
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    for (ULONGLONG done = 0; done < nBytes; done += block.size()) {
        DWORD put = 0;
        if (!WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &put, nullptr)) break;
    }
    // The flush comes before the second time stamp, so data still in the system's cache counts
    // towards the measured time.
    FlushFileBuffers(h);
    QueryPerformanceCounter(&t1);
    CloseHandle(h);
    DeleteFileW(path.c_str());
    const double s = static_cast<double>(t1.QuadPart - t0.QuadPart) / f.QuadPart;
    return s > 0 ? nBytes / 1e6 / s : 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = argc > 1 ? _wtoi(argv[1]) : 60;
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring dir = argc > 2 ? argv[2] : tmp;
    const std::wstring path = dir + L"\\kestrel_record_bench.avi";
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND frame = CreateWindowExW(0, L"STATIC", L"record bench", WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, nullptr,
                                 nullptr, nullptr, nullptr);
    NullOwner owner;
    CDSCap cap;
    cap.Setup(&owner, frame, 0);
    if (!cap.OpenDevice()) {
        std::fprintf(stderr, "record_bench: the board does not open (0x%08lX)\n", cap.GetLastError());
        return 1;
    }
    cap.BuildCatalogues();
    // Set before StartRecording, which configures the multiplexer; the interval is in
    // milliseconds.
    cap.iAviInterleaveMode = 1;
    cap.iAviInterleaveMs = 100;
    // Format 19 is 1080p60 in the engine's table.
    if (FAILED(cap.StartPreview(frame, 19, 0, 1, 0, false))) {
        std::fprintf(stderr, "record_bench: no 1080p60 preview (0x%08lX)\n", cap.GetLastError());
        return 1;
    }
    Pump(1000);
    if (FAILED(cap.StartRecording(frame, path.c_str(), 19, 0, 1, 0, L"(uncompressed)", L"(uncompressed)",
                                  L"AVI Mux", false, 0))) {
        std::fprintf(stderr, "record_bench: recording does not start (0x%08lX)\n", cap.GetLastError());
        return 1;
    }
    Pump(static_cast<DWORD>(seconds) * 1000);
    double elapsed = 0;
    LONG delivered = 0, dropped = 0;
    // Read before StopPreview, which takes the recording graph apart.
    cap.GetCaptureTime(&elapsed, &delivered, &dropped);
    cap.StopPreview(true);
    cap.Shutdown();
    // The size is taken once the graph is gone and no longer writes to the file.
    const ULONGLONG bytes = FileBytes(path);
    DeleteFileW(path.c_str());
    const double rate = elapsed > 0 ? bytes / 1e6 / elapsed : 0;
    // The probe writes as much as the recording did, up to 2 GiB: a 60-second run of some 15 GB is
    // capped. An empty recording falls back to 256 MiB, so there is still a rate to print.
    const ULONGLONG probe = bytes < (2ull << 30) ? bytes : (2ull << 30);
    const double disk = DiskRate(dir + L"\\kestrel_disk_rate.bin", probe ? probe : (256ull << 20));
    std::printf("recorded %.1f s of 1080p60: %ld frames delivered, %ld dropped (target 0)\n", elapsed, delivered,
                dropped);
    // A disk rate of 0 means the probe file couldn't be made, and the share is then printed as 0
    // rather than divided by zero.
    std::printf("file %.1f MB, written at %.1f MB/s; the disk's sequential rate %.1f MB/s (%.0f%% used)\n",
                bytes / 1e6, rate, disk, disk > 0 ? 100.0 * rate / disk : 0.0);
    DestroyWindow(frame);
    CoUninitialize();
    // Exit code 0 means no dropped frames, 2 means some were dropped, and 1 was returned above
    // when the board, preview or recording didn't start.
    return dropped == 0 ? 0 : 2;
}
