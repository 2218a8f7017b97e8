/*
 * Drives the polling state machine with scripted format and audio readings and checks which
 * message each cycle sends. One PollCounters object carries all state between cycles, so a test
 * can run several batches on it to build up a lock, lose it and regain it. A format message needs
 * the signal locked and both values stable, while a signal message tells of a loss (S1) or of a
 * value just taken (S0).
 */
#include "src/engine/poll_counters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kestrel;

// Runs cycles of (format, audio) readings and renders what each sends:
// "-" nothing, "S1"/"S0" the signal message, "F<fmt>/<aud>" the format message.
std::vector<std::string> Cycles(PollCounters& c, const std::vector<std::pair<int, int>>& readings,
                             bool suspended = false) {
    std::vector<std::string> sent;
    for (auto [fmt, aud] : readings) {
        // The init-capture copies the structured binding, which a C++17 lambda can't capture by
        // name.
        auto out = PollCycle(c, fmt, suspended, [aud = aud] { return aud; });
        switch (out.message) {
        case PollMessage::None: sent.push_back("-"); break;
        case PollMessage::Signal: sent.push_back("S" + std::to_string(out.wParam)); break;
        case PollMessage::Format:
            sent.push_back("F" + std::to_string(out.wParam) + "/" + std::to_string(out.lParam));
            break;
        }
    }
    return sent;
}

std::vector<std::pair<int, int>> Steady(int n, int fmt, int aud) {
    return std::vector<std::pair<int, int>>(static_cast<size_t>(n), {fmt, aud});
}

// Audio settles last: taken at stability 2 in cycle 4, it gains one a cycle and reaches 10 in
// cycle 12. Cycle 13 shows that it stays at 10.
TEST(PollCycle, FirstSignalIsReportedInTheTwelfthCycle) {
    PollCounters c;
    c.Reset(false);
    const auto sent = Cycles(c, Steady(13, 11, 3));
    // lock count 1..3 send nothing; in cycle 4 both values are taken at stability 2
    const std::vector<std::string> want = {"-", "-", "-", "S0", "-", "-", "-",
                                           "-", "-", "-", "-", "F11/3", "F11/3"};
    EXPECT_EQ(sent, want);
    EXPECT_EQ(c.iFmtStable, 4);
    EXPECT_EQ(c.iAudStable, 10);
}

// Primed values already count as stable, so only the lock count of the first three cycles delays
// the message.
TEST(PollCycle, PrimedValuesGiveTheFormatInTheFourthCycle) {
    PollCounters c;
    c.Reset(false);
    c.PrimeFormat(11);
    c.PrimeAudio(3);
    const auto sent = Cycles(c, Steady(4, 11, 3));
    const std::vector<std::string> want = {"-", "-", "-", "F11/3"};
    EXPECT_EQ(sent, want);
}

TEST(PollCycle, LossKeepsOldValuesFourCyclesThenResets) {
    PollCounters c;
    c.Reset(false);
    Cycles(c, Steady(12, 11, 3));
    // The audio reading of 0 never gets in, because audio isn't read while the format is bad.
    const auto sent = Cycles(c, Steady(6, 0, 0));
    // four bad cycles still report the old format; the fifth resets
    const std::vector<std::string> want = {"F11/3", "F11/3", "F11/3", "F11/3", "S1", "S1"};
    EXPECT_EQ(sent, want);
    EXPECT_EQ(c.iLastFmt, 99);
    EXPECT_EQ(c.iLockCount, 0);
    EXPECT_EQ(c.iLastAud, 3);   // audio untouched by the loss
    EXPECT_EQ(c.iAudStable, 10);
}

TEST(PollCycle, ReturningSignalWithSameAudio) {
    // After the reset the same signal gives S0 in its fourth cycle, the format in its sixth.
    PollCounters c;
    c.Reset(false);
    Cycles(c, Steady(12, 11, 3));
    Cycles(c, Steady(5, 0, 0));
    // Audio kept its stability of 10 through the loss, so only the format has to settle: taken at
    // 2 in cycle 4, then 3, then 4 in cycle 6.
    const auto sent = Cycles(c, Steady(6, 11, 3));
    const std::vector<std::string> want = {"-", "-", "-", "S0", "-", "F11/3"};
    EXPECT_EQ(sent, want);
}

TEST(PollCycle, UnknownCodeCountsAsNoSignal) {
    PollCounters c;
    c.Reset(true);
    c.iLastFmt = 11;
    c.iLastAud = 3;
    // Index 99 is treated like 0: five such readings end in S1.
    const auto sent = Cycles(c, Steady(5, 99, 3));
    EXPECT_EQ(sent.back(), "S1");
    EXPECT_EQ(c.iLastFmt, 99);
}

TEST(PollCycle, AlternatingAudioKeepsTheSignalUnstable) {
    PollCounters c;
    c.Reset(false);
    std::vector<std::pair<int, int>> readings;
    // From cycle 4 on, each audio reading differs from the one before, so the stability never
    // climbs above 2 and S0 goes out again each time.
    for (int i = 0; i < 16; ++i) readings.push_back({11, (i % 2) ? 2 : 3});
    const auto sent = Cycles(c, readings);
    for (size_t i = 3; i < sent.size(); ++i) EXPECT_EQ(sent[i], "S0") << i;
    EXPECT_EQ(c.iAudStable, 2);
}

TEST(PollCycle, SuspendedCountersMoveButNothingIsSent) {
    PollCounters c;
    c.Reset(false);
    const auto sent = Cycles(c, Steady(12, 11, 3), true);
    for (const auto& s : sent) EXPECT_EQ(s, "-");
    EXPECT_EQ(c.iAudStable, 10);
    // The counters settled while suspended, so the first cycle afterwards sends the format without
    // another twelve-cycle wait.
    EXPECT_EQ(Cycles(c, Steady(1, 11, 3)).back(), "F11/3");
}

TEST(PollCycle, AudioIsReadOnlyOnceLocked) {
    PollCounters c;
    c.Reset(false);
    int reads = 0;
    for (int i = 0; i < 5; ++i) PollCycle(c, 11, false, [&] { ++reads; return 3; });
    EXPECT_EQ(reads, 2);  // cycles 4 and 5
    // One bad format reading is enough to skip the audio, even though the lock isn't lost yet.
    PollCycle(c, 0, false, [&] { ++reads; return 3; });
    EXPECT_EQ(reads, 2);
}

TEST(PollCycle, FormatChangeTakesOverAfterTwoCycles) {
    PollCounters c;
    c.Reset(false);
    Cycles(c, Steady(12, 11, 3));
    // The audio stays settled here, so the format's stability alone decides what is sent.
    const auto sent = Cycles(c, Steady(5, 18, 3));
    // stability 4 -> 3 -> 2 (take 18), then back up to 4
    const std::vector<std::string> want = {"-", "S0", "-", "F18/3", "F18/3"};
    EXPECT_EQ(sent, want);
}

} // namespace
