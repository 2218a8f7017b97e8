#include "tests/media/support/rec_check/beep_finder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace krec {
namespace {

constexpr double kQuiet = 0.1 / std::numbers::sqrt2;  // RMS of the tone, full scale 1
constexpr double kBeep = 0.5 / std::numbers::sqrt2;   // RMS of the beep
constexpr double kThreshold = 0.2;

} // namespace

std::vector<double> FindBeepOnsets(const std::vector<int16_t>& samples, int rate) {
    std::vector<double> onsets;
    const size_t window = static_cast<size_t>(rate / 1000);  // one period of 1 kHz
    if (window == 0 || samples.size() < window) return onsets;
    const size_t count = samples.size() - window + 1;
    // Level of the window starting at each sample.
    std::vector<float> level(count);
    double sum = 0;
    auto power = [&](size_t i) {
        const double v = samples[i] / 32768.0;
        return v * v;
    };
    for (size_t i = 0; i < window; ++i) sum += power(i);
    for (size_t i = 0;; ++i) {
        level[i] = static_cast<float>(std::sqrt(std::max(0.0, sum) / static_cast<double>(window)));
        if (i + 1 == count) break;
        sum += power(i + window) - power(i);
    }
    // A window crosses the threshold when this share of it holds the beep.
    const double share =
        (kThreshold * kThreshold - kQuiet * kQuiet) / (kBeep * kBeep - kQuiet * kQuiet);
    const size_t quietBefore = static_cast<size_t>(rate / 50);  // 20 ms
    const size_t loudAfter = static_cast<size_t>(rate * 3 / 100);  // 30 ms of the 50
    size_t quietRun = 0;
    for (size_t i = 0; i < count; ++i) {
        if (level[i] < kThreshold) {
            ++quietRun;
            continue;
        }
        const bool wasQuiet = quietRun >= quietBefore;
        quietRun = 0;
        if (!wasQuiet || i + loudAfter >= count) continue;
        bool loud = true;
        for (size_t k = i; k < i + loudAfter && loud; ++k) loud = level[k] >= kThreshold;
        if (loud) onsets.push_back(static_cast<double>(i) + static_cast<double>(window) * (1.0 - share));
    }
    return onsets;
}

} // namespace krec
