#include "media/mpeg2v/motion.h"

#include <algorithm>
#include <cstdlib>
#include <climits>

namespace kmedia::mpeg2 {

void predict_block(const Plane& ref, int bx, int by, int hx, int hy, int size, uint8_t* out,
                   int out_stride) {
    const int x0 = bx + (hx >> 1), y0 = by + (hy >> 1);
    const bool half_x = hx & 1, half_y = hy & 1;
    const int s = ref.stride;
    const uint8_t* p = ref.data.data() + static_cast<size_t>(y0) * s + x0;
    for (int y = 0; y < size; ++y, p += s, out += out_stride) {
        if (!half_x && !half_y) {
            for (int x = 0; x < size; ++x) out[x] = p[x];
        } else if (half_x && !half_y) {
            for (int x = 0; x < size; ++x) out[x] = static_cast<uint8_t>((p[x] + p[x + 1] + 1) >> 1);
        } else if (!half_x) {
            for (int x = 0; x < size; ++x) out[x] = static_cast<uint8_t>((p[x] + p[x + s] + 1) >> 1);
        } else {
            for (int x = 0; x < size; ++x)
                out[x] = static_cast<uint8_t>((p[x] + p[x + 1] + p[x + s] + p[x + s + 1] + 2) >> 2);
        }
    }
}

int sad16(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride) {
    int sum = 0;
    for (int y = 0; y < 16; ++y, a += a_stride, b += b_stride)
        for (int x = 0; x < 16; ++x) sum += std::abs(a[x] - b[x]);
    return sum;
}

namespace {

struct Searcher {
    const Plane& src;
    const Plane& ref;
    int ox, oy;          // macroblock origin in luma samples
    int min_x, max_x, min_y, max_y;  // full-pel vector bounds
    int lambda;
    const uint8_t* cur;

    int cost(int fx, int fy) const {
        const uint8_t* r = ref.data.data() + static_cast<size_t>(oy + fy) * ref.stride + ox + fx;
        return sad16(cur, src.stride, r, ref.stride) +
               lambda * (std::abs(fx) + std::abs(fy) > 0 ? 2 : 0);
    }
    bool inside(int fx, int fy) const {
        return fx >= min_x && fx <= max_x && fy >= min_y && fy <= max_y;
    }
};

int mv_bits(int d) {
    d = std::abs(d);
    int b = 1;
    while (d) {
        ++b;
        d >>= 1;
    }
    return b;
}

} // namespace

MotionSearchResult search_motion(const Plane& src, const Plane& ref, int mb_x, int mb_y,
                                 const MotionVector* candidates, int candidate_count,
                                 int max_range, int lambda) {
    const int ox = mb_x * 16, oy = mb_y * 16;
    const int range = max_range / 2 - 1;  // full-pel, leaves room for a half-pel step
    Searcher s{src,
               ref,
               ox,
               oy,
               std::max(-range, -ox),
               std::min(range, ref.width - 16 - ox),
               std::max(-range, -oy),
               std::min(range, ref.height - 16 - oy),
               lambda,
               src.data.data() + static_cast<size_t>(oy) * src.stride + ox};

    MotionSearchResult result;
    int best_x = 0, best_y = 0;
    int best = s.cost(0, 0);
    result.zero_sad = best;
    for (int i = 0; i < candidate_count; ++i) {
        const int fx = candidates[i].x >> 1, fy = candidates[i].y >> 1;
        if ((fx == best_x && fy == best_y) || !s.inside(fx, fy)) continue;
        const int c = s.cost(fx, fy);
        if (c < best) best = c, best_x = fx, best_y = fy;
    }
    // A coarse ring catches motion that no candidate predicted.
    if (best > 256) {
        static constexpr int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                           {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
        const int cx = best_x, cy = best_y;
        for (int step : {8, 4}) {
            for (auto& d : ring) {
                const int fx = cx + d[0] * step, fy = cy + d[1] * step;
                if (!s.inside(fx, fy)) continue;
                const int c = s.cost(fx, fy);
                if (c < best) best = c, best_x = fx, best_y = fy;
            }
        }
    }
    // Small diamond descent.
    for (int iter = 0; iter < 32; ++iter) {
        static constexpr int diamond[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
        int nx = best_x, ny = best_y;
        for (auto& d : diamond) {
            const int fx = best_x + d[0], fy = best_y + d[1];
            if (!s.inside(fx, fy)) continue;
            const int c = s.cost(fx, fy);
            if (c < best) best = c, nx = fx, ny = fy;
        }
        if (nx == best_x && ny == best_y) break;
        best_x = nx;
        best_y = ny;
    }

    // Half-pel refinement around the full-pel winner.
    int hx = best_x * 2, hy = best_y * 2;
    int best_half = best - lambda * (best_x || best_y ? 2 : 0);
    best_half += lambda * (mv_bits(hx) + mv_bits(hy)) / 2;
    const int base_x = hx, base_y = hy;
    uint8_t pred[256];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const int vx = base_x + dx, vy = base_y + dy;
            if (std::abs(vx) > max_range || std::abs(vy) > max_range) continue;
            const int px = ox + (vx >> 1), py = oy + (vy >> 1);
            if (px < 0 || py < 0 || px + 16 + (vx & 1) > ref.width ||
                py + 16 + (vy & 1) > ref.height)
                continue;
            predict_block(ref, ox, oy, vx, vy, 16, pred, 16);
            const int c = sad16(s.cur, src.stride, pred, 16) +
                          lambda * (mv_bits(vx) + mv_bits(vy)) / 2;
            if (c < best_half) best_half = c, hx = vx, hy = vy;
        }
    result.mv = {static_cast<int16_t>(hx), static_cast<int16_t>(hy)};
    if (hx == 0 && hy == 0) {
        result.sad = result.zero_sad;
    } else {
        predict_block(ref, ox, oy, hx, hy, 16, pred, 16);
        result.sad = sad16(s.cur, src.stride, pred, 16);
    }
    return result;
}

} // namespace kmedia::mpeg2
