/*
 * Measures the in-place int16_t transforms inverse_dct and forward_dct against reference
 * transforms in double. Each random block passes through both, and the differences are gathered as
 * sums per position or as one peak. The generators have fixed seeds, so a failure repeats from run
 * to run.
 */
#include "media/mpeg2v/dct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace kmedia::mpeg2;

// IEEE 1180: random blocks in [-L, H], reference forward DCT rounded to integers,
// then the inverse under test against the reference inverse.
struct Range {
    int low, high;
    bool negate;
};

TEST(Idct, MeetsIeee1180Accuracy) {
    const Range ranges[] = {{-256, 255, false}, {-5, 5, false}, {-300, 300, false},
                            {-256, 255, true},  {-5, 5, true},  {-300, 300, true}};
    for (const auto& range : ranges) {
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> dist(range.low, range.high);
        double err_sum[64] = {}, sq_sum[64] = {};
        int peak = 0;
        const int blocks = 10000;
        for (int n = 0; n < blocks; ++n) {
            double in[64], coef[64], ref[64];
            // Negating turns -256..255 into -255..256, so a bias towards one sign shows up in one
            // of the two runs.
            for (auto& v : in) v = range.negate ? -dist(rng) : dist(rng);
            reference_forward_dct(in, coef);
            int16_t test[64];
            for (int i = 0; i < 64; ++i) {
                // The rounded, clamped value is written back to coef, so both inverses start from
                // the same integers and forward rounding adds no error.
                coef[i] = std::clamp(std::round(coef[i]), -2048.0, 2047.0);
                test[i] = static_cast<int16_t>(coef[i]);
            }
            reference_inverse_dct(coef, ref);
            inverse_dct(test);
            for (int i = 0; i < 64; ++i) {
                // Both sides are clamped before comparison, so 258 against 256 counts as no error.
                const int r = std::clamp(static_cast<int>(std::round(ref[i])), -256, 255);
                const int t = std::clamp<int>(test[i], -256, 255);
                const int e = t - r;
                peak = std::max(peak, std::abs(e));
                err_sum[i] += e;
                sq_sum[i] += e * e;
            }
        }
        double overall_mse = 0, overall_mean = 0;
        for (int i = 0; i < 64; ++i) {
            // Over 10000 blocks, 0.06 allows a squared error sum of 600 per position, and 0.015 a
            // net drift of 150.
            EXPECT_LE(sq_sum[i] / blocks, 0.06) << range.low << " pos " << i;
            EXPECT_LE(std::fabs(err_sum[i] / blocks), 0.015) << range.low << " pos " << i;
            overall_mse += sq_sum[i];
            overall_mean += err_sum[i];
        }
        EXPECT_LE(peak, 1);
        EXPECT_LE(overall_mse / (64.0 * blocks), 0.02);
        EXPECT_LE(std::fabs(overall_mean / (64.0 * blocks)), 0.0015);
    }
}

TEST(Idct, ZeroInZeroOut) {
    int16_t b[64] = {};
    inverse_dct(b);
    for (int v : b) EXPECT_EQ(v, 0);
}

TEST(Fdct, CloseToReference) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> dist(-256, 255);
    int worst = 0;
    for (int n = 0; n < 2000; ++n) {
        double in[64], ref[64];
        int16_t test[64];
        // One draw fills both arrays, because the inner assignment yields the value that is cast.
        for (int i = 0; i < 64; ++i) test[i] = static_cast<int16_t>(in[i] = dist(rng));
        reference_forward_dct(in, ref);
        forward_dct(test);
        for (int i = 0; i < 64; ++i)
            worst = std::max(worst, static_cast<int>(std::fabs(test[i] - std::round(ref[i]))));
    }
    EXPECT_LE(worst, 1);
}

} // namespace
