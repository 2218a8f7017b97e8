/*
 * Checks the engine's pure helpers against fixed expectations: the 54-byte bitmap header, the
 * names of recordings and snapshots, the rectangle a picture gets inside a window, and the volume
 * scale. Inputs and expected results stand side by side in small tables that each test walks. The
 * time stamp is passed in as a value, so the names don't depend on the clock.
 */
#include "src/engine/bmp_file.h"
#include "src/engine/file_names.h"

#include <gtest/gtest.h>

namespace {

using namespace kestrel;

// The top byte is widened to unsigned before the shift, because as a promoted int a value of 0x80
// or more would reach the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(BmpHeaders, FieldsAtTheirOffsets) {
    struct Case {
        int w, h;
        uint16_t bits;
    } const cases[] = {{1920, 1080, 24}, {720, 480, 24}, {1280, 720, 32}};
    for (const auto& c : cases) {
        const uint32_t n = uint32_t(c.w) * c.h * (c.bits / 8);
        const auto h = MakeBmpHeaders(c.w, c.h, c.bits, n);
        const uint8_t* p = h.data();
        EXPECT_EQ(Le16(p + 0), 0x4D42);
        // 54 is the 14-byte file header plus the 40-byte info header.
        EXPECT_EQ(Le32(p + 2), n + 54);
        EXPECT_EQ(Le32(p + 6), 0u);   // both reserved words
        EXPECT_EQ(Le32(p + 10), 54u);
        EXPECT_EQ(Le32(p + 14), 40u);
        EXPECT_EQ(Le32(p + 18), uint32_t(c.w));
        // A positive height marks the rows as stored bottom up.
        EXPECT_EQ(Le32(p + 22), uint32_t(c.h));
        EXPECT_EQ(Le16(p + 26), 1);
        EXPECT_EQ(Le16(p + 28), c.bits);
        // The six 32-bit fields from offset 30 to 50 stay zero; a zero compression field means
        // plain pixels.
        for (int off = 30; off < 54; off += 4) EXPECT_EQ(Le32(p + off), 0u) << off;
    }
    EXPECT_EQ(Le32(MakeBmpHeaders(1920, 1080, 24, 6220800).data() + 2), 6220854u);
}

TEST(FileNames, DirectoryJoinedByOneBackslash) {
    const LocalStamp t{2012, 3, 4, 5, 6, 7};
    struct Case {
        const wchar_t* dir;
        // Codec 2 gives .mp4 and 1 gives .mpg, while both 0 and 5 give .avi.
        int codec;
        const wchar_t* rec;
        const wchar_t* snap;
    } const cases[] = {
        {L"D:\\Video", 2, L"D:\\Video\\KT_Rec_20120304_050607.mp4",
         L"D:\\Video\\KT_Snap_20120304_050607.bmp"},
        {L"D:\\Video\\", 2, L"D:\\Video\\KT_Rec_20120304_050607.mp4",
         L"D:\\Video\\KT_Snap_20120304_050607.bmp"},
        {L"C:\\", 1, L"C:\\KT_Rec_20120304_050607.mpg", L"C:\\KT_Snap_20120304_050607.bmp"},
        {L"E:\\rec", 0, L"E:\\rec\\KT_Rec_20120304_050607.avi", L"E:\\rec\\KT_Snap_20120304_050607.bmp"},
        {L"E:\\rec", 5, L"E:\\rec\\KT_Rec_20120304_050607.avi", L"E:\\rec\\KT_Snap_20120304_050607.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatRecFileName(c.dir, t, c.codec), c.rec);
        EXPECT_EQ(FormatSnapFileName(c.dir, t), c.snap);
    }
    EXPECT_EQ(FormatSnapFileName(L"X:", LocalStamp{2026, 12, 31, 23, 59, 58}),
              L"X:\\KT_Snap_20261231_235958.bmp");
}

} // namespace

#include "src/engine/video_fit.h"

namespace {

// For 720x480 in a 1280x720 window the full height gives 720 * 720 / 480 = 1080 columns, which
// leaves (1280 - 1080) / 2 = 100 on each side.
TEST(VideoFit, LetterboxAndPillarbox) {
    using kestrel::FitRect;
    struct Case {
        int w, h;
        long vw, vh;
        FitRect want;
    } const cases[] = {
        {1280, 720, 720, 480, {100, 0, 1180, 720}},   // wider window: bars left and right
        {1920, 1080, 1920, 1080, {0, 0, 1920, 1080}}, // equal ratios
        {1280, 720, 1920, 1080, {0, 0, 1280, 720}},
        {720, 720, 1920, 1080, {0, 158, 720, 563}},   // taller window: bars top and bottom
        {801, 600, 720, 576, {25, 0, 775, 600}},   // 400 - 375: integer halves
        {0, 0, 720, 480, {0, 0, 0, 0}},               // nothing to fit into
    };
    for (const auto& c : cases)
        EXPECT_TRUE(kestrel::LetterboxRect(c.w, c.h, c.vw, c.vh) == c.want) << c.w << "x" << c.h;
}

// The results are minus ten to the power of the level, so 2.0 gives -100. A level outside 0 to 4
// returns false and leaves the output alone, which the 7 shows.
TEST(VideoFit, VolumeLevels) {
    long v = 1;
    EXPECT_TRUE(kestrel::VolumeFromLevel(0.0, &v));
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(kestrel::VolumeFromLevel(4.0, &v));
    EXPECT_EQ(v, -10000);
    EXPECT_TRUE(kestrel::VolumeFromLevel(2.0, &v));
    EXPECT_EQ(v, -100);
    v = 7;
    EXPECT_FALSE(kestrel::VolumeFromLevel(4.5, &v));
    EXPECT_FALSE(kestrel::VolumeFromLevel(-0.1, &v));
    EXPECT_EQ(v, 7);
}

} // namespace
