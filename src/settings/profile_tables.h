// Start contents of the encoder profile tables and their grouping by format class.
// Bitrates in kbit/s. Entry 22 of the MPEG-2 table really has its average below
// its minimum; it is kept as shipped.
#pragma once

#include "dev_settings.h"

// { iPresetIdx, iMCPresetIdx, iBRMode, iMinBitrate, iAvgBitrate, iMaxBitrate,
//   iPictType, iMotionSearchQlty, iMotionSearchRange, iHalfPelSearch }
inline constexpr Mpeg2EncProfile kMpeg2ProfileStart[kMpeg2ProfileCount] = {
    {3, 2, 1, 4000, 4000, 4000, 0, 1, 15, 1},        // 0   class 2
    {3, 2, 0, 2500, 4000, 6000, 0, 1, 15, 1},        // 1
    {3, 2, 1, 8000, 8000, 8000, 0, 1, 15, 1},        // 2
    {3, 2, 0, 6000, 8000, 12000, 0, 1, 15, 1},       // 3
    {3, 2, 1, 6000, 6000, 6000, 1, 1, 15, 1},        // 4   class 5
    {3, 2, 0, 4000, 6000, 9000, 1, 1, 15, 1},        // 5
    {3, 2, 1, 10000, 10000, 10000, 1, 1, 15, 1},     // 6
    {3, 2, 0, 6000, 10000, 15000, 1, 1, 15, 1},      // 7
    {9, 25, 1, 6000, 6000, 6000, 1, 1, 15, 1},       // 8   class 9
    {9, 25, 0, 7000, 9000, 11000, 1, 1, 15, 1},      // 9
    {9, 25, 0, 9000, 12000, 15000, 1, 1, 15, 1},     // 10
    {9, 25, 0, 13000, 15000, 17000, 1, 1, 15, 1},    // 11
    {9, 25, 0, 15000, 18300, 22000, 1, 1, 15, 1},    // 12
    {16, 25, 1, 8000, 8000, 8000, 0, 1, 15, 1},      // 13  class 12
    {16, 25, 0, 10000, 12000, 15000, 0, 1, 15, 1},   // 14
    {16, 25, 0, 12000, 15000, 18000, 0, 1, 15, 1},   // 15
    {16, 25, 0, 15000, 18000, 22000, 0, 1, 15, 1},   // 16
    {16, 25, 0, 14700, 22050, 29400, 0, 1, 15, 1},   // 17
    {16, 25, 0, 16000, 28000, 35000, 0, 1, 15, 1},   // 18
    {16, 25, 1, 24000, 32000, 32000, 0, 1, 15, 1},   // 19  class 19
    {16, 25, 0, 20000, 24000, 30000, 0, 1, 15, 1},   // 20
    {16, 25, 0, 24000, 30000, 36000, 0, 1, 15, 1},   // 21
    {16, 25, 0, 30000, 18000, 44000, 0, 1, 15, 1},   // 22
    {16, 25, 0, 29400, 44100, 58800, 0, 1, 15, 1},   // 23
    {16, 25, 0, 32000, 56000, 70000, 0, 1, 15, 1},   // 24
};

// { iMCPresetIdx, iProfile, iBitrate, iInterlaceMode, iPerformanceLevel }
inline constexpr AvcEncProfile kAvcProfileStart[kAvcProfileCount] = {
    {4, 1, 1000, 1, 9},     // 0   class 2
    {4, 1, 2000, 1, 9},     // 1
    {4, 1, 3000, 1, 9},     // 2
    {2, 1, 2000, 0, 9},     // 3   class 5
    {2, 1, 3000, 0, 9},     // 4
    {2, 1, 4000, 0, 9},     // 5
    {11, 3, 6000, 0, 9},    // 6   class 9
    {11, 3, 8000, 0, 9},    // 7
    {11, 3, 10000, 0, 9},   // 8
    {11, 3, 12000, 0, 9},   // 9
    {12, 3, 6000, 1, 9},    // 10  class 12
    {12, 3, 8000, 1, 9},    // 11
    {12, 3, 10000, 1, 9},   // 12
    {12, 3, 12000, 1, 9},   // 13
    {12, 3, 12000, 1, 9},   // 14  class 19
    {12, 3, 16000, 1, 9},   // 15
    {12, 3, 20000, 1, 9},   // 16
    {12, 3, 24000, 1, 9},   // 17
};

// Where each format class (keyed by its input format index) starts in the tables.
struct ProfileClassRange {
    int iClassKey;
    int iMpeg2First;
    int iMpeg2Count;
    int iAvcFirst;
    int iAvcCount;
};

inline constexpr ProfileClassRange kProfileClassRanges[kFormatClassCount] = {
    {2, 0, 4, 0, 3},
    {5, 4, 4, 3, 3},
    {9, 8, 5, 6, 4},
    {12, 13, 6, 10, 4},
    {19, 19, 6, 14, 4},
};
