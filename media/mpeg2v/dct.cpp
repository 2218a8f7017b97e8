#include "media/mpeg2v/dct.h"

#include <array>
#include <cmath>

namespace kmedia::mpeg2 {
namespace {

constexpr int kBits = 13;

// basis[k][n] = c(k)/2 * cos((2n+1)k pi / 16) scaled by 2^13.
struct Basis {
    int32_t m[8][8];
};

Basis make_basis() {
    Basis b{};
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n) {
            const double c = (k == 0 ? std::sqrt(0.5) : 1.0) * 0.5 *
                             std::cos((2 * n + 1) * k * M_PI / 16.0);
            b.m[k][n] = static_cast<int32_t>(std::lround(c * (1 << kBits)));
        }
    return b;
}

const Basis& basis() {
    static const Basis b = make_basis();
    return b;
}

struct FloatBasis {
    float m[8][8];
};

FloatBasis make_float_basis() {
    FloatBasis b{};
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            b.m[k][n] = static_cast<float>((k == 0 ? std::sqrt(0.5) : 1.0) * 0.5 *
                                           std::cos((2 * n + 1) * k * M_PI / 16.0));
    return b;
}

const FloatBasis& float_basis() {
    static const FloatBasis b = make_float_basis();
    return b;
}

// out[n][c] = sum_k M[k][n] * in[k][c]: the inverse on columns, 8 lanes at a time.
inline void inverse_columns(const float in[64], float out[64]) {
    const FloatBasis& b = float_basis();
    for (int n = 0; n < 8; ++n) {
        float acc[8] = {};
        for (int k = 0; k < 8; ++k) {
            const float w = b.m[k][n];
            for (int c = 0; c < 8; ++c) acc[c] += w * in[k * 8 + c];
        }
        for (int c = 0; c < 8; ++c) out[n * 8 + c] = acc[c];
    }
}

// out[k][c] = sum_n M[k][n] * in[n][c] (columns transformed, 8 lanes at a time),
// descaled by `shift`.
inline void transform_columns(const int32_t in[64], int32_t out[64], int shift) {
    const Basis& b = basis();
    const int32_t round = 1 << (shift - 1);
    for (int k = 0; k < 8; ++k) {
        int32_t acc[8];
        for (int c = 0; c < 8; ++c) acc[c] = round;
        for (int n = 0; n < 8; ++n) {
            const int32_t w = b.m[k][n];
            for (int c = 0; c < 8; ++c) acc[c] += w * in[n * 8 + c];
        }
        for (int c = 0; c < 8; ++c) out[k * 8 + c] = acc[c] >> shift;
    }
}

inline void transpose(const int32_t in[64], int32_t out[64]) {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) out[c * 8 + r] = in[r * 8 + c];
}

} // namespace

void forward_dct(int16_t block[64]) {
    int32_t a[64], t[64];
    for (int i = 0; i < 64; ++i) a[i] = block[i];
    transform_columns(a, t, kBits - 3);  // keep 3 fractional bits
    transpose(t, a);
    transform_columns(a, t, kBits + 3);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            int32_t v = t[c * 8 + r];
            block[r * 8 + c] = static_cast<int16_t>(v < -2048 ? -2048 : v > 2047 ? 2047 : v);
        }
}

void inverse_dct(int16_t block[64]) {
    // Single precision keeps the error far inside the IEEE 1180 limits, which a
    // 32-bit fixed-point matrix product cannot without overflow risk.
    float a[64], t[64];
    for (int i = 0; i < 64; ++i) a[i] = block[i];
    inverse_columns(a, t);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) a[c * 8 + r] = t[r * 8 + c];
    inverse_columns(a, t);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const float v = std::nearbyint(t[c * 8 + r]);
            block[r * 8 + c] = static_cast<int16_t>(v < -32768.f ? -32768.f : v > 32767.f ? 32767.f : v);
        }
}

namespace {

// c(u)/2 * cos((2x+1)u pi/16), the orthonormal 1-D basis in double precision.
struct ReferenceBasis {
    double m[8][8];
    ReferenceBasis() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                m[u][x] = (u ? 1.0 : std::sqrt(0.5)) * 0.5 * std::cos((2 * x + 1) * u * M_PI / 16);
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
