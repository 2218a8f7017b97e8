// Constant tables of MPEG-1 Audio Layer II (ISO/IEC 11172-3): bitrates,
// sampling rates, bit allocation (Tables B.2a and B.2b), quantisation classes
// (Table B.4) and the synthesis window (Table B.3).
#pragma once

#include <array>
#include <cstdint>

namespace kmedia::mpa {

// kbit/s by bitrate_index 1..14 (0 is free format, 15 forbidden).
inline constexpr std::array<int, 15> kBitrates = {0,   32,  48,  56,  64,  80,  96, 112,
                                                  128, 160, 192, 224, 256, 320, 384};
// Hz by sampling_frequency code.
inline constexpr std::array<int, 3> kSampleRates = {44100, 48000, 32000};

constexpr int kSubbands = 32;
constexpr int kFrameSamples = 1152;  // per channel: 36 samples in each of 32 subbands

// A quantiser class: number of steps, bits per codeword, and whether three
// samples share one codeword.
struct QuantClass {
    int levels;
    int bits;
    bool grouped;
    float snr_db;  // Table C.5: signal-to-noise ratio of the class
};
inline constexpr std::array<QuantClass, 17> kQuantClasses = {{
    {3, 5, true, 7.00f},       {5, 7, true, 11.00f},     {7, 3, false, 16.00f},
    {9, 10, true, 20.84f},     {15, 4, false, 25.28f},   {31, 5, false, 31.59f},
    {63, 6, false, 37.75f},    {127, 7, false, 43.84f},  {255, 8, false, 49.89f},
    {511, 9, false, 55.93f},   {1023, 10, false, 61.96f}, {2047, 11, false, 67.98f},
    {4095, 12, false, 74.01f}, {8191, 13, false, 80.03f}, {16383, 14, false, 86.05f},
    {32767, 15, false, 92.01f}, {65535, 16, false, 98.01f},
}};

// One row of an allocation table: allocation field width and the class of
// each allocation value (index 0: no samples; -1: unused).
struct AllocRow {
    int nbal;
    std::array<int8_t, 16> cls;
};
inline constexpr AllocRow kRowLow = {4, {-1, 0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
inline constexpr AllocRow kRowMid = {4, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
inline constexpr AllocRow kRowHigh = {3, {-1, 0, 1, 2, 3, 4, 5, 16, -1, -1, -1, -1, -1, -1, -1, -1}};
inline constexpr AllocRow kRowTop = {2, {-1, 0, 1, 16, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

// Row of subband sb in Table B.2a (27 subbands) or B.2b (30 subbands).
constexpr const AllocRow& alloc_row(int sb) {
    return sb < 3 ? kRowLow : sb < 11 ? kRowMid : sb < 23 ? kRowHigh : kRowTop;
}

// Subbands coded: Table B.2a or B.2b, chosen by rate per channel and sampling rate.
constexpr int subband_limit(int sample_rate, int kbps_per_channel) {
    if (kbps_per_channel >= 56 && kbps_per_channel <= 80) return 27;
    if (sample_rate == 48000) return 27;
    return 30;  // 96 kbit/s per channel and up at 44.1 and 32 kHz
}

// Synthesis window D[0..256] of Table B.3 in units of 2^-16; the rest follows
// from D[512 - i] = -D[i], except D[512 - i] = D[i] where i is a multiple of 64.
inline constexpr std::array<int32_t, 257> kSynthesisWindowHalf = {
    0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3,
    -3, -4, -4, -5, -5, -6, -7, -7, -8, -9, -10, -11,
    -13, -14, -16, -17, -19, -21, -24, -26, -29, -31, -35, -38,
    -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
    -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183,
    -190, -196, -202, -208, 213, 218, 222, 225, 227, 228, 228, 227,
    224, 221, 215, 208, 200, 189, 177, 163, 146, 127, 106, 83,
    57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
    -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210,
    -1283, -1356, -1428, -1498, -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962,
    -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063, 2037, 2000, 1952, 1893,
    1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
    -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351,
    -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597,
    -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959,
    -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
    6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300,
    -4533, -5818, -7154, -8540, -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189,
    -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640, -37489, -39336, -41176, -43006,
    -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,
};

} // namespace kmedia::mpa
