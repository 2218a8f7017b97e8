/*
 * Checks the table of input formats in both directions, from the board's code to an index and from
 * the index to the row with its name, size and frame rate. It also fixes what callers get for
 * codes and indexes the table doesn't have, and the lookup of audio rates.
 */
#include "src/engine/format_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kestrel;

TEST(FormatTable, BoardCodesMapToIndexAndBack) {
    struct Case {
        long code;
        int index;
        const wchar_t* name;
        int width, height;
        // Frames per second, not fields: an interlaced name carries the field rate, so 480i59.94
        // has 29.97 here while 720p59.94 has 59.94.
        double fps;
    } const cases[] = {
        {52559, 1, L"480i59.94", 720, 480, 29.97},  {625, 3, L"576i50", 720, 576, 25},
        {1625, 6, L"576p50", 720, 576, 50},         {172059, 8, L"720p59.94", 1280, 720, 59.94},
        {108059, 11, L"1080i59.94", 1920, 1080, 29.97},
        {1108023, 13, L"1080p23.97", 1920, 1080, 23.976},
        {1108030, 16, L"1080p30", 1920, 1080, 30}, {1108060, 19, L"1080p60", 1920, 1080, 60},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatIndexFromCode(c.code), c.index) << c.code;
        const auto& f = GetInputFormat(c.index);
        EXPECT_EQ(f.nBoardCode, c.code);
        EXPECT_EQ(std::wstring(f.strName), c.name);
        EXPECT_EQ(f.iWidth, c.width);
        EXPECT_EQ(f.iHeight, c.height);
        EXPECT_DOUBLE_EQ(f.dFps, c.fps);
    }
}

TEST(FormatTable, EveryIndexIsDistinctAndOrdered) {
    for (int i = 1; i <= kFormatCount; ++i) {
        EXPECT_EQ(GetInputFormat(i).iIndex, i);
        // The round trip fails if two rows share a code, since that code can lead back to only one
        // of them.
        EXPECT_EQ(FormatIndexFromCode(GetInputFormat(i).nBoardCode), i);
    }
}

TEST(FormatTable, UnknownCodesAndIndexes) {
    // 99 is the index for "no such format", and the poll counters' tests use it in that sense too.
    for (long code : {0L, 1080L, -1L, 108061L}) EXPECT_EQ(FormatIndexFromCode(code), 99) << code;
    // An index outside the table still yields a usable row, 720x480 at 60, so a division by dFps
    // never meets zero.
    for (int index : {0, 20, 99, -5}) {
        const auto& f = GetInputFormat(index);
        EXPECT_EQ(std::wstring(f.strName), L"--");
        EXPECT_EQ(f.iWidth, 720);
        EXPECT_EQ(f.iHeight, 480);
        EXPECT_DOUBLE_EQ(f.dFps, 60);
    }
    // 576i50 is applied at 25 frames per second: 400,000 units per frame.
    EXPECT_EQ(static_cast<long long>(10000000.0 / GetInputFormat(3).dFps), 400000);
}

TEST(FormatTable, AudioRates) {
    EXPECT_EQ(std::wstring(AudioRateName(1)), L"32000Hz");
    EXPECT_EQ(std::wstring(AudioRateName(2)), L"44100Hz");
    EXPECT_EQ(std::wstring(AudioRateName(3)), L"48000Hz");
    // Outside 1 to 3 the name is empty and the rate is 0.
    EXPECT_EQ(std::wstring(AudioRateName(0)), L"");
    EXPECT_EQ(std::wstring(AudioRateName(4)), L"");
    EXPECT_EQ(AudioRateHz(2), 44100);
    EXPECT_EQ(AudioRateHz(7), 0);
}

} // namespace
