// In-loop deblocking filter (8.7) over a whole decoded frame picture.
#pragma once

#include "media/h264/macroblock.h"
#include "media/h264/picture.h"

namespace kmedia::h264 {

// Filters macroblock rows [row_begin, row_end) in raster order; rows must be
// filtered in order, each after the previous one.
void deblock_rows(Picture& pic, const MbGrid& grid, int row_begin, int row_end);

} // namespace kmedia::h264
