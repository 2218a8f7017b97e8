// Block matching for P pictures: full-pel search seeded by neighbour and
// previous-picture vectors, then half-pel refinement; plus the MPEG-2 half-pel
// prediction used by both motion search and reconstruction.
#pragma once

#include "media/mpeg2v/picture.h"

#include <cstdint>

namespace kmedia::mpeg2 {

struct MotionVector {
    int16_t x = 0;  // half-pel units
    int16_t y = 0;
    bool operator==(const MotionVector&) const = default;
};

// 16x16 (or 8x8 for chroma) prediction from `ref` at block origin (bx, by) moved
// by the half-pel vector (hx, hy) already in that plane's units.
void predict_block(const Plane& ref, int bx, int by, int hx, int hy, int size, uint8_t* out,
                   int out_stride);

int sad16(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride);

struct MotionSearchResult {
    MotionVector mv;
    int sad = 0;       // of mv
    int zero_sad = 0;  // of the zero vector
};

// Candidates are tried first; vectors pay lambda per bit of their difference to
// `predictor`. The result stays within the picture and within +-max_range
// half-pels on each axis.
MotionSearchResult search_motion(const Plane& src, const Plane& ref, int mb_x, int mb_y,
                                 const MotionVector* candidates, int candidate_count,
                                 MotionVector predictor, int max_range, int lambda);

} // namespace kmedia::mpeg2
