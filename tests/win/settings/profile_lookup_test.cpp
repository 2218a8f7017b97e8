// The profile lookup by format class: entry index, bitrate scaling, bad input.
#include "settings/dev_settings_store.h"
#include "settings/enc_mux_settings.h"

#include <gtest/gtest.h>

namespace {

// Each class key has a first entry in the MPEG-2 table and sel counts on from it: class 9 starts
// at entry 8, so sel 4 reads entry 12.
TEST(ProfileLookup, Mpeg2EntryPerClassKey) {
    const CDevSettingsStore store;
    struct Case {
        int classKey, sel, entry;
    };
    // The first entries are 0, 4, 8, 13 and 19 for the keys 2, 5, 9, 12 and 19. The keys 7, 99 and
    // 0 count from entry 0, so class 99 with sel 20 reads entry 20.
    const Case cases[] = {{2, 0, 0},   {2, 3, 3},   {5, 0, 4},   {5, 3, 7},  {9, 0, 8},
                          {9, 4, 12},  {12, 0, 13}, {12, 5, 18}, {19, 0, 19}, {19, 5, 24},
                          {7, 3, 3},   {99, 20, 20}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.classKey << " sel " << c.sel);
        Mpeg2EncProfile out{};
        ASSERT_TRUE(LookupMpeg2Profile(store.devSettings, c.classKey, c.sel, &out));
        const Mpeg2EncProfile e = store.GetMpeg2Profile(c.entry);
        EXPECT_EQ(out.iPresetIdx, e.iPresetIdx);
        EXPECT_EQ(out.iBRMode, e.iBRMode);
        // The lookup multiplies the three bitrates by 1000 and passes the other compared fields on
        // unscaled.
        EXPECT_EQ(out.iMinBitrate, e.iMinBitrate * 1000);
        EXPECT_EQ(out.iAvgBitrate, e.iAvgBitrate * 1000);
        EXPECT_EQ(out.iMaxBitrate, e.iMaxBitrate * 1000);
        EXPECT_EQ(out.iMotionSearchRange, e.iMotionSearchRange);
    }
    // The loop compares the lookup with the store's own table, so a changed table would still pass
    // there. These literal figures pin the table itself: 18300 in entry 12 must come out as
    // 18300000.
    Mpeg2EncProfile out{};
    ASSERT_TRUE(LookupMpeg2Profile(store.devSettings, 9, 4, &out));
    EXPECT_EQ(out.iAvgBitrate, 18300000);
    EXPECT_EQ(out.iMCPresetIdx, 25);
    ASSERT_TRUE(LookupMpeg2Profile(store.devSettings, 19, 3, &out));  // entry 22 as shipped
    EXPECT_EQ(out.iMinBitrate, 30000000);
    EXPECT_EQ(out.iAvgBitrate, 18000000);
}

TEST(ProfileLookup, AvcEntryPerClassKey) {
    const CDevSettingsStore store;
    struct Case {
        int classKey, sel, entry, kbps;
    };
    // The AVC table is spaced differently, with first entries 0, 3, 6, 10 and 14. Key 4 counts
    // from 0, so sel 7 reads entry 7, which is 8000.
    const Case cases[] = {{2, 0, 0, 1000},    {2, 2, 2, 3000},    {5, 0, 3, 2000},
                          {5, 2, 5, 4000},    {9, 0, 6, 6000},    {9, 3, 9, 12000},
                          {12, 0, 10, 6000},  {12, 3, 13, 12000}, {19, 0, 14, 12000},
                          {19, 3, 17, 24000}, {4, 7, 7, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.classKey << " sel " << c.sel);
        AvcEncProfile out{};
        ASSERT_TRUE(LookupAvcProfile(store.devSettings, c.classKey, c.sel, &out));
        const AvcEncProfile e = store.GetAvcProfile(c.entry);
        EXPECT_EQ(out.iBitrate, c.kbps * 1000);
        EXPECT_EQ(out.iMCPresetIdx, e.iMCPresetIdx);
        EXPECT_EQ(out.iInterlaceMode, e.iInterlaceMode);
        EXPECT_EQ(out.iPerformanceLevel, 9);
    }
}

// The changed entries are reached as 8 + 2 = 10 and 10 + 2 = 12, so a lookup that went back to the
// built-in tables would miss both edits.
TEST(ProfileLookup, ReadsTheRecordNotTheStartTable) {
    DevSettings copy = CDevSettingsStore().devSettings;
    copy.Mpeg2Profiles[10].iMotionSearchQlty = 6;
    copy.AvcProfiles[12].iPerformanceLevel = 15;
    Mpeg2EncProfile m{};
    AvcEncProfile a{};
    ASSERT_TRUE(LookupMpeg2Profile(copy, 9, 2, &m));
    ASSERT_TRUE(LookupAvcProfile(copy, 12, 2, &a));
    EXPECT_EQ(m.iMotionSearchQlty, 6);
    EXPECT_EQ(a.iPerformanceLevel, 15);
}

TEST(ProfileLookup, RejectsMissingOutputAndEntriesOutsideTheTable) {
    const CDevSettingsStore store;
    EXPECT_FALSE(LookupMpeg2Profile(store.devSettings, 2, 0, nullptr));
    EXPECT_FALSE(LookupAvcProfile(store.devSettings, 2, 0, nullptr));
    Mpeg2EncProfile m{};
    AvcEncProfile a{};
    // One past the end on each route: 19 + 6 and 0 + 25 both give 25 where the last MPEG-2 entry
    // is 24; below, 14 + 4 and 0 + 18 give 18 where the last AVC entry is 17.
    EXPECT_FALSE(LookupMpeg2Profile(store.devSettings, 19, 6, &m));
    EXPECT_FALSE(LookupMpeg2Profile(store.devSettings, 3, 25, &m));
    EXPECT_FALSE(LookupMpeg2Profile(store.devSettings, 2, -1, &m));
    EXPECT_FALSE(LookupAvcProfile(store.devSettings, 19, 4, &a));
    EXPECT_FALSE(LookupAvcProfile(store.devSettings, 8, 18, &a));
}

} // namespace
