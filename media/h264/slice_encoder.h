// Codes the macroblocks of one slice: mode decision, transform and
// quantisation, CAVLC, and the reconstruction a decoder will make.
#pragma once

#include <cstdint>

#include "media/core/bits.h"
#include "media/h264/macroblock.h"
#include "media/h264/params.h"
#include "media/h264/picture.h"

namespace kmedia::h264 {

struct SliceJob {
    const Picture* src = nullptr;
    Picture* rec = nullptr;
    const Picture* ref = nullptr;  // null for I slices
    MbGrid* grid = nullptr;
    const Sps* sps = nullptr;
    const Pps* pps = nullptr;
    SliceHeader header;            // first_mb, type, qp_delta filled in
    int qp = 26;
    int slice_index = 0;
    int row_begin = 0, row_end = 0;
};

// Writes the slice NAL's RBSP (header, data, trailing bits) into bw.
void encode_slice(const SliceJob& job, BitWriter& bw);

} // namespace kmedia::h264
