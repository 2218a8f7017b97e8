// The polling worker on a real thread, sending to a real window.
#include "src/engine/poll_event_mgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using namespace kestrel;

// Scripted board readings; the last one repeats.
class ScriptedSource : public IPollSource {
public:
    // The worker thread reads these three while the test changes or checks them, so they are
    // atomic; formats and audio are plain and must be set before Start.
    std::atomic<int> state{2};
    std::atomic<bool> suspended{false};
    std::atomic<int> formatReads{0};
    std::vector<int> formats{11};
    int audio = 3;

    int GetState() override { return state; }
    int ReadInputFormat() override {
        // The post-increment yields the read number, which is clamped to the last entry: with
        // formats {11}, reads 0 and 5 both use index 0 and give 11. formats must not be empty, as
        // size() - 1 would wrap around.
        const int i = formatReads++;
        return formats[std::min<size_t>(static_cast<size_t>(i), formats.size() - 1)];
    }
    int ReadAudioRate() override { return audio; }
    bool IsPollSuspended() override { return suspended; }
};

// A window procedure gets no fixture pointer, so it reaches the running test's log through this
// global; while it is null, messages go unrecorded.
std::vector<std::string>* g_log = nullptr;

LRESULT CALLBACK TargetProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_log && msg == WM_KT_FORMAT)
        g_log->push_back("F" + std::to_string(wp) + "/" + std::to_string(lp));
    else if (g_log && msg == WM_KT_NOSIGNAL)
        g_log->push_back("S" + std::to_string(wp));
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class PollWorker : public ::testing::Test {
protected:
    HWND target = nullptr;
    std::vector<std::string> log;

    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = TargetProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KtPollTarget";
        // The class is never unregistered, so registering it again for a later test in the same
        // process fails; CreateWindowExW then still finds the first registration.
        RegisterClassW(&wc);
        target = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
        ASSERT_TRUE(target);
        g_log = &log;
    }
    void TearDown() override {
        g_log = nullptr;
        DestroyWindow(target);
    }
    // Pumps this thread's messages (the worker's sends arrive here) until the
    // predicate holds or the time is up.
    template <typename Pred>
    bool PumpUntil(Pred pred, DWORD ms) {
        const DWORD end = GetTickCount() + ms;
        while (!pred()) {
            if (GetTickCount() > end) return false;
            // The 5 ms limit rechecks predicates that change without a message, such as
            // formatReads. Messages sent from the worker are delivered inside PeekMessageW, which
            // runs TargetProc itself rather than returning them.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        return true;
    }
};

TEST_F(PollWorker, StableSignalIsReportedAfterTwelveCycles) {
    ScriptedSource source;
    auto* mgr = new CPollEventMgr(&source, target);
    mgr->iPeriodMs = 5;
    ASSERT_TRUE(mgr->Start());
    mgr->PostEvent(new CMsgEvent(kPollEventId, 0));
    ASSERT_TRUE(PumpUntil([&] { return log.size() >= 10; }, 5000));
    delete mgr;  // stops the worker while this thread keeps dispatching
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "S0");           // cycle 4: taken, not yet stable
    EXPECT_EQ(log[1], "F11/3");        // cycle 12
    EXPECT_EQ(log.back(), "F11/3");    // then every cycle
}

TEST_F(PollWorker, BusyEngineIsNotReadAndGetsNoMessages) {
    ScriptedSource source;
    source.state = 1;
    CPollEventMgr mgr(&source, target);
    mgr.iPeriodMs = 5;
    // With format and audio primed, the first entry after state returns to 2 is F11/3; the
    // unprimed worker in the test above logs S0 first.
    mgr.ResetCounters(true);
    mgr.PrimeFormat(11);
    mgr.PrimeAudio(3);
    ASSERT_TRUE(mgr.Start());
    mgr.PostEvent(new CMsgEvent(kPollEventId, 0));
    // The predicate never holds, so this simply pumps for 150 ms, about 30 periods of 5 ms, and
    // returns false.
    PumpUntil([] { return false; }, 150);
    EXPECT_EQ(source.formatReads, 0);
    EXPECT_TRUE(log.empty());
    source.state = 2;
    ASSERT_TRUE(PumpUntil([&] { return !log.empty(); }, 3000));
    EXPECT_EQ(log[0], "F11/3");
}

TEST_F(PollWorker, SuspendedWorkerKeepsCountingSilently) {
    ScriptedSource source;
    source.suspended = true;
    CPollEventMgr mgr(&source, target);
    mgr.iPeriodMs = 2;
    ASSERT_TRUE(mgr.Start());
    mgr.PostEvent(new CMsgEvent(kPollEventId, 0));
    // Fifteen reads go past cycle 12, where the first test gets its first F message, so the first
    // entry after resuming must be F11/3 with no S0 before it.
    ASSERT_TRUE(PumpUntil([&] { return source.formatReads >= 15; }, 5000));
    EXPECT_TRUE(log.empty());
    source.suspended = false;
    ASSERT_TRUE(PumpUntil([&] { return !log.empty(); }, 3000));
    EXPECT_EQ(log[0], "F11/3");  // the counters had reached stability meanwhile
}

TEST_F(PollWorker, StopEndsTheLongPeriodWaitAtOnce) {
    ScriptedSource source;
    auto* mgr = new CPollEventMgr(&source, target);
    mgr->iPeriodMs = 60000;
    ASSERT_TRUE(mgr->Start());
    mgr->PostEvent(new CMsgEvent(kPollEventId, 0));
    // Once the first read is seen, nearly the whole 60 s period is still ahead, so finishing
    // within 2 s shows that the wait was cut short.
    ASSERT_TRUE(PumpUntil([&] { return source.formatReads >= 1; }, 3000));
    const DWORD t0 = GetTickCount();
    mgr->SignalStop();
    delete mgr;
    EXPECT_LT(GetTickCount() - t0, 2000u);
}

TEST(EventQueueKit, FifoOrderAndOwnership) {
    EventQueue q;
    EXPECT_EQ(q.Pop(), nullptr);
    q.Push(new CMsgEvent(1, 10));
    q.Push(new CMsgEvent(2, 20));
    q.Push(new CMsgEvent(3, 30));  // left in the queue: its destructor frees it
    EXPECT_EQ(q.Peek()->iId, 1);
    CMsgEvent* a = q.Pop();
    CMsgEvent* b = q.Pop();
    EXPECT_EQ(a->iId, 1);
    EXPECT_EQ(b->iParam, 20);
    delete a;
    delete b;
}

TEST(EventQueueKit, HandleEventEdgeCases) {
    ScriptedSource source;
    // HandleEvent is called directly on this thread with no worker started. It takes ownership of
    // the event, so the test keeps no pointer to the one it passes.
    CPollEventMgr mgr(&source, nullptr);
    EXPECT_EQ(mgr.HandleEvent(nullptr), 255);
    EXPECT_EQ(mgr.HandleEvent(new CMsgEvent(7, 0)), 0);  // deleted, not polled
    EXPECT_EQ(source.formatReads, 0);
}

} // namespace
