// The rising halves of AAC's sine and Kaiser-Bessel-derived windows, built once.
#pragma once

#include <span>

namespace kmedia::aac {

// shape 0: sine, 1: KBD (alpha 4 long, 6 short); length 1024 (long) or 128 (short).
std::span<const float> rising_window(int shape, bool is_short);

} // namespace kmedia::aac
