// 8x8 transforms of baseline JPEG. The forward transform is a separable
// fixed-point AAN (Arai, Agui, Nakajima) factorisation whose output scale is
// folded into quantisation; the inverse is the same factorisation in single
// precision, with dequantisation and scale folded into one multiplier per
// coefficient. Both are written as eight-lane loops so the compiler vectorises them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmedia::jpeg {

// Forward transform of level-shifted samples (-128..127, natural order). The
// result is AAN-scaled and transposed: index = horizontal * 8 + vertical.
void forward_dct(const int16_t in[64], int32_t out[64]);

// Reciprocal divisors for forward_dct output of one quantisation table.
struct ForwardQuant {
    float reciprocal[64];  // indexed like forward_dct output
    float rounding[64];    // added to the magnitude before truncation
};
void build_forward_quant(const uint16_t table_natural[64], ForwardQuant& out);

// Quantises forward_dct output into zig-zag order; returns a mask with bit k
// set when zig-zag coefficient k is non-zero.
uint64_t quantize(const int32_t coef[64], const ForwardQuant& q, int16_t zigzag_out[64]);

// Dequantisation and AAN scale for the inverse, indexed like the coefficient
// block the decoder fills: index = horizontal * 8 + vertical (transposed).
struct InverseQuant {
    float multiplier[64];
};
void build_inverse_quant(const uint16_t table_natural[64], InverseQuant& out);
// Position in the transposed block of the k-th zig-zag coefficient.
extern const uint8_t kZigzagTransposed[64];

// Inverse transform of a transposed coefficient block, +128, clamped, to pixels.
// low_only: the caller knows only the 4x4 lowest frequencies are non-zero
// (zig-zag index 9 at most), which allows a shorter transform.
void inverse_dct(const int16_t coef[64], const InverseQuant& q, uint8_t* out, ptrdiff_t stride,
                 bool low_only = false);
// The same transform without level shift, clamped to -256..255, for accuracy tests.
void inverse_dct_raw(const int16_t coef[64], const InverseQuant& q, int16_t out[64], bool low_only = false);
// Highest zig-zag index whose coefficient lies in the 4x4 lowest frequencies throughout.
constexpr int kLowOnlyLastIndex = 9;

} // namespace kmedia::jpeg
