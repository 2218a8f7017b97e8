// The AAC decoder's fuzz input format, shared by the fuzz target and the
// regression cases it found. The first byte picks the input: an ADTS stream, or
// raw frames (two-byte big-endian length before each) after an
// AudioSpecificConfig of mono 48 kHz or stereo 44.1 kHz.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aactest {

void decode_fuzz_input(const uint8_t* data, size_t size);

} // namespace aactest
