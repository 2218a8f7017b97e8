// 8x8 forward and inverse DCT as separable single-precision matrix products laid
// out for the vectoriser (eight lanes per step). Single precision keeps the
// inverse far inside the IEEE 1180 limits MPEG-2 decoders are held to, which a
// 32-bit fixed-point product of this shape cannot do without overflow risk.
#pragma once

#include <cstdint>

namespace kmedia::mpeg2 {

// Spatial samples (-256..255) in, coefficients (-2048..2047) out, raster order.
void forward_dct(int16_t block[64]);
// Coefficients in, spatial samples out (not clipped), raster order.
void inverse_dct(int16_t block[64]);

// Double-precision references for tests.
void reference_forward_dct(const double in[64], double out[64]);
void reference_inverse_dct(const double in[64], double out[64]);

} // namespace kmedia::mpeg2
