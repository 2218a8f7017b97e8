// Transform accuracy in the manner of IEEE 1180-1990, and the quality scaling
// of the quantisation tables.
#include "media/jpeg/dct.h"
#include "media/jpeg/jpeg_encoder.h"
#include "media/jpeg/jpeg_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

using namespace kmedia::jpeg;

// Reference transforms in double precision, as T.81 A.3.3 defines them,
// computed separably: basis[u][x] = C(u)/2 cos((2x+1) u pi / 16).
struct Basis {
    // Indexed by frequency first and sample position second.
    double b[8][8];
    Basis() {
        // The row for u = 0 is scaled to about 0.354 where the others use 0.5. This makes the rows
        // orthonormal, so the same matrix serves the inverse when its indices are swapped.
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                b[u][x] = (u ? 0.5 : 0.5 * M_SQRT1_2) * std::cos((2 * x + 1) * u * M_PI / 16);
    }
};
const Basis kBasis;

// Transforms the rows into t, then the columns of t, with no rounding in between. A flat block of
// 100 gives a DC of 800 and zero elsewhere.
void reference_fdct(const double in[64], double out[64]) {
    double t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += in[y * 8 + x] * kBasis.b[u][x];
            t[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += t[y * 8 + u] * kBasis.b[v][y];
            out[v * 8 + u] = s;
        }
}

// Undoes reference_fdct: rows of coefficients first, then columns, both in natural order with v as
// the row.
void reference_idct(const double in[64], double out[64]) {
    double t[64];
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) s += in[v * 8 + u] * kBasis.b[u][x];
            t[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += t[v * 8 + x] * kBasis.b[v][y];
            out[y * 8 + x] = s;
        }
}

// The IEEE 1180 random generator.
struct Ieee1180Random {
    long seed = 1;
    long next(long lo, long hi) {
        // The product can need more than 32 bits before the mask cuts it back, so long has to be
        // wide enough. The seed starts at 1 in each generator, so every run draws the same
        // numbers.
        seed = (seed * 1103515245 + 12345) & 0xffffffffL;
        const double x = static_cast<double>(seed) / 4294967295.0;
        // Scales to the number of values in the range and truncates. The first draw has x of about
        // 0.257, so next(-5, 5) gives 2 - 5 = -3.
        return static_cast<long>(x * (hi - lo + 1)) + lo;
    }
};

// Here lo is a magnitude: the test draws from -lo to hi, so {256, 255} means -256 to 255. With
// negate the same blocks are run with their signs flipped.
struct Range {
    int lo, hi;
    bool negate;
};

class IdctAccuracy : public ::testing::TestWithParam<Range> {};

TEST_P(IdctAccuracy, MeetsIeee1180Limits) {
    const Range range = GetParam();
    Ieee1180Random rnd;
    uint16_t ones[64];
    // Unit quantisers let the coefficients reach the transform unscaled, so only its own error is
    // measured.
    for (auto& q : ones) q = 1;
    InverseQuant iq;
    build_inverse_quant(ones, iq);

    constexpr int kBlocks = 10000;
    double err_sum[64] = {}, sq_sum[64] = {};
    int peak = 0;
    for (int b = 0; b < kBlocks; ++b) {
        double spatial[64], freq[64], ref[64];
        for (double& s : spatial) s = static_cast<double>(rnd.next(-range.lo, range.hi));
        if (range.negate)
            for (double& s : spatial) s = -s;
        reference_fdct(spatial, freq);
        int16_t coef_t[64];
        double coef_d[64];
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                // Both transforms must start from the same rounded 12-bit coefficients. Otherwise
                // the rounding of the input would count as an error of the inverse.
                const double c = std::clamp(std::round(freq[v * 8 + u]), -2048.0, 2047.0);
                coef_d[v * 8 + u] = c;
                // The decoder's transform takes its coefficients transposed: row 0, column 1 goes
                // to slot 8 instead of 1.
                coef_t[u * 8 + v] = static_cast<int16_t>(c);
            }
        reference_idct(coef_d, ref);
        int16_t ours[64];
        inverse_dct_raw(coef_t, iq, ours);
        for (int i = 0; i < 64; ++i) {
            // The reference is rounded and held to -256..255 before the two are compared as
            // integers.
            const int r = static_cast<int>(std::clamp(std::round(ref[i]), -256.0, 255.0));
            const int e = ours[i] - r;
            peak = std::max(peak, std::abs(e));
            err_sum[i] += e;
            sq_sum[i] += e * e;
        }
    }
    double total_sq = 0, total_err = 0, worst_sq = 0, worst_mean = 0;
    for (int i = 0; i < 64; ++i) {
        total_sq += sq_sum[i];
        total_err += err_sum[i];
        worst_sq = std::max(worst_sq, sq_sum[i] / kBlocks);
        // Signed errors are summed before the absolute value is taken, so this measures bias at
        // one position. Errors of both signs cancel here but still add up in sq_sum.
        worst_mean = std::max(worst_mean, std::abs(err_sum[i]) / kBlocks);
    }
    EXPECT_LE(peak, 1);
    EXPECT_LE(worst_sq, 0.06);
    EXPECT_LE(total_sq / (64.0 * kBlocks), 0.02);
    EXPECT_LE(worst_mean, 0.015);
    EXPECT_LE(std::abs(total_err) / (64.0 * kBlocks), 0.0015);
}

// The shortcut for blocks with only low frequencies must give bit-identical output, not just a
// close one.
TEST(InverseDct, LowFrequencyPathMatchesFullTransform) {
    uint16_t table[64];
    // Steps from 1 to 7 make a mix-up of table positions visible, which unit tables would hide.
    for (int i = 0; i < 64; ++i) table[i] = static_cast<uint16_t>(1 + i % 7);
    InverseQuant iq;
    build_inverse_quant(table, iq);
    Ieee1180Random rnd;
    for (int b = 0; b < 500; ++b) {
        int16_t coef[64] = {};
        // Only scan positions up to kLowOnlyLastIndex are filled and the rest stay zero, which is
        // the condition for taking the short path.
        for (int k = 0; k <= kLowOnlyLastIndex; ++k)
            coef[kZigzagTransposed[k]] = static_cast<int16_t>(rnd.next(-300, 300));
        int16_t full[64], low[64];
        inverse_dct_raw(coef, iq, full, false);
        inverse_dct_raw(coef, iq, low, true);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(low[i], full[i]) << b << " " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, IdctAccuracy,
                         ::testing::Values(Range{256, 255, false}, Range{256, 255, true},
                                           Range{5, 5, false}, Range{5, 5, true},
                                           Range{300, 300, false}, Range{300, 300, true}));

TEST(ForwardDct, QuantisedCoefficientsMatchReference) {
    // With unit tables, the quantised output is the exact transform rounded
    // (DC to nearest, AC with the encoder's dead zone: magnitude + 0.35,
    // truncated), off by one only where the exact value lies within 0.35 of a
    // rounding boundary (fixed-point error of the forward transform).
    uint16_t ones[64];
    for (auto& q : ones) q = 1;
    ForwardQuant fq;
    build_forward_quant(ones, fq);
    Ieee1180Random rnd;
    int off_by_one = 0;
    for (int b = 0; b < 2000; ++b) {
        int16_t in[64];
        double ind[64], ref[64];
        for (int i = 0; i < 64; ++i) {
            in[i] = static_cast<int16_t>(rnd.next(-128, 127));
            ind[i] = in[i];
        }
        reference_fdct(ind, ref);
        int32_t coef[64];
        int16_t z[64];
        forward_dct(in, coef);
        const uint64_t mask = quantize(coef, fq, z);
        for (int k = 0; k < 64; ++k) {
            // The quantiser writes in scan order while the reference is in natural order, so k
            // goes through kZigzag.
            const double exact = ref[kZigzag[k]];
            const double bias = k == 0 ? 0.5 : 0.35;
            const double shifted = std::abs(exact) + bias;
            // The bias is added to the magnitude and the sign put back afterwards. An AC value of
            // -2.7 becomes 3.05 and then -3, while 2.6 becomes 2.95 and then 2.
            const int expected = static_cast<int>(std::copysign(std::floor(shifted), exact));
            const int diff = z[k] - expected;
            ASSERT_LE(std::abs(diff), 1) << "block " << b << " k " << k << " exact " << exact;
            // Bit k of the mask must be set exactly when z[k] is nonzero.
            EXPECT_EQ((mask >> k) & 1, z[k] != 0 ? 1u : 0u);
            if (diff) {
                ++off_by_one;
                // A difference is accepted only near a whole number, where a small error in the
                // transform can tip the truncation.
                EXPECT_LT(std::abs(shifted - std::round(shifted)), 0.35) << exact;
            }
        }
    }
    // The limit is 3200 of 128000 coefficients, or 2.5 %.
    EXPECT_LT(off_by_one, 2000 * 64 * 25 / 1000);  // measured 1.6 %
}

// Checks the first and last entry of each table. Quality 75 scales by 50 %, so 16 becomes 8 and 99
// becomes 50 after rounding. Quality 15 scales by 333 %, so 16 becomes 53 and 99 is cut to 255.
TEST(QuantTables, QualityScalesAnnexKTables) {
    struct Case {
        int quality;
        int luma0, luma63, chroma0, chroma63;
    };
    // IJG scaling: q < 50 -> 5000/q percent, else 200 - 2q percent, clamped to 1..255.
    const Case cases[] = {
        {50, 16, 99, 17, 99},  {75, 8, 50, 9, 50},   {95, 2, 10, 2, 10},
        {15, 53, 255, 57, 255}, {5, 53, 255, 57, 255} /* clamped to 15 */,
        {100, 2, 10, 2, 10} /* clamped to 95 */,
    };
    for (const Case& c : cases) {
        uint16_t luma[64], chroma[64];
        scaled_quant_tables(c.quality, luma, chroma);
        EXPECT_EQ(luma[0], c.luma0) << c.quality;
        EXPECT_EQ(luma[63], c.luma63) << c.quality;
        EXPECT_EQ(chroma[0], c.chroma0) << c.quality;
        EXPECT_EQ(chroma[63], c.chroma63) << c.quality;
    }
}

TEST(QuantTables, ZigzagIsAPermutation) {
    bool seen[64] = {};
    for (uint8_t n : kZigzag) {
        ASSERT_LT(n, 64);
        // With every value below 64 and none repeated, 64 entries must cover all positions.
        EXPECT_FALSE(seen[n]);
        seen[n] = true;
    }
    // Tells the table from its transpose: the third scan position is row 1, column 0, where the
    // transposed order would have 1.
    EXPECT_EQ(kZigzag[2], 8);
    EXPECT_EQ(kZigzag[63], 63);
}

} // namespace
