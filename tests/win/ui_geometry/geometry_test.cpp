/*
 * Checks the window-geometry functions with tables of plain numbers, so no window, device or graph
 * is created. Format codes are turned into video sizes and aspect ratios, and a ratio then drives
 * the correction of a rectangle proposed during a resize. The two adjust functions rewrite that
 * rectangle in place, after taking off the space around the picture. Corners are numbered
 * clockwise from 1 at the top right to 4 at the top left, and 0 stands for no corner.
 */
#include "src/ui/geometry.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using namespace kestrel;

// The full flag matters for format 11, which gives 1920x1080 with it and 960x540 without, while
// format 5 is 720x480 even without it. Format 99 has no size, 0x0, but still a ratio of 1.5.
TEST(Geometry, VideoSizeAndRatioPerFormat) {
    struct Case {
        int format;
        bool full;
        int cx, cy;
        float ratio;
    } const cases[] = {
        {1, true, 720, 480, 1.5f},    {5, false, 720, 480, 1.5f},   {3, true, 720, 576, 1.25f},
        {6, true, 720, 576, 1.25f},   {8, true, 1280, 720, 16.0f / 9}, {11, true, 1920, 1080, 16.0f / 9},
        {11, false, 960, 540, 16.0f / 9}, {19, false, 960, 540, 16.0f / 9}, {99, true, 0, 0, 1.5f},
    };
    for (const auto& c : cases) {
        const auto s = VideoSizeForFormat(c.format, c.full);
        EXPECT_EQ(s.cx, c.cx) << c.format;
        EXPECT_EQ(s.cy, c.cy) << c.format;
        EXPECT_FLOAT_EQ(AspectForFormat(c.format), c.ratio) << c.format;
    }
    EXPECT_TRUE(FormatHasAspect(99));  // no format yet: held at 1.5
    EXPECT_FALSE(FormatHasAspect(0));
    EXPECT_FALSE(FormatHasAspect(20));
    EXPECT_TRUE(FormatHasAspect(3));
}

TEST(Geometry, CornerDragKeepsTheVideoRatio) {
    // Space around the picture, taken off before the ratio is measured. In the first case 1000x600
    // leaves 984x500, which is too wide for 1.25, so the height becomes about 984 / 1.25 = 787
    // plus the 100.
    const int extraW = 16, extraH = 100;
    struct Case {
        SizingRect proposed;
        int corner;
        float ratio;
    } const cases[] = {
        {{100, 100, 1100, 700}, 2, 1.25f},   // too wide: height follows
        {{100, 100, 700, 1300}, 2, 1.25f},   // too tall: width follows
        {{100, 100, 1100, 700}, 4, 16.0f / 9},
        {{100, 100, 500, 900}, 3, 1.5f},
        {{100, 100, 500, 900}, 1, 16.0f / 9},
    };
    for (const auto& c : cases) {
        // The call changes its argument, so a copy keeps the proposed edges for the comparisons
        // below.
        SizingRect rc = c.proposed;
        AdjustSizingRect(rc, c.ratio, c.corner, extraW, extraH);
        const double video = double(rc.right - rc.left - extraW) / double(rc.bottom - rc.top - extraH);
        // Edges are whole pixels, so the ratio can only be met approximately.
        EXPECT_NEAR(video, c.ratio, 0.01) << c.corner;
        // The corner opposite the dragged one stays where it was.
        const bool keeps_left = c.corner == 1 || c.corner == 2;
        const bool keeps_top = c.corner == 2 || c.corner == 3;
        EXPECT_EQ(keeps_left ? rc.left : rc.right, keeps_left ? c.proposed.left : c.proposed.right);
        EXPECT_EQ(keeps_top ? rc.top : rc.bottom, keeps_top ? c.proposed.top : c.proposed.bottom);
    }
}

TEST(Geometry, EdgeDragFollowsOnlyWhenTheWindowGotWider) {
    const float ratio = 1.25f;
    // Bottom edge dragged up: too wide for the ratio, so the height snaps back.
    SizingRect up{0, 0, 916, 500};
    // The width leaves 916 - 16 = 900 for video, and 900 / 1.25 = 720 lines are needed where only
    // 400 were proposed.
    AdjustSizingRect(up, ratio, 0, 16, 100);
    EXPECT_EQ(up.bottom, 0 + 720 + 100);
    // Bottom edge dragged down: too tall, an edge leaves the rectangle as proposed.
    SizingRect down{0, 0, 916, 1200};
    AdjustSizingRect(down, ratio, 0, 16, 100);
    EXPECT_TRUE(down == (SizingRect{0, 0, 916, 1200}));
}

// The cases put the position limit 20 pixels inside the right and bottom edges: x 1899 passes on a
// 1920 screen and 1900 fails. The window may reach past the edge, but a width equal to the
// screen's is refused.
TEST(Geometry, StoredPlacementMustLieOnThePrimaryScreen) {
    struct Case {
        int x, y, cx, cy;
        bool usable;
    } const cases[] = {
        {100, 100, 800, 600, true},   {-1, -1, -1, -1, false},   {-800, 100, 800, 600, false},
        {100, 100, 1920, 600, false}, {1899, 100, 800, 600, true}, {1900, 100, 800, 600, false},
        {0, 0, 0, 0, true},           {100, 1060, 800, 600, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlacementUsable(c.x, c.y, c.cx, c.cy, 1920, 1080), c.usable) << c.x << "," << c.y;
}

TEST(Geometry, HitCodesToCorners) {
    EXPECT_EQ(SizingCornerForHit(HTTOPRIGHT), 1);
    EXPECT_EQ(SizingCornerForHit(HTBOTTOMRIGHT), 2);
    EXPECT_EQ(SizingCornerForHit(HTBOTTOMLEFT), 3);
    EXPECT_EQ(SizingCornerForHit(HTTOPLEFT), 4);
    // Zero covers a plain edge as well as a hit that does no sizing, such as the caption.
    EXPECT_EQ(SizingCornerForHit(HTRIGHT), 0);
    EXPECT_EQ(SizingCornerForHit(HTCAPTION), 0);
}

TEST(FullFrameGeometry, RatioPerFormatIndex) {
    struct Case {
        int format;
        bool defined;
        float ratio;
    } const cases[] = {
        {1, true, 1.5f},  {2, true, 1.5f},        {4, true, 1.5f},         {5, true, 1.5f},
        {3, true, 1.25f}, {6, true, 1.25f},       {7, true, 16.0f / 9},    {9, true, 16.0f / 9},
        {10, true, 16.0f / 9}, {19, true, 16.0f / 9}, {99, true, 1.5f},    {0, false, 0},
        {20, false, 0},   {-1, false, 0},
    };
    for (const auto& c : cases) {
        float ratio = 0;
        EXPECT_EQ(FullFrameAspect(c.format, &ratio), c.defined) << c.format;
        // The ratio is compared only for defined formats; for the others just the false result
        // counts.
        if (c.defined) {
            EXPECT_FLOAT_EQ(ratio, c.ratio) << c.format;
        }
    }
}

TEST(FullFrameGeometry, CornerRulesOfTheProposedRectangle) {
    // A thick-frame popup: 4 pixels of border on each side.
    const int frameW = 8, frameH = 8;
    const float wide = 16.0f / 9;
    struct Case {
        const char* what;
        SizingRect proposed;
        float ratio;
        int corner;
        // Exact pixels, including the rounding down: 400 high leaves 392, times 16/9 is 696.9, cut
        // to 696, and the 8 of border make 704.
        SizingRect expected;
    } const cases[] = {
        {"bottom-right, too wide: bottom follows; 1920 wide is 1080 high", {0, 0, 1928, 900}, wide, 2,
         {0, 0, 1928, 1088}},
        {"top-left, too tall: left edge follows", {100, 100, 1060, 900}, wide, 4, {-356, 100, 1060, 900}},
        {"top-right, too wide: top edge follows", {0, 0, 1000, 500}, 1.25f, 1, {0, -301, 1000, 500}},
        {"bottom-left, too tall: left edge follows", {0, 0, 500, 1000}, 1.25f, 3, {-748, 0, 500, 1000}},
        {"bottom-right, too tall: right edge follows", {10, 20, 400, 1000}, 1.5f, 2, {10, 20, 1476, 1000}},
        {"top-right, too tall: right edge, truncated", {0, 0, 300, 400}, wide, 1, {0, 0, 704, 400}},
        {"top-left, too wide: top edge follows", {50, 50, 1258, 400}, 1.5f, 4, {50, -408, 1258, 400}},
        {"side edge made wider: bottom follows", {0, 0, 1208, 600}, 1.5f, 0, {0, 0, 1208, 808}},
        {"side edge made taller: left as proposed", {0, 0, 608, 1000}, 1.5f, 0, {0, 0, 608, 1000}},
        {"exact ratio: unchanged", {0, 0, 728, 488}, 1.5f, 2, {0, 0, 728, 488}},
    };
    for (const auto& c : cases) {
        SizingRect rc = c.proposed;
        AdjustFullFrameRect(rc, c.ratio, c.corner, frameW, frameH);
        EXPECT_TRUE(rc == c.expected) << c.what << ": got " << rc.left << "," << rc.top << "," << rc.right
                                      << "," << rc.bottom;
    }
    // Taking the border off a zero height leaves -8, so no ratio can be formed and the rectangle
    // must come back unchanged.
    SizingRect flat{0, 0, 100, 0};   // no height: nothing to hold
    AdjustFullFrameRect(flat, 1.5f, 2, frameW, frameH);
    EXPECT_TRUE(flat == (SizingRect{0, 0, 100, 0}));
}

} // namespace
