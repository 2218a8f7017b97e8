// The beep finder on sound made as the board makes it: where it places the onsets, and
// what it must not take for one.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/media/support/rec_check/beep_finder.h"

namespace {

// The board's tone: 1 kHz at 0.1 of full scale, 0.5 for 50 ms from each beep time.
std::vector<int16_t> Tone(int rate, double seconds, const std::vector<double>& beeps, double beepLength = 0.05) {
    std::vector<int16_t> out(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        bool loud = false;
        for (double b : beeps) loud = loud || (t >= b && t < b + beepLength);
        const double v = (loud ? 0.5 : 0.1) * std::sin(2 * std::numbers::pi * 1000.0 * t);
        out[i] = static_cast<int16_t>(std::lround(v * 32767));
    }
    return out;
}

struct Case {
    int rate;
    std::vector<double> beeps;
};

class BeepOnsets : public testing::TestWithParam<Case> {};

TEST_P(BeepOnsets, FoundWithinAQuarterMillisecond) {
    const Case& c = GetParam();
    const std::vector<double> onsets = krec::FindBeepOnsets(Tone(c.rate, 4.0, c.beeps), c.rate);
    ASSERT_EQ(onsets.size(), c.beeps.size());
    for (size_t i = 0; i < onsets.size(); ++i) EXPECT_NEAR(onsets[i] / c.rate, c.beeps[i], 0.00025) << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, BeepOnsets,
                         testing::Values(Case{48000, {0.3, 1.3, 2.3, 3.3}}, Case{44100, {0.51234, 1.5, 2.49}},
                                         Case{32000, {1.0001, 2.0002, 3.0003}}));

TEST(BeepFinder, NeedsQuietBeforeAndALongEnoughBeep) {
    // A beep at the very start has no quiet before it; a 5 ms click is no beep.
    const std::vector<int16_t> start = Tone(48000, 2.0, {0.0});
    EXPECT_TRUE(krec::FindBeepOnsets(start, 48000).empty());
    const std::vector<int16_t> click = Tone(48000, 2.0, {1.0}, 0.005);
    EXPECT_TRUE(krec::FindBeepOnsets(click, 48000).empty());
    const std::vector<int16_t> silence(96000, 0);
    EXPECT_TRUE(krec::FindBeepOnsets(silence, 48000).empty());
}

} // namespace
