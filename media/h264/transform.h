// Integer transforms and (de)quantisation of 4x4 blocks (8.5.10-8.5.12) and
// their forward counterparts. Coefficient blocks are raster order unless
// named "scan" (zig-zag order).
#pragma once

#include <cstdint>

namespace kmedia::h264 {

// residual = src - pred, forward core transform.
void forward_4x4(const uint8_t* src, int src_stride, const uint8_t* pred, int pred_stride, int32_t coef[16]);
// Quantises raster coef into scan order levels from scan index `first`; returns
// the number of non-zero levels. Intra blocks round with 1/3, inter with 1/6.
int quantize_4x4(const int32_t coef[16], int qp, bool intra, int first, int16_t scan[16]);
// Largest 4x4 SAD whose block is certain to quantise to all zeros: every
// coefficient is bounded by the SAD times its basis gain (1, 2 or 4).
int zero_block_sad_limit(int qp, bool intra);

// Scan-order levels -> dequantised raster coefficients (DC excluded when first == 1).
void dequantize_4x4(const int16_t scan[16], int qp, int first, int32_t coef[16]);
// Inverse transform of dequantised raster coefficients, added to dst.
void inverse_4x4_add(int32_t coef[16], uint8_t* dst, int stride);

// Intra 16x16 luma DC: dc[16] are raster (by 4x4 block position) DC coefficients.
void forward_luma_dc(const int32_t dc[16], int qp, bool intra, int16_t scan[16], int* nonzero);
// Scan levels -> dequantised DC for each raster 4x4 block position.
void inverse_luma_dc(const int16_t scan[16], int qp, int32_t dc[16]);

// Chroma DC (4:2:0, 2x2): dc[4] raster; levels in raster == scan order.
void forward_chroma_dc(const int32_t dc[4], int qp, bool intra, int16_t levels[4], int* nonzero);
void inverse_chroma_dc(const int16_t levels[4], int qp, int32_t dc[4]);

} // namespace kmedia::h264
