// Macroblock layer of the encoder: codes one slice (one macroblock row) of an I
// or P frame picture and reconstructs it exactly as a decoder will.
#pragma once

#include "media/mpeg2v/bit_buffer.h"
#include "media/mpeg2v/motion.h"
#include "media/mpeg2v/picture.h"

#include <cstdint>

namespace kmedia::mpeg2 {

struct QuantState {
    int quantiser_scale_code = 1;
    int quantiser_scale = 2;
    int32_t intra_recip[64];  // 16*65536 / (W * quantiser_scale)
    int32_t inter_recip[64];
    void setup(int scale_code, bool non_linear);
};

struct PictureCoding {
    const Picture420* source = nullptr;
    const Picture420* reference = nullptr;  // null for I pictures
    Picture420* recon = nullptr;
    int mb_width = 0;
    int mb_height = 0;
    bool predicted = false;
    int intra_dc_precision = 1;
    bool field_dct = false;  // frame_pred_frame_dct off: per-macroblock DCT type
    int f_code = 3;
    const QuantState* quant = nullptr;
    MotionVector* vectors = nullptr;             // this picture, one per macroblock
    const MotionVector* previous_vectors = nullptr;  // last P picture's, or null
    MotionVector global_vector;                      // its dominant vector
};

struct SliceStats {
    int intra = 0, skipped = 0;
};

void code_slice(const PictureCoding& pc, int mb_row, BitBuffer& out, SliceStats& stats);

} // namespace kmedia::mpeg2
