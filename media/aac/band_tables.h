// Scalefactor band boundaries (ISO/IEC 14496-3, subclause 4.5.4) for the
// sampling rates this library codes: 32, 44.1 and 48 kHz.
#pragma once

#include <cstdint>
#include <span>

namespace kmedia::aac {

constexpr uint16_t kLongBands48[50] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,
    96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448,
    480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024,
};

constexpr uint16_t kLongBands32[52] = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,  96,
    108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512,
    544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024,
};

constexpr uint16_t kShortBands48[15] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};

// sampling_frequency_index of the AudioSpecificConfig and ADTS header.
constexpr uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

inline int sample_rate_index(uint32_t rate) {
    for (int i = 0; i < 13; ++i)
        if (kSampleRates[i] == rate) return i;
    return -1;
}

// Band boundaries (bands + 1 entries) of long and short windows; empty for rates
// other than 32, 44.1 and 48 kHz.
inline std::span<const uint16_t> long_bands(uint32_t rate) {
    if (rate == 32000) return kLongBands32;
    if (rate == 44100 || rate == 48000) return kLongBands48;
    return {};
}
inline std::span<const uint16_t> short_bands(uint32_t rate) {
    if (rate == 32000 || rate == 44100 || rate == 48000) return kShortBands48;
    return {};
}

} // namespace kmedia::aac
