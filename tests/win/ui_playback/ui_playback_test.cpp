// The main frame's playback rules, and its playback handlers (frame-step loop,
// pause and resume in and out of slow motion, jumps, end of file, stop) driving a
// real playback graph. The frame's window here is a plain window the frame object
// subclasses: its message map answers, without the frame's creation sequence.
#include "src/ui/main_frame.h"
#include "src/ui/playback_rules.h"
#include "tests/win/support/stage_tools.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrel;

TEST(PlaybackRules, OpenFilterFollowsTheRecordingFormat) {
    EXPECT_EQ(BuildOpenFilter(L"Recorded files"),
              L"Recorded files (*.mpg;*.mpeg)|*.mpg;*.mpeg|Recorded files (*.mp4)|*.mp4|"
              L"Recorded files (*.avi)|*.avi||");
    const struct {
        int type;
        DWORD index;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {0, 3}, {7, 3}, {-1, 3}};
    for (const auto& c : cases) EXPECT_EQ(OpenFilterIndex(c.type), c.index) << c.type;
}

TEST(PlaybackRules, FormatFromThePlayedWidth) {
    const struct {
        long width;
        int format;
    } cases[] = {{720, 2}, {1280, 9}, {1440, 19}, {1920, 19}, {704, 99}, {0, 99}, {160, 99}};
    for (const auto& c : cases) EXPECT_EQ(FormatForPlayWidth(c.width), c.format) << c.width;
}

TEST(PlaybackRules, PositionTextAndStepSpeeds) {
    EXPECT_EQ(FormatPlayTime(0, 0), L"00:00:00 / 00:00:00");
    EXPECT_EQ(FormatPlayTime(125, 3600), L"00:02:05 / 01:00:00");
    EXPECT_EQ(FormatPlayTime(3661, 7322), L"01:01:01 / 02:02:02");
    EXPECT_EQ(SlowStepPeriod(0), 200u);
    EXPECT_EQ(SlowStepPeriod(1), 1000u);
    EXPECT_EQ(SlowStepPeriod(2), 2000u);
    EXPECT_DOUBLE_EQ(SlowStepRate(0), 5.0);
    EXPECT_DOUBLE_EQ(SlowStepRate(1), 1.0);
    EXPECT_DOUBLE_EQ(SlowStepRate(2), 0.5);
}

std::wstring Media(const wchar_t* name) { return std::wstring(KESTREL_PLAY_MEDIA_DIR) + L"\\" + name; }

class FrameHandlers : public ::testing::Test {
protected:
    CMainFrame frame;
    HWND hwnd = nullptr, view = nullptr;

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ktest::Ktboard(L"install 1");
        hwnd = CreateWindowExW(0, L"STATIC", L"frame handlers", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 240, hwnd, nullptr, nullptr,
                               nullptr);
#undef SubclassWindow
        ASSERT_TRUE(frame.SubclassWindow(hwnd));
        frame.bStarted = TRUE;
        frame.engine.Setup(&frame, hwnd, 0);
        ASSERT_TRUE(frame.engine.OpenDevice());
        // Without sound: Wine's own audio renderers hang once the graph is seeked.
        ASSERT_TRUE(frame.engine.StartPlayback(view, Media(L"minute.avi").c_str(), 0, 2));
        long d = 0;
        ASSERT_TRUE(frame.engine.GetPlayDuration(&d));
        frame.nPlayDuration = d;
    }
    void TearDown() override {
        frame.KillTimer(kTimerFrameStep);
        frame.engine.Shutdown();
        frame.Detach();
        DestroyWindow(hwnd);
        CoUninitialize();
    }
    // Dispatches for ms; returns the time from the start to the first WM_TIMER 500
    // (which the frame handles by stepping), or -1.
    long PumpForStep(DWORD ms) {
        const DWORD start = GetTickCount();
        long seen = -1;
        while (GetTickCount() - start < ms) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == kTimerFrameStep && seen < 0)
                    seen = static_cast<long>(GetTickCount() - start);
                DispatchMessageW(&msg);
            }
            Sleep(5);
        }
        return seen;
    }
    OAFilterState GraphState() {
        OAFilterState fs = State_Running;
        frame.engine.pPlayControl->GetState(2000, &fs);
        return fs;
    }
    long Position() {
        long p = -1;
        frame.engine.GetPlayPosition(&p);
        return p;
    }
    // The graph's step-completed event, as the engine passes it on.
    void StepCompleted() { frame.SendMessage(WM_USER + 153, 0, 0); }
};

TEST_F(FrameHandlers, SlowMotionStepsAtThreeSpeeds) {
    frame.OnFrameStep();
    EXPECT_TRUE(frame.bSlowMotion);
    EXPECT_EQ(frame.iSlowSpeed, 0);
    EXPECT_EQ(GraphState(), State_Paused);
    const struct {
        int speed;
        long lo, hi;  // ms from the completed step to the next one
    } speeds[] = {{0, 150, 700}, {1, 900, 1600}, {2, 1900, 2700}, {0, 150, 700}};
    bool first = true;
    for (const auto& s : speeds) {
        SCOPED_TRACE(testing::Message() << "speed " << s.speed);
        if (!first) frame.OnFrameStep();  // the next speed
        first = false;
        EXPECT_EQ(frame.iSlowSpeed, s.speed);
        StepCompleted();
        const long at = PumpForStep(static_cast<DWORD>(s.hi + 300));
        EXPECT_GE(at, s.lo);
        EXPECT_LE(at, s.hi);
    }
    // The timer fires once per completed step.
    EXPECT_EQ(PumpForStep(500), -1);
    // Play leaves slow motion and runs on.
    frame.OnOpenPlay();
    EXPECT_FALSE(frame.bSlowMotion);
    EXPECT_EQ(frame.iPlayPhase, 0);
    EXPECT_EQ(GraphState(), State_Running);
    StepCompleted();
    EXPECT_EQ(PumpForStep(400), -1);
}

TEST_F(FrameHandlers, PauseAndResumeInAndOutOfSlowMotion) {
    // Normal speed: pause, resume by pause or by play.
    frame.OnPause();
    EXPECT_EQ(frame.iPlayPhase, 2);
    EXPECT_EQ(GraphState(), State_Paused);
    frame.OnPause();
    EXPECT_EQ(frame.iPlayPhase, 0);
    EXPECT_EQ(GraphState(), State_Running);
    frame.OnPause();
    frame.OnOpenPlay();
    EXPECT_EQ(frame.iPlayPhase, 0);
    EXPECT_EQ(GraphState(), State_Running);
    // Slow motion: a pause holds the stepping; the next pause steps on.
    frame.OnFrameStep();
    StepCompleted();
    frame.OnPause();
    EXPECT_EQ(frame.iPlayPhase, 2);
    EXPECT_TRUE(frame.bSlowMotion);
    EXPECT_EQ(PumpForStep(500), -1);
    StepCompleted();  // a step finishing while paused starts nothing
    EXPECT_EQ(PumpForStep(500), -1);
    frame.OnPause();
    EXPECT_EQ(frame.iPlayPhase, 0);
    StepCompleted();
    EXPECT_GE(PumpForStep(800), 150);
}

TEST_F(FrameHandlers, JumpsEndOfFileAndStop) {
    frame.OnPause();
    // The jump's limit is the frame's duration (the file's end is not touched here).
    frame.nPlayDuration = 40;
    ASSERT_TRUE(frame.engine.SeekTo(20));
    frame.OnJumpForward();
    EXPECT_EQ(Position(), 40);
    frame.nPlayDuration = 60;
    ASSERT_TRUE(frame.engine.SeekTo(20));
    frame.OnJumpBack();
    EXPECT_EQ(Position(), 0);
    ASSERT_TRUE(frame.engine.SeekTo(5));
    frame.OnJumpForward();
    EXPECT_EQ(Position(), 35);
    // The end of the file rewinds and stops; play starts again from the start.
    frame.SendMessage(WM_USER + 151, 0, 0);
    EXPECT_EQ(frame.iPlayPhase, 1);
    EXPECT_EQ(GraphState(), State_Stopped);
    EXPECT_EQ(Position(), 0);
    frame.OnOpenPlay();
    EXPECT_EQ(frame.iPlayPhase, 0);
    EXPECT_EQ(GraphState(), State_Running);
    // Stop in slow motion: back to the open device, nothing left stepping.
    frame.OnFrameStep();
    StepCompleted();
    frame.OnStop();
    EXPECT_EQ(frame.engine.GetState(), kStateOpen);
    EXPECT_FALSE(frame.bSlowMotion);
    EXPECT_FALSE(frame.engine.pPlayGraph);
    EXPECT_EQ(PumpForStep(500), -1);
}

} // namespace
