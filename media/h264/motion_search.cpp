/*
 * Finds a motion vector for one block of the encoder's source picture by comparing it with a
 * reference picture. The cost is the sum of absolute differences plus lambda times the bits needed
 * to code the vector's distance from its predictor. The search starts from the zero vector, the
 * predictor and the caller's candidates, walks to a local minimum in whole samples, then tries
 * half- and quarter-sample positions around it. Fractional positions are read from the reference's
 * half-sample planes, so those planes must be filled in before a search. The Hadamard-based
 * measures stand apart and are not used by the search.
 */
#include "media/h264/motion_search.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KMEDIA_H264_SSE2 1
#endif

namespace kmedia::h264 {

// Either branch returns the same sum, at most 16 * 16 * 255 = 65280. Unaligned loads let a and b
// start at any sample.
int sad_16x16(const uint8_t* a, int sa, const uint8_t* b, int sb) {
#ifdef KMEDIA_H264_SSE2
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * sa));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * sb));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    // _mm_sad_epu8 leaves one sum for each 8-byte half in its own 64-bit lane, so the two lanes
    // are added here.
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
    int s = 0;
    for (int y = 0; y < 16; ++y) {
        const uint8_t* ra = a + y * sa;
        const uint8_t* rb = b + y * sb;
        for (int x = 0; x < 16; ++x) s += std::abs(int{ra[x]} - int{rb[x]});
    }
    return s;
#endif
}

namespace {

int sad_avg_16x16(const uint8_t* a, int sa, const uint8_t* b, int sb, const uint8_t* src, int ss) {
#ifdef KMEDIA_H264_SSE2
    // pavgb rounds up, as the quarter-sample average does
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + y * sa));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * sb));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + y * ss));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_avg_epu8(va, vb), vs));
    }
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
    int s = 0;
    for (int y = 0; y < 16; ++y) {
        const uint8_t* ra = a + y * sa;
        const uint8_t* rb = b + y * sb;
        const uint8_t* rs = src + y * ss;
        for (int x = 0; x < 16; ++x) s += std::abs(((int{ra[x]} + rb[x] + 1) >> 1) - rs[x]);
    }
    return s;
#endif
}

// Maps the plane numbers of kSrc to planes. A second-plane entry of -1 means that no averaging is
// needed, and callers must test for it first, since it would land in the default case.
const Plane& plane_of(const Picture& p, int which) {
    switch (which) {
    case 1: return p.half_h;
    case 2: return p.half_v;
    case 3: return p.half_c;
    default: return p.y;
    }
}

// Same recipes as the predictor: [fy][fx] -> (plane, dx, dy) x 2.
constexpr int8_t kSrc[4][4][6] = {
    {{0, 0, 0, -1, 0, 0}, {0, 0, 0, 1, 0, 0}, {1, 0, 0, -1, 0, 0}, {0, 1, 0, 1, 0, 0}},
    {{0, 0, 0, 2, 0, 0}, {1, 0, 0, 2, 0, 0}, {1, 0, 0, 3, 0, 0}, {1, 0, 0, 2, 1, 0}},
    {{2, 0, 0, -1, 0, 0}, {2, 0, 0, 3, 0, 0}, {3, 0, 0, -1, 0, 0}, {3, 0, 0, 2, 1, 0}},
    {{0, 0, 1, 2, 0, 0}, {2, 0, 0, 1, 0, 1}, {3, 0, 0, 1, 0, 1}, {2, 1, 0, 1, 0, 1}},
};

} // namespace

// The SSE2 path reads 8 samples per row for any width other than 16, so w must be 8 or 16.
int sad_block(const uint8_t* a, int sa, const uint8_t* b, int sb, int w, int h) {
    if (w == 16 && h == 16) return sad_16x16(a, sa, b, sb);
#ifdef KMEDIA_H264_SSE2
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a + y * sa;
        const uint8_t* rb = b + y * sb;
        if (w == 16) {
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ra)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb))));
        } else {
            acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ra)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rb))));
        }
    }
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
    int s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s += std::abs(int{a[y * sa + x]} - int{b[y * sb + x]});
    return s;
#endif
}

int sad_qpel_block(const Picture& ref, int qx, int qy, const uint8_t* src, int ss, int w, int h) {
    if (w == 16 && h == 16) return sad_qpel_16x16(ref, qx, qy, src, ss);
    // Shift and mask split negative positions correctly too: qx = -1 gives ix = -1 and fraction 3,
    // which with qy = 0 averages full sample 0 with the half_h sample at -1.
    const int ix = qx >> 2, iy = qy >> 2;
    const int8_t* r = kSrc[qy & 3][qx & 3];
    const Plane& pa = plane_of(ref, r[0]);
    const uint8_t* a = pa.at(ix + r[1], iy + r[2]);
    // Full- and half-sample positions exist ready-made in one plane; only quarter positions need
    // the average of two.
    if (r[3] < 0) return sad_block(a, pa.stride, src, ss, w, h);
    const Plane& pb = plane_of(ref, r[3]);
    const uint8_t* b = pb.at(ix + r[4], iy + r[5]);
    int s = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s += std::abs(((int{a[y * pa.stride + x]} + b[y * pb.stride + x] + 1) >> 1) - src[y * ss + x]);
    return s;
}

int sad_qpel_16x16(const Picture& ref, int qx, int qy, const uint8_t* src, int ss) {
    const int ix = qx >> 2, iy = qy >> 2;
    const int8_t* r = kSrc[qy & 3][qx & 3];
    const Plane& pa = plane_of(ref, r[0]);
    const uint8_t* a = pa.at(ix + r[1], iy + r[2]);
    if (r[3] < 0) return sad_16x16(a, pa.stride, src, ss);
    const Plane& pb = plane_of(ref, r[3]);
    return sad_avg_16x16(a, pa.stride, pb.at(ix + r[4], iy + r[5]), pb.stride, src, ss);
}

// Transforms the difference block by rows, then by columns. The order and sign of the coefficients
// do not matter because only their magnitudes are summed.
int satd_4x4(const uint8_t* a, int sa, const uint8_t* b, int sb) {
    int d[16];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) d[y * 4 + x] = int{a[y * sa + x]} - b[y * sb + x];
    int t[16];
    for (int y = 0; y < 4; ++y) {
        const int* r = &d[y * 4];
        const int s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
        t[y * 4 + 0] = s01 + s23;
        t[y * 4 + 1] = s01 - s23;
        t[y * 4 + 2] = d01 - d23;
        t[y * 4 + 3] = d01 + d23;
    }
    int s = 0;
    for (int x = 0; x < 4; ++x) {
        const int s01 = t[x] + t[4 + x], d01 = t[x] - t[4 + x];
        const int s23 = t[8 + x] + t[12 + x], d23 = t[8 + x] - t[12 + x];
        s += std::abs(s01 + s23) + std::abs(s01 - s23) + std::abs(d01 - d23) + std::abs(d01 + d23);
    }
    // A uniform difference of 1 gives a single coefficient of 16 and so a result of 8.
    return s >> 1;
}

int satd_16x16(const uint8_t* a, int sa, const uint8_t* b, int sb) {
    int s = 0;
    for (int y = 0; y < 16; y += 4)
        for (int x = 0; x < 16; x += 4) s += satd_4x4(a + y * sa + x, sa, b + y * sb + x, sb);
    return s;
}

SearchResult search_block(const SearchRequest& r) {
    const Picture& ref = *r.ref;
    const int W = ref.width(), H = ref.height();
    const int bx = r.mbx * 16 + r.block_x, by = r.mby * 16 + r.block_y;
    const int bw = r.width, bh = r.height;
    // keep every read, sub-sample taps included, inside the padded planes
    const int min_x = -bx - 32, max_x = W - bx - bw + 32;
    // The block may lie up to 32 samples outside the picture on each side. For W = 640, bx = 0 and
    // bw = 16, x runs from -32 to 656.
    const int min_y = -by - 32, max_y = H - by - bh + 32;
    // Takes quarter-sample units. A vector equal to the predictor still costs 2 * lambda, one bit
    // per component; differences of 1 and -2 cost lambda * (3 + 5).
    auto mv_cost = [&](int qx, int qy) { return r.lambda * (se_bits(qx - r.mvp.x) + se_bits(qy - r.mvp.y)); };
    auto full_cost = [&](int x, int y, int* sad) {
        *sad = sad_block(ref.y.at(bx + x, by + y), ref.y.stride, r.src, r.src_stride, bw, bh);
        return *sad + mv_cost(x * 4, y * 4);
    };
    int best_x = 0, best_y = 0, best_sad = 0;
    // The zero vector is costed without a range check, so best holds a real cost before any
    // candidate is compared with it.
    int best = full_cost(0, 0, &best_sad);
    auto try_full = [&](int x, int y) {
        if (x < min_x || x > max_x || y < min_y || y > max_y) return false;
        int sad;
        const int c = full_cost(x, y, &sad);
        // Strictly less, so on a tie the position tried earlier stays, and the diamond cannot
        // swing between equal costs.
        if (c < best) {
            best = c;
            best_sad = sad;
            best_x = x;
            best_y = y;
            return true;
        }
        return false;
    };
    // Rounds quarter samples to the nearest whole sample: 5 becomes 1, 6 becomes 2 and -6 becomes
    // -1.
    try_full((r.mvp.x + 2) >> 2, (r.mvp.y + 2) >> 2);
    for (int i = 0; i < r.num_candidates; ++i) try_full((r.candidates[i].x + 2) >> 2, (r.candidates[i].y + 2) >> 2);
    // small diamond until it settles
    for (int iter = 0; iter < 24; ++iter) {
        // The centre is fixed for the round while best_x and best_y change, so all four probes
        // surround the same point. Each round moves at most one sample, 24 in all.
        const int cx = best_x, cy = best_y;
        bool moved = false;
        moved |= try_full(cx - 1, cy);
        moved |= try_full(cx + 1, cy);
        moved |= try_full(cx, cy - 1);
        moved |= try_full(cx, cy + 1);
        if (!moved) break;
    }
    SearchResult res;
    int qx = best_x * 4, qy = best_y * 4;
    int best_q = best;
    int best_q_sad = best_sad;
    const int x0 = bx * 4, y0 = by * 4;
    // Probes around the position held on entry and keeps the cheapest. best_q starts as the
    // whole-sample cost, so a fractional position has to beat that.
    auto refine = [&](int step, int directions) {
        const int cx = qx, cy = qy;
        static constexpr int kDirs[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int k = 0; k < directions; ++k) {
            const auto& d = kDirs[k];
            const int nx = cx + d[0] * step, ny = cy + d[1] * step;
            // The SAD needs an absolute picture position, hence x0 and y0, while the vector cost
            // needs the displacement alone.
            const int sad = sad_qpel_block(ref, x0 + nx, y0 + ny, r.src, r.src_stride, bw, bh);
            const int c = sad + mv_cost(nx, ny);
            if (c < best_q) {
                best_q = c;
                best_q_sad = sad;
                qx = nx;
                qy = ny;
            }
        }
    };
    // a near-perfect integer match is not worth refining
    if (best_sad > bw * bh / 2) {
        // Runs only above half a level of difference per sample, which is 128 for 16x16 and 64 for
        // 16x8. The half-sample step must come first, since the quarter step tests just the four
        // nearest positions around its winner.
        refine(2, 8);
        if (r.quarter) refine(1, 4);
    }
    res.mv = Mv{static_cast<int16_t>(qx), static_cast<int16_t>(qy)};
    res.cost = best_q;
    res.sad = best_q_sad;
    return res;
}

} // namespace kmedia::h264
