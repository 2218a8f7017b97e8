/*
 * Builds motion-compensated blocks from a reference picture whose half-sample luma planes have
 * already been filled. For luma, the position splits into a whole-sample part and a quarter-sample
 * fraction, and the fraction selects either one plane to copy or two to average. Chroma is
 * interpolated directly from the four samples around each position. Both clamp the block's origin,
 * so far-away vectors still read inside the plane's padding.
 */
#include "media/h264/inter_pred.h"

#include <algorithm>
#include <cstring>

namespace kmedia::h264 {
namespace {

struct Source {
    int8_t plane;  // 0 full, 1 half_h (b), 2 half_v (h), 3 half_c (j), -1 none
    int8_t dx, dy;
};
// b is averaged with a, or ignored when its plane is -1. For fx = 3, fy = 1 the pair is half_h at
// the block's position and half_v one sample to the right.
struct QpelRecipe {
    Source a, b;
};

// Which full/half samples each quarter position averages (8-243 .. 8-261), [fy][fx].
constexpr QpelRecipe kRecipes[4][4] = {
    {{{0, 0, 0}, {-1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}}},
    {{{0, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {2, 0, 0}}, {{1, 0, 0}, {3, 0, 0}}, {{1, 0, 0}, {2, 1, 0}}},
    {{{2, 0, 0}, {-1, 0, 0}}, {{2, 0, 0}, {3, 0, 0}}, {{3, 0, 0}, {-1, 0, 0}}, {{3, 0, 0}, {2, 1, 0}}},
    {{{0, 0, 1}, {2, 0, 0}}, {{2, 0, 0}, {1, 0, 1}}, {{3, 0, 0}, {1, 0, 1}}, {{2, 1, 0}, {1, 0, 1}}},
};

const Plane& plane_of(const Picture& p, int which) {
    switch (which) {
    case 1: return p.half_h;
    case 2: return p.half_v;
    case 3: return p.half_c;
    default: return p.y;
    }
}

} // namespace

void predict_luma(const Picture& ref, int qx, int qy, int w, int h, uint8_t* dst, int ds) {
    const int W = ref.y.width, H = ref.y.height, pad = ref.y.pad;
    // The shift rounds down, so qx = -5 gives whole part -2 and fraction 3. The upper bound leaves
    // room for a recipe's one-sample dx or dy.
    const int ix = std::clamp(qx >> 2, -pad, W + pad - w - 2);
    const int iy = std::clamp(qy >> 2, -pad, H + pad - h - 2);
    const QpelRecipe& r = kRecipes[qy & 3][qx & 3];
    const Plane& pa = plane_of(ref, r.a.plane);
    const int sa = pa.stride;
    const uint8_t* a = pa.at(ix + r.a.dx, iy + r.a.dy);
    if (r.b.plane < 0) {
        for (int y = 0; y < h; ++y) std::memcpy(dst + y * ds, a + y * sa, static_cast<size_t>(w));
        return;
    }
    const Plane& pb = plane_of(ref, r.b.plane);
    const int sb = pb.stride;
    const uint8_t* b = pb.at(ix + r.b.dx, iy + r.b.dy);
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a + y * sa;
        const uint8_t* rb = b + y * sb;
        uint8_t* o = dst + y * ds;
        for (int x = 0; x < w; ++x) o[x] = static_cast<uint8_t>((ra[x] + rb[x] + 1) >> 1);
    }
}

void predict_chroma(const Plane& ref, int ex, int ey, int w, int h, uint8_t* dst, int ds) {
    const int W = ref.width, H = ref.height, pad = ref.pad;
    // The column at x + 1 and the row below are read even when their weights are zero, so the
    // clamp must keep both in range.
    const int ix = std::clamp(ex >> 3, -pad, W + pad - w - 2);
    const int iy = std::clamp(ey >> 3, -pad, H + pad - h - 2);
    const int fx = ex & 7, fy = ey & 7;
    // The weights sum to 64, hence + 32 and >> 6 below; fx = 2, fy = 4 gives 24, 8, 24 and 8.
    const int wa = (8 - fx) * (8 - fy), wb = fx * (8 - fy), wc = (8 - fx) * fy, wd = fx * fy;
    const int s = ref.stride;
    const uint8_t* src = ref.at(ix, iy);
    for (int y = 0; y < h; ++y) {
        const uint8_t* r0 = src + y * s;
        const uint8_t* r1 = r0 + s;
        uint8_t* o = dst + y * ds;
        for (int x = 0; x < w; ++x)
            o[x] = static_cast<uint8_t>((wa * r0[x] + wb * r0[x + 1] + wc * r1[x] + wd * r1[x + 1] + 32) >> 6);
    }
}

} // namespace kmedia::h264
