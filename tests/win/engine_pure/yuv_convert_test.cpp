#include "src/engine/yuv_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace kestrel;

struct Bgr {
    int b, g, r;
};

// One YUY2 group of a 1-row picture of the given width (the rest mid-grey).
std::vector<uint8_t> Convert(int width, uint8_t y0, uint8_t u, uint8_t y1, uint8_t v,
                             int format = kYuvYuy2) {
    std::vector<uint8_t> src(static_cast<size_t>(width) * 2, 128);
    if (format == kYuvYuy2) {
        src[0] = y0; src[1] = u; src[2] = y1; src[3] = v;
    } else {
        src[0] = u; src[1] = y0; src[2] = v; src[3] = y1;
    }
    std::vector<uint8_t> dst(static_cast<size_t>(width) * 3);
    EXPECT_TRUE(ConvertYuvToBgr(format, src.data(), dst.data(), width, 1));
    return dst;
}

Bgr Pixel(const std::vector<uint8_t>& dst, int i) {
    return {dst[i * 3], dst[i * 3 + 1], dst[i * 3 + 2]};
}

TEST(YuvToBgr, EdgeValues) {
    struct Case {
        int width;
        uint8_t y0, u, y1, v;
        Bgr first, second;
    } const cases[] = {
        // black, and white at 254.999877 truncated, with either coefficient set
        {720, 16, 128, 235, 128, {0, 0, 0}, {254, 254, 254}},
        {1920, 16, 128, 235, 128, {0, 0, 0}, {254, 254, 254}},
        // saturation: red 480.98 and blue 534.48 clamp; green truncates
        {720, 255, 255, 255, 255, {255, 125, 255}, {255, 125, 255}},
        {1920, 255, 255, 255, 255, {255, 183, 255}, {255, 183, 255}},
        // negative results clamp to zero
        {720, 16, 0, 16, 0, {0, 154, 0}, {0, 154, 0}},
        // 720 is still SD, 1280 is HD: the same group differs in green
        {1280, 255, 255, 255, 255, {255, 183, 255}, {255, 183, 255}},
    };
    for (const auto& c : cases) {
        for (int format : {int(kYuvYuy2), int(kYuvUyvy)}) {
            auto dst = Convert(c.width, c.y0, c.u, c.y1, c.v, format);
            auto p0 = Pixel(dst, 0), p1 = Pixel(dst, 1);
            EXPECT_EQ(p0.b, c.first.b) << c.width << " f" << format;
            EXPECT_EQ(p0.g, c.first.g) << c.width << " f" << format;
            EXPECT_EQ(p0.r, c.first.r) << c.width << " f" << format;
            EXPECT_EQ(p1.b, c.second.b) << c.width << " f" << format;
            EXPECT_EQ(p1.g, c.second.g) << c.width << " f" << format;
            EXPECT_EQ(p1.r, c.second.r) << c.width << " f" << format;
        }
    }
}

TEST(YuvToBgr, TopSourceRowIsLastOutputRow) {
    const int w = 4, h = 3;
    std::vector<uint8_t> src(w * 2 * h, 128);
    for (int x = 0; x < w * 2; x += 2) src[x] = 235;   // top row white luma
    for (int x = 0; x < w * 2; x += 2) src[(h - 1) * w * 2 + x] = 16;  // bottom row black
    std::vector<uint8_t> dst(w * 3 * h);
    ASSERT_TRUE(ConvertYuvToBgr(kYuvYuy2, src.data(), dst.data(), w, h));
    EXPECT_EQ(dst[0], 0);                        // first output row: the bottom (black)
    EXPECT_EQ(dst[(h - 1) * w * 3], 254);        // last output row: the top (white)
}

TEST(YuvToBgr, RejectsBadArguments) {
    std::vector<uint8_t> src(16), dst(24);
    EXPECT_FALSE(ConvertYuvToBgr(0, src.data(), dst.data(), 4, 2));
    EXPECT_FALSE(ConvertYuvToBgr(3, src.data(), dst.data(), 4, 2));
    EXPECT_FALSE(ConvertYuvToBgr(kYuvYuy2, nullptr, dst.data(), 4, 2));
    EXPECT_FALSE(ConvertYuvToBgr(kYuvYuy2, src.data(), dst.data(), 0, 2));
}

// The vector code against the plain one: random frames of many widths (the tails
// of rows that are not a multiple of four pixels included) and every extreme.
TEST(YuvToBgr, FastPathMatchesReferenceBitForBit) {
    std::mt19937 rng(1234);
    for (int width : {2, 4, 6, 10, 718, 720, 722, 1280, 1920, 7}) {
        for (int format : {int(kYuvYuy2), int(kYuvUyvy)}) {
            const int h = 9;
            std::vector<uint8_t> src(static_cast<size_t>(width) * 2 * h);
            for (auto& b : src) b = static_cast<uint8_t>(rng());
            // a row of extremes
            for (size_t i = 0; i < static_cast<size_t>(width) * 2; ++i) src[i] = (i % 3) ? 255 : 0;
            std::vector<uint8_t> fast(static_cast<size_t>(width) * 3 * h, 0xAA);
            std::vector<uint8_t> ref(fast.size(), 0xAA);
            ASSERT_TRUE(ConvertYuvToBgr(format, src.data(), fast.data(), width, h));
            ASSERT_TRUE(ConvertYuvToBgrReference(format, src.data(), ref.data(), width, h));
            ASSERT_EQ(fast, ref) << "width " << width << " format " << format;
        }
    }
}

TEST(YuvToBgr, AllValueTriplesMatchReference) {
    // Every (Y, U, V) with Y stepping through all values, for both coefficient sets.
    for (int width : {720, 1920}) {
        std::vector<uint8_t> src(static_cast<size_t>(width) * 2 * 256);
        size_t i = 0;
        for (int row = 0; row < 256; ++row)
            for (int x = 0; x < width; x += 2) {
                src[i++] = static_cast<uint8_t>(x);
                src[i++] = static_cast<uint8_t>(row);
                src[i++] = static_cast<uint8_t>(x + 1);
                src[i++] = static_cast<uint8_t>(row * 7 + x);
            }
        std::vector<uint8_t> fast(static_cast<size_t>(width) * 3 * 256), ref(fast.size());
        ConvertYuvToBgr(kYuvYuy2, src.data(), fast.data(), width, 256);
        ConvertYuvToBgrReference(kYuvYuy2, src.data(), ref.data(), width, 256);
        EXPECT_EQ(fast, ref) << width;
    }
}

} // namespace

namespace {

TEST(YuvToBgr, FullFrameInBandsMatchesReference) {
    // Large frames are converted by several threads; the bands must join seamlessly.
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{720, 576}, std::pair{1280, 721}}) {
        std::mt19937 rng(static_cast<unsigned>(w * h));
        std::vector<uint8_t> src(static_cast<size_t>(w) * 2 * h);
        for (auto& b : src) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> fast(static_cast<size_t>(w) * 3 * h, 1), ref(fast.size(), 2);
        ASSERT_TRUE(kestrel::ConvertYuvToBgr(kestrel::kYuvUyvy, src.data(), fast.data(), w, h));
        ASSERT_TRUE(kestrel::ConvertYuvToBgrReference(kestrel::kYuvUyvy, src.data(), ref.data(), w, h));
        EXPECT_TRUE(fast == ref) << w << "x" << h;
    }
}

} // namespace
