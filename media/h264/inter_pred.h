// Motion-compensated prediction (8.4.2.2): quarter-sample luma from the
// reference's half-sample planes, eighth-sample bilinear chroma.
#pragma once

#include <cstdint>

#include "media/h264/picture.h"

namespace kmedia::h264 {

// Block of w x h at absolute quarter-sample position (qx, qy); any position is
// allowed (samples outside the picture repeat its edge).
void predict_luma(const Picture& ref, int qx, int qy, int w, int h, uint8_t* dst, int dst_stride);
// Chroma block at absolute eighth-sample position.
void predict_chroma(const Plane& ref, int ex, int ey, int w, int h, uint8_t* dst, int dst_stride);

} // namespace kmedia::h264
