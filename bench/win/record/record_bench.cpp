// Recording benchmark: records the board's input through the engine's own
// recording path (StartRecording with the filter names the program picks for a
// recording format) for a number of seconds and prints one line of key=value
// figures: the board's counters, the file's size and write rate, and the CPU the
// process used while recording (all threads, and the busiest one). The file is
// left behind for run.sh, which counts its frames with ffprobe.
//   record_bench.exe FORMAT KIND SECONDS FOLDER [noaudio]
//     FORMAT: board format index (the board must be set to it: ktboard 0 signal F)
//     KIND:   avi | mjpeg | mpeg2 | mp4
//   record_bench.exe disk FOLDER MB   - the folder's own sequential write rate
#include "src/engine/dscap.h"
#include "src/engine/format_table.h"
#include "src/engine/record_rules.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kestrel;

struct RecordKind {
    const wchar_t* strName;
    int iCodecType;  // the program's DefCodecType
    const wchar_t* strExt;
};

// Uncompressed and MJPEG go to "AVI Mux" with the audio uncompressed, as the
// program's default settings have it.
constexpr RecordKind kKinds[] = {
    {L"avi", 0, L".avi"},
    {L"mjpeg", 3, L".avi"},
    {L"mpeg2", 1, L".mpg"},
    {L"mp4", 2, L".mp4"},
};

const RecordKind* FindKind(const wchar_t* name) {
    for (const RecordKind& k : kKinds)
        if (std::wcscmp(k.strName, name) == 0) return &k;
    return nullptr;
}

class NullOwner : public IEngineOwner {
public:
    void OnEngineStateChanged() override {}
};

void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
}

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

double Seconds(const FILETIME& a, const FILETIME& b) {
    const ULONGLONG x = (static_cast<ULONGLONG>(a.dwHighDateTime) << 32) | a.dwLowDateTime;
    const ULONGLONG y = (static_cast<ULONGLONG>(b.dwHighDateTime) << 32) | b.dwLowDateTime;
    return static_cast<double>(x + y) / 1e7;
}

// User plus kernel seconds of the whole process.
double ProcessCpu() {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    return Seconds(kernel, user);
}

// User plus kernel seconds of every thread of the process, by thread id.
std::map<DWORD, double> ThreadCpu() {
    std::map<DWORD, double> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    THREADENTRY32 te{};
    te.dwSize = sizeof(te);
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != GetCurrentProcessId()) continue;
        HANDLE h = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, te.th32ThreadID);
        if (!h) continue;
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(h, &created, &exited, &kernel, &user)) out[te.th32ThreadID] = Seconds(kernel, user);
        CloseHandle(h);
    }
    CloseHandle(snap);
    return out;
}

// The largest CPU share one thread had between the two samples.
double BusiestThread(const std::map<DWORD, double>& before, const std::map<DWORD, double>& after) {
    double best = 0;
    for (const auto& [id, cpu] : after) {
        auto it = before.find(id);
        const double used = cpu - (it == before.end() ? 0.0 : it->second);
        if (used > best) best = used;
    }
    return best;
}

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
    const double t0 = Now();
    for (ULONGLONG done = 0; done < nBytes; done += block.size()) {
        DWORD put = 0;
        if (!WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &put, nullptr)) break;
    }
    FlushFileBuffers(h);
    const double s = Now() - t0;
    CloseHandle(h);
    DeleteFileW(path.c_str());
    return s > 0 ? static_cast<double>(nBytes) / 1e6 / s : 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: record_bench FORMAT avi|mjpeg|mpeg2|mp4 SECONDS FOLDER [noaudio]\n"
                 "       record_bench disk FOLDER MB\n");
    return 2;
}

int Record(int iFormat, const RecordKind& kind, int seconds, const std::wstring& dir, bool bAudio) {
    const InputFormat& f = GetInputFormat(iFormat);
    const std::wstring path = dir + L"\\kestrel_record_bench_" + std::to_wstring(iFormat) + L"_" + kind.strName +
                              kind.strExt;
    // No encoder of that name: the stream goes in uncompressed.
    const RecFormatNames names = RecFormatFor(kind.iCodecType, L"(uncompressed)", L"(uncompressed)", L"AVI Mux");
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
    cap.iAviInterleaveMode = 1;
    cap.iAviInterleaveMs = 100;
    cap.iMjpegQuality = 75;
    cap.bMjpegInterlaced = MjpegInterlacedFor(iFormat);
    const int audio = bAudio ? 1 : 0;
    if (FAILED(cap.StartPreview(frame, iFormat, 0, audio, 0, false))) {
        std::fprintf(stderr, "record_bench: no %ls preview (0x%08lX)\n", f.strName, cap.GetLastError());
        return 1;
    }
    Pump(1000);
    const double wall0 = Now();
    const double cpu0 = ProcessCpu();
    const auto threads0 = ThreadCpu();
    if (FAILED(cap.StartRecording(frame, path.c_str(), iFormat, 0, audio, 0, names.strAudioEncoder,
                                  names.strVideoEncoder, names.strMuxer, false, 0))) {
        std::fprintf(stderr, "record_bench: recording does not start (0x%08lX)\n", cap.GetLastError());
        return 1;
    }
    Pump(static_cast<DWORD>(seconds) * 1000);
    double elapsed = 0;
    LONG delivered = 0, dropped = 0;
    cap.GetCaptureTime(&elapsed, &delivered, &dropped);
    const double wall1 = Now();
    const double cpu1 = ProcessCpu();
    const auto threads1 = ThreadCpu();
    // Stopping finishes the file; its time is part of the recording's cost.
    cap.StopPreview(true);
    const double stopSeconds = Now() - wall1;
    cap.Shutdown();
    const double wall = wall1 - wall0;
    const ULONGLONG bytes = FileBytes(path);
    std::printf("format=%ls kind=%ls seconds=%.2f delivered=%ld dropped=%ld bytes=%llu write_mbs=%.1f "
                "cpu_cores=%.2f busiest_thread=%.2f threads=%zu stop_s=%.2f file=%ls\n",
                f.strName, kind.strName, elapsed, delivered, dropped, bytes,
                elapsed > 0 ? static_cast<double>(bytes) / 1e6 / elapsed : 0.0, (cpu1 - cpu0) / wall,
                BusiestThread(threads0, threads1) / wall, threads1.size(), stopSeconds, path.c_str());
    DestroyWindow(frame);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"disk") == 0) {
        const ULONGLONG mb = static_cast<ULONGLONG>(_wtoi(argv[3]));
        std::printf("disk_mbs=%.1f\n", DiskRate(std::wstring(argv[2]) + L"\\kestrel_disk_rate.bin", mb << 20));
        return 0;
    }
    if (argc < 5) return Usage();
    const int iFormat = _wtoi(argv[1]);
    const RecordKind* kind = FindKind(argv[2]);
    const int seconds = _wtoi(argv[3]);
    if (iFormat < 1 || iFormat > kFormatCount || !kind || seconds <= 0) return Usage();
    const bool bAudio = !(argc > 5 && std::wcscmp(argv[5], L"noaudio") == 0);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int rc = Record(iFormat, *kind, seconds, argv[4], bAudio);
    CoUninitialize();
    return rc;
}
