// An engine on the simulated board with an owner window that drains graph events
// as the main frame does, a view to play into, and the pictures of the playback:
// the renderer's snapshot once it has settled, and the frame passing VidProc.
#pragma once

#include "src/engine/dscap.h"
#include "tests/win/playback_frames/frame_reader.h"
#include "tests/win/support/stage_tools.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#ifndef KESTREL_FRAMES_MEDIA_DIR
#error "KESTREL_FRAMES_MEDIA_DIR names the folder of the bar coded recordings"
#endif

namespace ktest {

using FrameRead = std::function<int(const Picture&)>;

inline std::wstring Media(const wchar_t* name) { return std::wstring(KESTREL_FRAMES_MEDIA_DIR) + L"\\" + name; }

inline void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    } while (GetTickCount() < end);
}

inline bool WaitFor(const std::function<bool()>& done, DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (!done()) {
        if (GetTickCount() > end) return false;
        Pump(20);
    }
    return true;
}

// A scratch file of %TEMP%, removed after each read.
inline std::wstring ScratchBmp() {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + L"kestrel_frames_" + std::to_wstring(GetCurrentProcessId()) + L".bmp";
}

struct FrameOwner : kestrel::IEngineOwner {
    void OnEngineStateChanged() override {}
    kestrel::CDSCap* cap = nullptr;
    int complete = 0, steps = 0;
};

inline FrameOwner*& CurrentOwner() {
    static FrameOwner* owner = nullptr;
    return owner;
}

inline LRESULT CALLBACK FrameOwnerProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (FrameOwner* o = CurrentOwner()) {
        if (msg == WM_USER + 150 && o->cap) o->cap->HandleGraphEvents();
        if (msg == WM_USER + 151) ++o->complete;
        if (msg == WM_USER + 153) ++o->steps;
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}

class PlayFixture : public ::testing::Test {
protected:
    static constexpr int kViewWidth = 320, kViewHeight = 240;

    FrameOwner owner;
    HWND frame = nullptr, view = nullptr;
    kestrel::CDSCap cap;

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Ktboard(L"install 1");
        WNDCLASSW wc{};
        wc.lpfnWndProc = FrameOwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KestrelFramesTestOwner";
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, wc.lpszClassName, L"frames test", WS_POPUP | WS_VISIBLE, 0, 0, kViewWidth,
                                kViewHeight, nullptr, nullptr, wc.hInstance, nullptr);
        // Clipping its children: the classic renderer's window is one, and a view
        // that paints over it hides a paused picture until the next frame.
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, kViewWidth, kViewHeight, frame,
                               nullptr, nullptr, nullptr);
        owner.cap = &cap;
        CurrentOwner() = &owner;
        cap.Setup(&owner, frame, 0);
        ASSERT_TRUE(cap.OpenDevice()) << std::hex << cap.GetLastError();
    }
    void TearDown() override {
        cap.Shutdown();
        CurrentOwner() = nullptr;
        DestroyWindow(frame);
        DeleteFileW(ScratchBmp().c_str());
        CoUninitialize();
    }

    long Position() {
        long p = -1;
        EXPECT_TRUE(cap.GetPlayPosition(&p));
        return p;
    }
    double ExactPosition() {
        LONGLONG t = 0;
        if (!cap.pPlaySeeking || FAILED(cap.pPlaySeeking->GetCurrentPosition(&t))) return -1;
        return static_cast<double>(t) / 1e7;
    }

    // The renderer's snapshot as a picture (its bit count in *bits), the file removed.
    Picture RendererSnapshot(int* bits = nullptr) {
        const std::wstring path = ScratchBmp();
        DeleteFileW(path.c_str());
        if (!cap.SnapshotFromRenderer(path.c_str())) return {};
        Picture p = PictureFromBmpFile(path, bits);
        DeleteFileW(path.c_str());
        return p;
    }

    // The frame number a paused graph shows once the seek has settled: the graph
    // has finished its transition and two snapshots 100 ms apart agree.
    int SettledSnapshot(const FrameRead& read, int* bits = nullptr) {
        OAFilterState fs;
        if (cap.pPlayControl) cap.pPlayControl->GetState(3000, &fs);
        int last = -2;
        const DWORD end = GetTickCount() + 3000;
        do {
            Pump(100);
            const int now = read(RendererSnapshot(bits));
            if (now >= 0 && now == last) return now;
            last = now;
        } while (GetTickCount() < end);
        return last;
    }

    // The frame a running renderer shows now, and the position just before.
    int RunningFrame(const FrameRead& read, double* at) {
        *at = ExactPosition();
        return read(RendererSnapshot());
    }

    // True when the picture passes VidProc (its input is connected): only then can
    // the device snapshot take a frame from a playing file.
    bool VidProcInPath() {
        kestrel::ComPtr<IPin> in = cap.pVidProcFilter ? cap.GetPin(cap.pVidProcFilter.Get(), kestrel::kPinInput, 0) : nullptr;
        kestrel::ComPtr<IPin> peer;
        return in && SUCCEEDED(in->ConnectedTo(&peer)) && peer;
    }

    // The frame passing VidProc now (its snapshot), and the position just before;
    // -1 when no file was written.
    int DeviceFrame(const FrameRead& read, double* at) {
        const std::wstring path = ScratchBmp();
        DeleteFileW(path.c_str());
        *at = ExactPosition();
        if (!cap.SnapshotFromDevice(path.c_str())) return -1;
        int bits = 0;
        const Picture p = PictureFromBmpFile(path, &bits);
        DeleteFileW(path.c_str());
        EXPECT_EQ(bits, 24);
        return read(p);
    }
};

} // namespace ktest
