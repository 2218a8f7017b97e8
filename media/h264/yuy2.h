// Conversion between packed YUY2 (4:2:2) and the coder's 4:2:0 pictures.
#pragma once

#include <cstdint>

#include "media/h264/picture.h"

namespace kmedia::h264 {

// Fills pic (allocated to macroblock multiples >= width x height) from a YUY2
// frame, repeating the last column and row into the padding macroblocks. Chroma
// lines are combined within each field when interlaced, so fields stay apart.
void yuy2_to_picture(const uint8_t* src, int stride, int width, int height, bool interlaced, Picture& pic);
// The same for macroblock rows [mb_row_begin, mb_row_end) only.
void yuy2_to_picture_rows(const uint8_t* src, int stride, int width, int height, bool interlaced, Picture& pic,
                          int mb_row_begin, int mb_row_end);

// Writes the top-left width x height of pic as YUY2; chroma lines are repeated
// within each field when interlaced.
void picture_to_yuy2(const Picture& pic, int width, int height, int crop_x, int crop_y, bool interlaced,
                     uint8_t* dst, int stride);

} // namespace kmedia::h264
