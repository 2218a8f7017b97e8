// Intra prediction (8.3). Neighbour samples are read from the reconstructed
// picture around `nb` (the block's top-left sample); the prediction goes to
// `out`, which may be the same place.
#pragma once

#include <cstdint>

namespace kmedia::h264 {

struct IntraAvail {
    bool top = false, left = false, top_left = false, top_right = false;
};

// Neighbour availability of luma 4x4 block `raster` (y * 4 + x) of a
// macroblock whose left, top, top-left and top-right macroblocks have `mb`.
IntraAvail intra4x4_block_avail(int raster, const IntraAvail& mb);

// Whether a mode only uses available neighbours.
bool intra4x4_mode_usable(int mode, const IntraAvail& a);
bool intra16x16_mode_usable(int mode, const IntraAvail& a);
bool intra_chroma_mode_usable(int mode, const IntraAvail& a);

void predict_intra4x4(int mode, const uint8_t* nb, int nb_stride, const IntraAvail& a, uint8_t* out, int out_stride);
void predict_intra16x16(int mode, const uint8_t* nb, int nb_stride, const IntraAvail& a, uint8_t* out, int out_stride);
// 8x8 chroma block of 4:2:0.
void predict_intra_chroma(int mode, const uint8_t* nb, int nb_stride, const IntraAvail& a, uint8_t* out, int out_stride);

} // namespace kmedia::h264
