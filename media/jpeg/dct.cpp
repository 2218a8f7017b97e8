#include "media/jpeg/dct.h"

#include "media/jpeg/jpeg_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kmedia::jpeg {

constexpr double kPi = 3.14159265358979323846;
namespace {

// AAN scale of frequency k: 1 for k = 0, sqrt(2) cos(k pi / 16) otherwise.
double aan_scale(int k) {
    return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * kPi / 16.0);
}

constexpr int kFixBits = 13;
constexpr int32_t fix(double c) { return static_cast<int32_t>(c * (1 << kFixBits) + 0.5); }
constexpr int32_t kC0707 = fix(0.707106781);
constexpr int32_t kC0382 = fix(0.382683433);
constexpr int32_t kC0541 = fix(0.541196100);
constexpr int32_t kC1306 = fix(1.306562965);

inline int32_t mul(int32_t x, int32_t c) { return (x * c + (1 << (kFixBits - 1))) >> kFixBits; }

// One AAN pass down the columns of d (rows of eight lanes), in place.
void fdct_pass(int32_t* d) {
    for (int c = 0; c < 8; ++c) {
        const int32_t t0 = d[0 * 8 + c] + d[7 * 8 + c], t7 = d[0 * 8 + c] - d[7 * 8 + c];
        const int32_t t1 = d[1 * 8 + c] + d[6 * 8 + c], t6 = d[1 * 8 + c] - d[6 * 8 + c];
        const int32_t t2 = d[2 * 8 + c] + d[5 * 8 + c], t5 = d[2 * 8 + c] - d[5 * 8 + c];
        const int32_t t3 = d[3 * 8 + c] + d[4 * 8 + c], t4 = d[3 * 8 + c] - d[4 * 8 + c];
        // even part
        const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        d[0 * 8 + c] = t10 + t11;
        d[4 * 8 + c] = t10 - t11;
        const int32_t z1 = mul(t12 + t13, kC0707);
        d[2 * 8 + c] = t13 + z1;
        d[6 * 8 + c] = t13 - z1;
        // odd part
        const int32_t o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
        const int32_t z5 = mul(o10 - o12, kC0382);
        const int32_t z2 = mul(o10, kC0541) + z5;
        const int32_t z4 = mul(o12, kC1306) + z5;
        const int32_t z3 = mul(o11, kC0707);
        const int32_t z11 = t7 + z3, z13 = t7 - z3;
        d[5 * 8 + c] = z13 + z2;
        d[3 * 8 + c] = z13 - z2;
        d[1 * 8 + c] = z11 + z4;
        d[7 * 8 + c] = z11 - z4;
    }
}

template <typename T>
void transpose(T* d) {
    for (int i = 0; i < 8; ++i)
        for (int j = i + 1; j < 8; ++j) std::swap(d[i * 8 + j], d[j * 8 + i]);
}

// One inverse AAN pass down the columns of d, in place. With kLowOnly, rows
// 4..7 are known to be zero and are not read.
template <bool kLowOnly>
void idct_pass(float* d) {
    for (int c = 0; c < 8; ++c) {
        const float d0 = d[0 * 8 + c], d1 = d[1 * 8 + c], d2 = d[2 * 8 + c], d3 = d[3 * 8 + c];
        const float d4 = kLowOnly ? 0.0f : d[4 * 8 + c], d5 = kLowOnly ? 0.0f : d[5 * 8 + c];
        const float d6 = kLowOnly ? 0.0f : d[6 * 8 + c], d7 = kLowOnly ? 0.0f : d[7 * 8 + c];
        // even part
        const float e10 = d0 + d4, e11 = d0 - d4;
        const float e13 = d2 + d6;
        const float e12 = (d2 - d6) * 1.414213562f - e13;
        const float t0 = e10 + e13, t3 = e10 - e13, t1 = e11 + e12, t2 = e11 - e12;
        // odd part
        const float z13 = d5 + d3, z10 = d5 - d3;
        const float z11 = d1 + d7, z12 = d1 - d7;
        const float t7 = z11 + z13;
        const float t11 = (z11 - z13) * 1.414213562f;
        const float z5 = (z10 + z12) * 1.847759065f;
        const float t10 = z5 - z12 * 1.082392200f;
        const float t12 = z5 - z10 * 2.613125930f;
        const float t6 = t12 - t7, t5 = t11 - t6, t4 = t10 - t5;
        d[0 * 8 + c] = t0 + t7;
        d[7 * 8 + c] = t0 - t7;
        d[1 * 8 + c] = t1 + t6;
        d[6 * 8 + c] = t1 - t6;
        d[2 * 8 + c] = t2 + t5;
        d[5 * 8 + c] = t2 - t5;
        d[3 * 8 + c] = t3 + t4;
        d[4 * 8 + c] = t3 - t4;
    }
}

// Both passes; the result is in natural order, rows of eight.
// kLowOnly: only the 4x4 lowest frequencies may be non-zero.
template <bool kLowOnly>
void idct_float(const int16_t coef[64], const InverseQuant& q, float d[64]) {
    float t[64];
    for (int i = 0; i < (kLowOnly ? 32 : 64); ++i) t[i] = coef[i] * q.multiplier[i];
    idct_pass<kLowOnly>(t);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) d[i * 8 + j] = t[j * 8 + i];
    idct_pass<kLowOnly>(d);
}

constexpr auto make_zigzag_transposed() {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k) {
        const int n = kZigzag[k];
        t[k] = static_cast<uint8_t>((n % 8) * 8 + n / 8);
    }
    return t;
}
constexpr auto kZigzagTransposedArray = make_zigzag_transposed();

// AC coefficients round towards zero a little (a dead zone): small noise
// coefficients cost many bits and little error.
constexpr float kAcRounding = 0.35f;


} // namespace

const uint8_t kZigzagTransposed[64] = {
#define Z(i) kZigzagTransposedArray[i]
    Z(0),  Z(1),  Z(2),  Z(3),  Z(4),  Z(5),  Z(6),  Z(7),  Z(8),  Z(9),  Z(10), Z(11), Z(12),
    Z(13), Z(14), Z(15), Z(16), Z(17), Z(18), Z(19), Z(20), Z(21), Z(22), Z(23), Z(24), Z(25),
    Z(26), Z(27), Z(28), Z(29), Z(30), Z(31), Z(32), Z(33), Z(34), Z(35), Z(36), Z(37), Z(38),
    Z(39), Z(40), Z(41), Z(42), Z(43), Z(44), Z(45), Z(46), Z(47), Z(48), Z(49), Z(50), Z(51),
    Z(52), Z(53), Z(54), Z(55), Z(56), Z(57), Z(58), Z(59), Z(60), Z(61), Z(62), Z(63)
#undef Z
};

void forward_dct(const int16_t in[64], int32_t out[64]) {
    // Four extra fraction bits through both passes; quantisation divides them out.
    int32_t t[64];
    for (int i = 0; i < 64; ++i) t[i] = in[i] * 16;
    fdct_pass(t);  // columns: t[vertical * 8 + x]
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) out[i * 8 + j] = t[j * 8 + i];
    fdct_pass(out);  // rows: out[horizontal * 8 + vertical]
}

void build_forward_quant(const uint16_t table_natural[64], ForwardQuant& out) {
    for (int h = 0; h < 8; ++h)
        for (int v = 0; v < 8; ++v) {
            const double divisor = table_natural[v * 8 + h] * aan_scale(h) * aan_scale(v) * 8.0 * 16.0;
            out.reciprocal[h * 8 + v] = static_cast<float>(1.0 / divisor);
            out.rounding[h * 8 + v] = h + v == 0 ? 0.5f : kAcRounding;
        }
}

uint64_t quantize(const int32_t coef[64], const ForwardQuant& q, int16_t zigzag_out[64]) {
    // Quantise in the transform's order (vectorised), then reorder.
    int16_t quantised[64];
    for (int i = 0; i < 64; ++i) {
        const float v = static_cast<float>(coef[i]) * q.reciprocal[i];
        quantised[i] = static_cast<int16_t>(v + (v < 0 ? -q.rounding[i] : q.rounding[i]));
    }
    for (int k = 0; k < 64; ++k) zigzag_out[k] = quantised[kZigzagTransposedArray[k]];
    uint8_t nonzero[64];
    for (int k = 0; k < 64; ++k) nonzero[k] = zigzag_out[k] != 0;
    // Eight 0/1 bytes to eight bits: byte i lands on bit 56 + i of the product.
    uint64_t mask = 0;
    for (int g = 0; g < 8; ++g) {
        uint64_t bytes;
        std::memcpy(&bytes, nonzero + g * 8, 8);
        mask |= ((bytes * 0x0102040810204080ull) >> 56) << (g * 8);
    }
    return mask;
}

void build_inverse_quant(const uint16_t table_natural[64], InverseQuant& out) {
    for (int h = 0; h < 8; ++h)
        for (int v = 0; v < 8; ++v)
            out.multiplier[h * 8 + v] =
                static_cast<float>(table_natural[v * 8 + h] * aan_scale(h) * aan_scale(v) / 8.0);
}

void inverse_dct(const int16_t coef[64], const InverseQuant& q, uint8_t* out, ptrdiff_t stride,
                 bool low_only) {
    float d[64];
    if (low_only)
        idct_float<true>(coef, q, d);
    else
        idct_float<false>(coef, q, d);
    uint8_t px[64];
    for (int i = 0; i < 64; ++i) {
        const int v = static_cast<int>(d[i] + 128.5f);  // negative values clamp below anyway
        px[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    for (int y = 0; y < 8; ++y) std::memcpy(out + y * stride, px + y * 8, 8);
}

void inverse_dct_raw(const int16_t coef[64], const InverseQuant& q, int16_t out[64], bool low_only) {
    float d[64];
    if (low_only)
        idct_float<true>(coef, q, d);
    else
        idct_float<false>(coef, q, d);
    for (int i = 0; i < 64; ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::floor(d[i] + 0.5f), -256.0f, 255.0f));
}

} // namespace kmedia::jpeg
