// Taking the preview branch down frees its filters: a rebuild per signal change must not
// leave the previous branch (and the renderer's thread) behind.
#include "src/engine/dscap.h"
#include "tests/win/support/stage_tools.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

using namespace kestrel;

class NullOwner : public IEngineOwner {
public:
    void OnEngineStateChanged() override {}
};

int ThreadCount() {
    int n = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 te{};
    te.dwSize = sizeof(te);
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(5);
    }
}

class Teardown : public ::testing::Test {
protected:
    NullOwner owner;
    HWND frame = nullptr, view = nullptr;
    CDSCap cap;

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ktest::Ktboard(L"install 1");
        frame = CreateWindowExW(0, L"STATIC", L"teardown test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 680,
                                420, nullptr, nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, frame, nullptr,
                               nullptr, nullptr);
        cap.Setup(&owner, frame, 0);
        ASSERT_TRUE(cap.OpenDevice()) << std::hex << cap.GetLastError();
    }
    void TearDown() override {
        cap.Shutdown();
        DestroyWindow(frame);
        CoUninitialize();
    }
};

// Every filter of the branch is released by the graph, the pins and the engine: the
// test's own reference is the last one.
TEST_F(Teardown, StoppedBranchLeavesNoReferenceBehind) {
    struct Case { int audio, video; };
    for (const Case c : {Case{0, 0}, Case{0, 2}, Case{1, 2}}) {
        SCOPED_TRACE(testing::Message() << "audio " << c.audio << " video " << c.video);
        ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, c.audio, c.video, true)) << std::hex
                                                                                        << cap.GetLastError();
        std::vector<IBaseFilter*> branch;
        for (IBaseFilter* f : {cap.pVidTee.Get(), cap.pVidProcFilter.Get(), cap.pAudTee.Get(),
                               cap.pVidRndrFilter.Get(), cap.pAudRndrFilter.Get()})
            if (f) {
                f->AddRef();
                branch.push_back(f);
            }
        cap.StopPreview(true);
        for (IBaseFilter* f : branch) EXPECT_EQ(f->Release(), 0u);
    }
}

// Run and taken down again and again with the VMR7: its thread goes with it.
TEST_F(Teardown, RebuildsDoNotAccumulateThreads) {
    ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, 0, 2, false)) << std::hex << cap.GetLastError();
    Pump(200);
    ASSERT_TRUE(cap.StartNoSignal()) << std::hex << cap.GetLastError();
    Pump(200);
    const int before = ThreadCount();
    for (int i = 0; i < 4; ++i) {
        ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, 0, 2, false)) << std::hex << cap.GetLastError();
        Pump(200);
        ASSERT_TRUE(cap.StartNoSignal()) << std::hex << cap.GetLastError();
        Pump(200);
    }
    Pump(300);
    EXPECT_LE(ThreadCount(), before + 1);
}

} // namespace
