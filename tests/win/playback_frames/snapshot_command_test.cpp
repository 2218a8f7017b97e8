// The snapshot command during playback, through the main frame's handlers: paused
// or in slow motion it saves the renderer's picture (the frame on screen, in the
// renderer's bit depth), while the file runs the 24-bit frame from VidProc. The
// frame's window is a plain window the frame object subclasses, as in the frame's
// playback suite.
#include "src/ui/main_frame.h"
#include "tests/win/engine_record/record_test_files.h"
#include "tests/win/playback_frames/frame_reader.h"
#include "tests/win/playback_frames/play_fixture.h"
#include "tests/win/support/stage_tools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace kestrel;
using ktest::Pump;

constexpr int kRate = 10;  // bars_long.avi

// Paused from running, the picture is the last frame shown: the frame of the
// position, or one shortly before it (the graph's position may lead the picture by
// its start latency, about 0.2 s under Wine).
void ExpectFrameOfPausedRun(int frame, double position) {
    EXPECT_LE(frame, position * kRate + 1) << "at " << position << " s";
    EXPECT_GE(frame, position * kRate - (0.3 * kRate + 2)) << "at " << position << " s";
}

class SnapshotCommand : public ::testing::Test {
protected:
    CMainFrame frame;
    HWND hwnd = nullptr, view = nullptr;
    std::unique_ptr<ktest::ScratchDir> snaps;

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ktest::Ktboard(L"install 1");
        snaps = std::make_unique<ktest::ScratchDir>(L"kestrel_snap_command");
        hwnd = CreateWindowExW(0, L"STATIC", L"snapshot command", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                               nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 320, 240, hwnd, nullptr, nullptr,
                               nullptr);
#undef SubclassWindow
        ASSERT_TRUE(frame.SubclassWindow(hwnd));
        frame.bStarted = TRUE;
        frame.Settings().strSnapPath = snaps->path + L"\\";
        frame.engine.Setup(&frame, hwnd, 0);
        ASSERT_TRUE(frame.engine.OpenDevice());
        // The classic renderer: it gives its picture only while paused, exactly when
        // the command asks for it.
        ASSERT_TRUE(frame.engine.StartPlayback(view, ktest::Media(L"bars_long.avi").c_str(), 0, 1));
        frame.engine.FitVideo(320, 240);
        long d = 0;
        ASSERT_TRUE(frame.engine.GetPlayDuration(&d));
        frame.nPlayDuration = d;
    }
    void TearDown() override {
        frame.KillTimer(kTimerFrameStep);
        frame.engine.Shutdown();
        frame.Detach();
        DestroyWindow(hwnd);
        snaps.reset();
        CoUninitialize();
    }
    double ExactPosition() {
        LONGLONG t = 0;
        if (!frame.engine.pPlaySeeking || FAILED(frame.engine.pPlaySeeking->GetCurrentPosition(&t))) return -1;
        return static_cast<double>(t) / 1e7;
    }
    void SettleGraph() {
        OAFilterState fs;
        frame.engine.pPlayControl->GetState(3000, &fs);
        Pump(300);
    }
    // The device snapshot takes VidProc's frame; an AVI file's picture may go to
    // the renderer without passing VidProc, and then no file is written.
    void ExpectRunningSnapshot() {
        int bits = 0;
        const double at = ExactPosition();
        const int n = Snapshot(&bits);
        CDSCap& e = frame.engine;
        ComPtr<IPin> in = e.pVidProcFilter ? e.GetPin(e.pVidProcFilter.Get(), kPinInput, 0) : nullptr;
        ComPtr<IPin> peer;
        if (!in || FAILED(in->ConnectedTo(&peer)) || !peer) {
            EXPECT_EQ(n, -2) << "a file without VidProc's frame";
            return;
        }
        EXPECT_LE(n, at * kRate + 3);
        EXPECT_GE(n, at * kRate - (0.3 * kRate + 3));
        EXPECT_EQ(bits, 24);
    }
    // The snapshot command's file (the only one in the folder): its frame number
    // and bit count; the file is removed so that the next one is seen alone.
    int Snapshot(int* bits) {
        *bits = 0;
        frame.OnSnapshot();
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((snaps->path + L"\\KT_Snap_*.bmp").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return -2;  // no file written
        FindClose(h);
        const std::wstring path = snaps->path + L"\\" + fd.cFileName;
        const int n = ktest::ReadBarCode(ktest::PictureFromBmpFile(path, bits));
        DeleteFileW(path.c_str());
        return n;
    }
};

TEST_F(SnapshotCommand, PausedAndSlowMotionSaveTheRendererPicture) {
    int bits = 0;
    ASSERT_TRUE(frame.engine.SeekTo(12));
    Pump(400);
    // Paused: the renderer's picture, the frame at the position.
    frame.OnPause();
    ASSERT_EQ(frame.iPlayPhase, 2);
    SettleGraph();
    const double paused = ExactPosition();
    const int shown = Snapshot(&bits);
    const int rendererBits = bits;
    ExpectFrameOfPausedRun(shown, paused);
    EXPECT_NE(bits, 24) << "the classic renderer's own depth, not VidProc's converted frame";
    EXPECT_EQ(ktest::ReadBarCode(ktest::GrabClient(view)), shown);

    // Running: VidProc's frame, converted to 24 bits.
    frame.OnPause();
    ASSERT_EQ(frame.iPlayPhase, 0);
    Pump(600);
    ExpectRunningSnapshot();

    // Slow motion: the renderer's picture again. Where the graph steps frames the
    // picture moves on by steps; where it cannot, slow motion holds the picture.
    frame.OnFrameStep();
    ASSERT_TRUE(frame.bSlowMotion);
    SettleGraph();
    const double slowAt = ExactPosition();
    const int slow = Snapshot(&bits);
    ExpectFrameOfPausedRun(slow, slowAt);
    EXPECT_EQ(bits, rendererBits);
    Pump(1200);
    const int later = Snapshot(&bits);
    if (frame.engine.CanFrameStep()) {
        EXPECT_GT(later, slow);
        EXPECT_LE(later, slow + 8);
    } else {
        EXPECT_EQ(later, slow);
        std::printf("the graph cannot step frames here: slow motion holds the paused picture\n");
    }
    // The slider's seek in slow motion shows the frame at the new position.
    ASSERT_TRUE(frame.engine.SeekTo(40));
    SettleGraph();
    EXPECT_NEAR(Snapshot(&bits), 400, 1);
    EXPECT_EQ(bits, rendererBits);

    // Play leaves slow motion: VidProc's frames again.
    frame.OnOpenPlay();
    ASSERT_FALSE(frame.bSlowMotion);
    Pump(600);
    ExpectRunningSnapshot();
}

} // namespace
