/*
 * Turns 4x4 prediction errors into quantised levels and back into pixels, in integer arithmetic.
 * forward_4x4 feeds quantize_4x4, which emits levels in zig-zag order; dequantize_4x4 and
 * inverse_4x4_add reverse this on top of the prediction. With first = 1 the DC term is left to the
 * luma or chroma DC pair, and the restored DC must go into coef[0] after dequantize_4x4, which
 * clears it. The functions share only constant tables.
 */
#include "media/h264/transform.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "media/h264/tables.h"

namespace kmedia::h264 {
namespace {

// Prediction plus residual can leave 0..255, where a bare cast would wrap 256 to 0.
inline uint8_t clip_pixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Largest level any CAVLC escape of a Main profile stream can carry.
constexpr int kMaxLevel = 2047;

// Quantises the magnitude and restores the sign, so c and -c round alike. The clamp matters for DC
// sums: at qp 0 a luma input of 32640 gives 6528, cut to 2047.
inline int16_t quant_one(int32_t c, int mf, int shift, int32_t offset) {
    const int32_t a = std::abs(c);
    int32_t l = static_cast<int32_t>((static_cast<int64_t>(a) * mf + offset) >> shift);
    if (l > kMaxLevel) l = kMaxLevel;
    return static_cast<int16_t>(c < 0 ? -l : l);
}

} // namespace

// Rows first, then columns, with no normalisation: a residual of 1 everywhere gives coef[0] = 16
// and zeros elsewhere. The quantiser multipliers absorb the uneven gains.
void forward_4x4(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride, int32_t coef[16]) {
    int32_t d[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) d[y * 4 + x] = int32_t{src[y * src_stride + x]} - pred[y * pred_stride + x];
    int32_t t[16];
    for (int y = 0; y < 4; ++y) {
        const int32_t* r = &d[y * 4];
        const int32_t s03 = r[0] + r[3], d03 = r[0] - r[3], s12 = r[1] + r[2], d12 = r[1] - r[2];
        t[y * 4 + 0] = s03 + s12;
        t[y * 4 + 1] = 2 * d03 + d12;
        t[y * 4 + 2] = s03 - s12;
        t[y * 4 + 3] = d03 - 2 * d12;
    }
    for (int x = 0; x < 4; ++x) {
        const int32_t s03 = t[x] + t[12 + x], d03 = t[x] - t[12 + x];
        const int32_t s12 = t[4 + x] + t[8 + x], d12 = t[4 + x] - t[8 + x];
        coef[x] = s03 + s12;
        coef[4 + x] = 2 * d03 + d12;
        coef[8 + x] = s03 - s12;
        coef[12 + x] = d03 - 2 * d12;
    }
}

namespace {

// Spreads the three class multipliers over all 16 raster positions at compile time, so the
// quantiser loop indexes coefficient and multiplier alike.
struct RasterScales {
    int32_t mf[6][16];
    constexpr RasterScales() : mf{} {
        for (int q = 0; q < 6; ++q)
            for (int i = 0; i < 16; ++i) mf[q][i] = kQuantMF[q][kCoefClass[i]];
    }
};
constexpr RasterScales kRasterScales;

} // namespace

int quantize_4x4(const int32_t coef[16], int qp, bool intra, int first, int16_t scan[16]) {
    // 32-bit arithmetic suffices: |coef| <= 16320 and mf <= 13107 keep the product below 2^28
    const int shift = 15 + qp / 6;
    // The fraction needed to round up is 2/3 for intra and 5/6 for inter, so inter blocks drop
    // more small coefficients.
    const int32_t offset = (int32_t{1} << shift) / (intra ? 3 : 6);
    const int32_t* mf = kRasterScales.mf[qp % 6];
    int16_t q[16];
    int any = 0;
    for (int i = 0; i < 16; ++i) {
        const int32_t a = coef[i] < 0 ? -coef[i] : coef[i];
        int32_t l = (a * mf[i] + offset) >> shift;
        l = l < kMaxLevel ? l : kMaxLevel;
        q[i] = static_cast<int16_t>(coef[i] < 0 ? -l : l);
        any |= l;
    }
    // The DC has already entered any, so a DC-only block skips the early exit but still yields
    // zeros and a count of 0.
    if (first) q[0] = 0;
    if (!any) {
        std::memset(scan, 0, 16 * sizeof(int16_t));
        return 0;
    }
    int nz = 0;
    for (int i = 0; i < 16; ++i) {
        scan[i] = q[kZigzag4x4[i]];
        nz += scan[i] != 0;
    }
    return nz;
}

// Largest SAD at which quantize_4x4 must return all zeros, so its shift and offset have to match
// the ones there. At qp 24, inter, the classes allow 33, 20 and 27, and the result is 20. DC sums
// gathered over several blocks are not covered.
int zero_block_sad_limit(int qp, bool intra) {
    const int shift = 15 + qp / 6;
    const int64_t offset = (int64_t{1} << shift) / (intra ? 3 : 6);
    static constexpr int kGain[3] = {1, 4, 2};  // per class: even/even, odd/odd, mixed
    int64_t limit = INT64_MAX;
    for (int c = 0; c < 3; ++c) {
        // |coef| * mf + offset < 2^shift for every |coef| <= gain * sad
        const int64_t per = int64_t{kGain[c]} * kQuantMF[qp % 6][c];
        limit = std::min(limit, ((int64_t{1} << shift) - offset - 1) / per);
    }
    return static_cast<int>(limit);
}

void dequantize_4x4(const int16_t scan[16], int qp, int first, int32_t coef[16]) {
    const auto& v = kDequantV[qp % 6];
    const int shift = qp / 6;
    if (first) coef[0] = 0;
    for (int i = first; i < 16; ++i) {
        const int r = kZigzag4x4[i];
        coef[r] = (int32_t{scan[i]} * v[kCoefClass[r]]) << shift;
    }
}

// dst must already hold the prediction. The halving shifts drop bits, so swapping the row and
// column passes could change the result and break the match with a decoder. A lone coef[0] of 60
// adds (60 + 32) >> 6 = 1 to each pixel.
void inverse_4x4_add(int32_t c[16], uint8_t* dst, int stride) {
    int32_t t[16];
    for (int y = 0; y < 4; ++y) {
        const int32_t* r = &c[y * 4];
        const int32_t e0 = r[0] + r[2], e1 = r[0] - r[2];
        const int32_t e2 = (r[1] >> 1) - r[3], e3 = r[1] + (r[3] >> 1);
        t[y * 4 + 0] = e0 + e3;
        t[y * 4 + 1] = e1 + e2;
        t[y * 4 + 2] = e1 - e2;
        t[y * 4 + 3] = e0 - e3;
    }
    for (int x = 0; x < 4; ++x) {
        const int32_t e0 = t[x] + t[8 + x], e1 = t[x] - t[8 + x];
        const int32_t e2 = (t[4 + x] >> 1) - t[12 + x], e3 = t[4 + x] + (t[12 + x] >> 1);
        dst[x] = clip_pixel(dst[x] + ((e0 + e3 + 32) >> 6));
        dst[stride + x] = clip_pixel(dst[stride + x] + ((e1 + e2 + 32) >> 6));
        dst[2 * stride + x] = clip_pixel(dst[2 * stride + x] + ((e1 - e2 + 32) >> 6));
        dst[3 * stride + x] = clip_pixel(dst[3 * stride + x] + ((e0 - e3 + 32) >> 6));
    }
}

namespace {

// The matrix is symmetric and its own inverse up to a factor of 16, so both luma DC directions use
// it.
void hadamard_4x4(const int32_t in[16], int32_t out[16]) {
    int32_t t[16];
    for (int y = 0; y < 4; ++y) {
        const int32_t* r = &in[y * 4];
        const int32_t s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
        t[y * 4 + 0] = s01 + s23;
        t[y * 4 + 1] = s01 - s23;
        t[y * 4 + 2] = d01 - d23;
        t[y * 4 + 3] = d01 + d23;
    }
    for (int x = 0; x < 4; ++x) {
        const int32_t s01 = t[x] + t[4 + x], d01 = t[x] - t[4 + x];
        const int32_t s23 = t[8 + x] + t[12 + x], d23 = t[8 + x] - t[12 + x];
        out[x] = s01 + s23;
        out[4 + x] = s01 - s23;
        out[8 + x] = d01 - d23;
        out[12 + x] = d01 + d23;
    }
}

} // namespace

// Sixteen DCs of 16 at qp 0, intra, sum to 256, halve to 128 and quantise to level 25;
// inverse_luma_dc returns 63 for each block.
void forward_luma_dc(const int32_t dc[16], int qp, bool intra, int16_t scan[16], int* nonzero) {
    int32_t h[16];
    hadamard_4x4(dc, h);
    const int shift = 16 + qp / 6;
    const int32_t offset = (int32_t{1} << shift) / (intra ? 3 : 6);
    const int mf = kQuantMF[qp % 6][0];
    int nz = 0;
    for (int i = 0; i < 16; ++i) {
        scan[i] = quant_one(h[kZigzag4x4[i]] / 2, mf, shift, offset);
        nz += scan[i] != 0;
    }
    *nonzero = nz;
}

void inverse_luma_dc(const int16_t scan[16], int qp, int32_t dc[16]) {
    int32_t c[16];
    for (int i = 0; i < 16; ++i) c[kZigzag4x4[i]] = scan[i];
    int32_t f[16];
    hadamard_4x4(c, f);
    const int32_t scale = 16 * kDequantV[qp % 6][0];
    for (int i = 0; i < 16; ++i) {
        // From qp 36 the right shift 6 - qp / 6 would reach zero and then go negative, so the
        // scaling turns into a left shift without rounding.
        if (qp >= 36)
            dc[i] = (f[i] * scale) << (qp / 6 - 6);
        else
            dc[i] = (f[i] * scale + (1 << (5 - qp / 6))) >> (6 - qp / 6);
    }
}

void forward_chroma_dc(const int32_t dc[4], int qp, bool intra, int16_t levels[4], int* nonzero) {
    const int32_t h[4] = {dc[0] + dc[1] + dc[2] + dc[3], dc[0] - dc[1] + dc[2] - dc[3],
                          dc[0] + dc[1] - dc[2] - dc[3], dc[0] - dc[1] - dc[2] + dc[3]};
    const int shift = 16 + qp / 6;
    const int32_t offset = (int32_t{1} << shift) / (intra ? 3 : 6);
    const int mf = kQuantMF[qp % 6][0];
    int nz = 0;
    for (int i = 0; i < 4; ++i) {
        levels[i] = quant_one(h[i], mf, shift, offset);
        nz += levels[i] != 0;
    }
    *nonzero = nz;
}

void inverse_chroma_dc(const int16_t c[4], int qp, int32_t dc[4]) {
    const int32_t f[4] = {c[0] + c[1] + c[2] + c[3], c[0] - c[1] + c[2] - c[3],
                          c[0] + c[1] - c[2] - c[3], c[0] - c[1] - c[2] + c[3]};
    const int32_t scale = 16 * kDequantV[qp % 6][0];
    // No rounding term here, unlike luma: at qp 1 a sum of 1 gives 176 >> 5 = 5, while -1 gives
    // -6.
    for (int i = 0; i < 4; ++i) dc[i] = ((f[i] * scale) << (qp / 6)) >> 5;
}

} // namespace kmedia::h264
