// Finds where the board's beeps begin: its sound is a quiet 1 kHz tone that gets five
// times louder for the first 50 ms of every timecode second.
#pragma once

#include <cstdint>
#include <vector>

namespace krec {

// Sample positions (fractional) where the level rises from the quiet tone to the beep,
// each after at least 20 ms of quiet. The level is the RMS over one tone period.
std::vector<double> FindBeepOnsets(const std::vector<int16_t>& samples, int rate);

} // namespace krec
