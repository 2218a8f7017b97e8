/*
 * Transforms 8x8 blocks between samples and coefficients, with a fast float path working in place
 * and a slow double path to compare against. The fast functions convert to float, run a column
 * pass, transpose, run the same pass again and transpose back, so both dimensions share one
 * routine. The passes leave a fixed factor on each coefficient, which the AanScale table corrects
 * on output for the forward transform and on input for the inverse. SSE2 does the integer
 * conversions where available, with a scalar fallback.
 */
#include "media/mpeg2v/dct.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kmedia::mpeg2 {
namespace {

// Arai-Agui-Nakajima factorisation: 5 multiplies per 8-point pass, the
// per-coefficient scale folded into one table. Each pass runs over the eight
// columns in lock-step so the compiler turns every statement into vector code.
// aan[k] = cos(k pi/16) * sqrt(2), aan[0] = 1.
struct AanScale {
    float forward[64];  // output scale of the forward transform
    float inverse[64];  // input scale of the inverse transform
    AanScale() {
        double aan[8];
        aan[0] = 1.0;
        for (int k = 1; k < 8; ++k) aan[k] = std::cos(k * std::numbers::pi / 16) * std::sqrt(2.0);
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v) {
                // The two passes give 8 * aan[u] * aan[v] times the orthonormal coefficient. A
                // flat block of 100 sums to 6400 at u = v = 0, and 1/8 brings it to 800.
                forward[u * 8 + v] = static_cast<float>(1.0 / (8.0 * aan[u] * aan[v]));
                // In the other direction a lone DC of 800 enters the passes as 100, and they
                // spread it unchanged over all 64 samples.
                inverse[u * 8 + v] = static_cast<float>(aan[u] * aan[v] / 8.0);
            }
    }
};
const AanScale& aan_scale() {
    // Built on the first call; C++ makes the initialisation of a local static thread-safe, so
    // blocks may be transformed from several threads.
    static const AanScale s;
    return s;
}

// One forward pass down the columns of d (row-major 8x8), in place.
inline void forward_pass(float* d) {
    for (int c = 0; c < 8; ++c) {
        // Sums of mirrored rows feed the even outputs and differences the odd ones. All eight
        // inputs are read before row 0 is written, which is what allows working in place.
        const float t0 = d[0 * 8 + c] + d[7 * 8 + c], t7 = d[0 * 8 + c] - d[7 * 8 + c];
        const float t1 = d[1 * 8 + c] + d[6 * 8 + c], t6 = d[1 * 8 + c] - d[6 * 8 + c];
        const float t2 = d[2 * 8 + c] + d[5 * 8 + c], t5 = d[2 * 8 + c] - d[5 * 8 + c];
        const float t3 = d[3 * 8 + c] + d[4 * 8 + c], t4 = d[3 * 8 + c] - d[4 * 8 + c];
        // even part
        const float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        d[0 * 8 + c] = t10 + t11;
        d[4 * 8 + c] = t10 - t11;
        const float z1 = (t12 + t13) * 0.707106781f;
        d[2 * 8 + c] = t13 + z1;
        d[6 * 8 + c] = t13 - z1;
        // odd part
        const float o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
        // Sharing z5 computes z2 and z4 from o10 and o12 with three multiplies instead of four.
        const float z5 = (o10 - o12) * 0.382683433f;
        const float z2 = 0.541196100f * o10 + z5;
        const float z4 = 1.306562965f * o12 + z5;
        const float z3 = o11 * 0.707106781f;
        const float z11 = t7 + z3, z13 = t7 - z3;
        d[5 * 8 + c] = z13 + z2;
        d[3 * 8 + c] = z13 - z2;
        d[1 * 8 + c] = z11 + z4;
        d[7 * 8 + c] = z11 - z4;
    }
}

// One inverse pass down the columns of d, in place.
inline void inverse_pass(float* d) {
    for (int c = 0; c < 8; ++c) {
        // even part
        const float e10 = d[0 * 8 + c] + d[4 * 8 + c], e11 = d[0 * 8 + c] - d[4 * 8 + c];
        const float e13 = d[2 * 8 + c] + d[6 * 8 + c];
        const float e12 = (d[2 * 8 + c] - d[6 * 8 + c]) * 1.414213562f - e13;
        const float e0 = e10 + e13, e3 = e10 - e13, e1 = e11 + e12, e2 = e11 - e12;
        // odd part
        const float z13 = d[5 * 8 + c] + d[3 * 8 + c], z10 = d[5 * 8 + c] - d[3 * 8 + c];
        const float z11 = d[1 * 8 + c] + d[7 * 8 + c], z12 = d[1 * 8 + c] - d[7 * 8 + c];
        const float o7 = z11 + z13;
        const float o11 = (z11 - z13) * 1.414213562f;
        const float z5 = (z10 + z12) * 1.847759065f;
        const float o10 = 1.082392200f * z12 - z5;
        const float o12 = -2.613125930f * z10 + z5;
        // The odd terms form a chain: o5 needs o6 and o4 needs o5, so this order must stay.
        const float o6 = o12 - o7, o5 = o11 - o6, o4 = o10 + o5;
        d[0 * 8 + c] = e0 + o7;
        d[7 * 8 + c] = e0 - o7;
        d[1 * 8 + c] = e1 + o6;
        d[6 * 8 + c] = e1 - o6;
        d[2 * 8 + c] = e2 + o5;
        d[5 * 8 + c] = e2 - o5;
        d[4 * 8 + c] = e3 + o4;
        d[3 * 8 + c] = e3 - o4;
    }
}

// The two arrays must not overlap, or elements would be overwritten before they are read.
inline void transpose(const float* in, float* out) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) out[c * 8 + r] = in[r * 8 + c];
}

// int16 -> float, times scale (or 1).
inline void load_block(const int16_t* in, float* out, const float* scale) {
#if defined(__SSE2__)
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // The sign word, 0 or -1, becomes the upper half of each 32-bit integer, as SSE2 has no
        // sign-extending unpack; -2 (0xFFFE) becomes 0xFFFFFFFE.
        const __m128i sign = _mm_srai_epi16(v, 15);
        __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, sign));
        __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, sign));
        if (scale) {
            lo = _mm_mul_ps(lo, _mm_loadu_ps(scale + i));
            hi = _mm_mul_ps(hi, _mm_loadu_ps(scale + i + 4));
        }
        _mm_storeu_ps(out + i, lo);
        _mm_storeu_ps(out + i + 4, hi);
    }
#else
    for (int i = 0; i < 64; ++i) out[i] = scale ? in[i] * scale[i] : in[i];
#endif
}

// float (times scale, or 1) -> int16, rounded to nearest and clamped to [lo, hi].
inline void store_block(const float* in, int16_t* out, const float* scale, int16_t lo, int16_t hi) {
#if defined(__SSE2__)
    const __m128i vlo = _mm_set1_epi16(lo), vhi = _mm_set1_epi16(hi);
    for (int i = 0; i < 64; i += 8) {
        __m128 a = _mm_loadu_ps(in + i), b = _mm_loadu_ps(in + i + 4);
        if (scale) {
            a = _mm_mul_ps(a, _mm_loadu_ps(scale + i));
            b = _mm_mul_ps(b, _mm_loadu_ps(scale + i + 4));
        }
        // The conversion follows the current rounding mode, by default nearest with ties to even,
        // so 2.5 becomes 2. The pack then saturates to 16 bits, so the clamp below can work on
        // int16 lanes.
        __m128i v = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        v = _mm_min_epi16(_mm_max_epi16(v, vlo), vhi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const float v = std::clamp(scale ? in[i] * scale[i] : in[i], float(lo), float(hi));
        // nearbyint follows the current rounding mode like the SSE2 conversion, so both branches
        // agree on ties.
        out[i] = static_cast<int16_t>(std::nearbyint(v));
    }
#endif
}

} // namespace

void forward_dct(int16_t block[64]) {
    alignas(32) float a[64], t[64];
    load_block(block, a, nullptr);
    forward_pass(a);
    transpose(a, t);
    forward_pass(t);
    transpose(t, a);
    store_block(a, block, aan_scale().forward, -2048, 2047);
}

void inverse_dct(int16_t block[64]) {
    alignas(32) float a[64], t[64];
    load_block(block, a, aan_scale().inverse);
    inverse_pass(a);
    transpose(a, t);
    inverse_pass(t);
    transpose(t, a);
    // The limits are the full int16 range, so results may lie outside the sample range and the
    // caller has to clip them.
    store_block(a, block, nullptr, -32768, 32767);
}

namespace {

// c(u)/2 * cos((2x+1)u pi/16), the orthonormal 1-D basis in double precision.
struct ReferenceBasis {
    double m[8][8];
    ReferenceBasis() {
        // The extra sqrt(0.5) for u = 0 makes all rows unit length, so the inverse is simply the
        // transpose.
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                m[u][x] = (u ? 1.0 : std::sqrt(0.5)) * 0.5 * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
    }
};
const ReferenceBasis& reference_basis() {
    static const ReferenceBasis b;
    return b;
}

} // namespace

void reference_forward_dct(const double in[64], double out[64]) {
    const auto& b = reference_basis();
    double t[64];
    // Columns go into t first, then rows into out. The input is read completely before out is
    // written, so both may be the same array.
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += b.m[u][y] * in[y * 8 + x];
            t[u * 8 + x] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += b.m[v][x] * t[u * 8 + x];
            out[u * 8 + v] = s;
        }
}

void reference_inverse_dct(const double in[64], double out[64]) {
    const auto& b = reference_basis();
    double t[64];
    for (int y = 0; y < 8; ++y)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            // Summing over u rather than y applies the transposed basis, which undoes
            // reference_forward_dct.
            for (int u = 0; u < 8; ++u) s += b.m[u][y] * in[u * 8 + v];
            t[y * 8 + v] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += b.m[v][x] * t[y * 8 + v];
            out[y * 8 + x] = s;
        }
}

} // namespace kmedia::mpeg2
