// Macroblock layer of the decoder: one slice of a frame picture (I, P or B;
// frame or field prediction; frame or field DCT; either scan).
#pragma once

#include "media/mpeg2v/picture.h"

#include <cstddef>
#include <cstdint>

namespace kmedia::mpeg2 {

struct PictureInfo {
    int temporal_reference = 0;
    int coding_type = 1;  // 1 I, 2 P, 3 B
    int f_code[2][2] = {{15, 15}, {15, 15}};
    int intra_dc_precision = 0;
    int picture_structure = 3;
    bool top_field_first = false;
    bool frame_pred_frame_dct = true;
    bool concealment_motion_vectors = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    bool repeat_first_field = false;
    bool progressive_frame = true;
};

struct SliceContext {
    int mb_width = 0, mb_height = 0;
    const PictureInfo* picture = nullptr;
    const uint8_t* intra_matrix = nullptr;      // raster order
    const uint8_t* non_intra_matrix = nullptr;
    Picture420* current = nullptr;
    const Picture420* forward = nullptr;        // P and B
    const Picture420* backward = nullptr;       // B
};

enum class SliceResult { ok, damaged, unsupported };

// `data` starts after the slice start code and ends before the next start code.
SliceResult decode_slice(const SliceContext& ctx, int slice_vertical_position, const uint8_t* data,
                         size_t size);

} // namespace kmedia::mpeg2
