// Encoder-side block matching: integer diamond search on the full-sample
// plane, then half- and quarter-sample refinement on the half-sample planes.
#pragma once

#include <cstdint>

#include "media/h264/macroblock.h"
#include "media/h264/picture.h"

namespace kmedia::h264 {

int sad_16x16(const uint8_t* a, int sa, const uint8_t* b, int sb);
// SAD of the quarter-sample prediction at absolute position (qx, qy) against src.
int sad_qpel_16x16(const Picture& ref, int qx, int qy, const uint8_t* src, int src_stride);
// The same for w x h blocks, w 8 or 16.
int sad_block(const uint8_t* a, int sa, const uint8_t* b, int sb, int w, int h);
int sad_qpel_block(const Picture& ref, int qx, int qy, const uint8_t* src, int src_stride, int w, int h);
// Sum of absolute Hadamard-transformed differences of a 4x4 block.
int satd_4x4(const uint8_t* a, int sa, const uint8_t* b, int sb);
int satd_16x16(const uint8_t* a, int sa, const uint8_t* b, int sb);

// Bits of a signed Exp-Golomb code.
inline int se_bits(int v) {
    unsigned k = v > 0 ? 2u * static_cast<unsigned>(v) - 1u : 2u * static_cast<unsigned>(-v);
    int n = 0;
    for (unsigned t = k + 1; t > 1; t >>= 1) ++n;
    return 2 * n + 1;
}

struct SearchRequest {
    const Picture* ref = nullptr;
    const uint8_t* src = nullptr;  // source block (top-left sample)
    int src_stride = 0;
    int mbx = 0, mby = 0;
    int block_x = 0, block_y = 0;  // offset of the block in the macroblock, samples
    int width = 16, height = 16;   // 16x16, 16x8 or 8x16
    Mv mvp;                        // predictor, costs count against it
    const Mv* candidates = nullptr;
    int num_candidates = 0;
    int lambda = 1;
    bool quarter = true;           // refine to quarter samples
};

struct SearchResult {
    Mv mv;
    int cost = 0;  // SAD + lambda * mvd bits
    int sad = 0;
};

// Searches a 16x16, 16x8 or 8x16 block.
SearchResult search_block(const SearchRequest& r);

} // namespace kmedia::h264
