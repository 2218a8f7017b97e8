/*
 * Finds a motion vector for one 16x16 luma macroblock and builds half-pel predictions from a
 * reference plane. The search works on cost, which is SAD plus lambda times an estimate of the
 * vector bits: it starts at the zero vector, tries the candidates, walks downhill in full-pel
 * steps, widens the search if the match is poor, and ends with the eight half-pel neighbours. The
 * SADs it returns carry no vector cost, so the caller can compare them directly. Block reads are
 * not bounds checked here; the search tests a position before it reads samples there.
 */
#include "media/mpeg2v/motion.h"

#include <algorithm>
#include <cstdlib>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kmedia::mpeg2 {

namespace {

// A half-pel axis averages neighbouring samples and rounds up, so 10 and 11 give 11. It also reads
// one column or row beyond Size, which must exist in the plane.
template <int Size>
void predict_sized(const uint8_t* p, int s, bool half_x, bool half_y, uint8_t* out,
                   int out_stride) {
    if (!half_x && !half_y) {
        for (int y = 0; y < Size; ++y, p += s, out += out_stride)
            for (int x = 0; x < Size; ++x) out[x] = p[x];
    } else if (half_x && !half_y) {
        for (int y = 0; y < Size; ++y, p += s, out += out_stride)
            for (int x = 0; x < Size; ++x) out[x] = static_cast<uint8_t>((p[x] + p[x + 1] + 1) >> 1);
    } else if (!half_x) {
        for (int y = 0; y < Size; ++y, p += s, out += out_stride)
            for (int x = 0; x < Size; ++x) out[x] = static_cast<uint8_t>((p[x] + p[x + s] + 1) >> 1);
    } else {
        for (int y = 0; y < Size; ++y, p += s, out += out_stride)
            for (int x = 0; x < Size; ++x)
                out[x] = static_cast<uint8_t>(
                    (uint16_t(p[x]) + p[x + 1] + p[x + s] + p[x + s + 1] + 2) >> 2);
    }
}

} // namespace

void predict_block(const Plane& ref, int bx, int by, int hx, int hy, int size, uint8_t* out,
                   int out_stride) {
    // Shift and mask split negative vectors correctly: hx = -3 gives a full-pel offset of -2 and a
    // half-pel flag of 1, which is -1.5 samples.
    const int x0 = bx + (hx >> 1), y0 = by + (hy >> 1);
    const uint8_t* p = ref.data.data() + static_cast<size_t>(y0) * ref.stride + x0;
    if (size == 16) predict_sized<16>(p, ref.stride, hx & 1, hy & 1, out, out_stride);
    else predict_sized<8>(p, ref.stride, hx & 1, hy & 1, out, out_stride);
}

int sad16(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride) {
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, a += a_stride, b += b_stride) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        // psadbw yields one sum per 8-byte half, so the two 64-bit lanes are added at the end. The
        // total is at most 256 * 255 = 65280.
        acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    }
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
    int sum = 0;
    for (int y = 0; y < 16; ++y, a += a_stride, b += b_stride)
        for (int x = 0; x < 16; ++x) sum += std::abs(a[x] - b[x]);
    return sum;
#endif
}

namespace {

// SAD against a half-pel position for the search. The diagonal case averages
// pairwise (pavgb), a close stand-in for the exact four-sample rounding that
// reconstruction uses.
int sad16_half(const uint8_t* cur, int cur_stride, const uint8_t* p, int s, bool hx, bool hy) {
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, cur += cur_stride, p += s) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i r;
        if (hx && hy) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s + 1));
            // Rounding up twice can exceed the exact result: samples 1, 0, 0, 0 give 1 here, but
            // (1 + 2) >> 2 = 0 in predict_sized.
            r = _mm_avg_epu8(_mm_avg_epu8(a, b), _mm_avg_epu8(c, d));
        } else if (hx) {
            r = _mm_avg_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)));
        } else {
            // Also reached when neither flag is set, so callers must pass at least one half-pel
            // axis.
            r = _mm_avg_epu8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s)));
        }
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(c0, r));
    }
    return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
    uint8_t pred[256];
    predict_sized<16>(p, s, hx, hy, pred, 16);
    return sad16(cur, cur_stride, pred, 16);
#endif
}

// One plus the bit length of |d|: 0 gives 1, 1 gives 2, 3 gives 3 and 4 gives 4. vector_cost
// subtracts 2 so that a vector equal to the predictor costs nothing.
int mv_bits(int d) {
    d = std::abs(d);
    int b = 1;
    while (d) {
        ++b;
        d >>= 1;
    }
    return b;
}

// State of one search. It holds references to the planes and a pointer into the source, so it must
// not outlive the call. cost() reads the reference unchecked; test inside() first.
struct Searcher {
    const Plane& src;
    const Plane& ref;
    int ox, oy;          // macroblock origin in luma samples
    int min_x, max_x, min_y, max_y;  // full-pel vector bounds
    int lambda;
    const uint8_t* cur;
    MotionVector pred;

    // Half-pel vector cost: roughly the bits of its difference to the predictor.
    int vector_cost(int hx, int hy) const {
        return lambda * (mv_bits(hx - pred.x) + mv_bits(hy - pred.y) - 2);
    }
    int cost(int fx, int fy) const {
        const uint8_t* r = ref.data.data() + static_cast<size_t>(oy + fy) * ref.stride + ox + fx;
        return sad16(cur, src.stride, r, ref.stride) + vector_cost(2 * fx, 2 * fy);
    }
    bool inside(int fx, int fy) const {
        return fx >= min_x && fx <= max_x && fy >= min_y && fy <= max_y;
    }
};

} // namespace

MotionSearchResult search_motion(const Plane& src, const Plane& ref, int mb_x, int mb_y,
                                 const MotionVector* candidates, int candidate_count,
                                 MotionVector predictor, int max_range, int lambda) {
    const int ox = mb_x * 16, oy = mb_y * 16;
    // With max_range 30 this is 14 full-pels, or 28 half-pels, so a half-pel step reaches 29 at
    // most.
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
               src.data.data() + static_cast<size_t>(oy) * src.stride + ox,
               predictor};

    MotionSearchResult result;
    int best_x = 0, best_y = 0;
    // The zero vector keeps the block inside the picture, so there is a valid result even when
    // every candidate is rejected.
    int best = s.cost(0, 0);
    result.zero_sad = best - s.vector_cost(0, 0);
    for (int i = 0; i < candidate_count; ++i) {
        // Candidates are in half-pels; the shift rounds down, so 5 becomes 2 and -5 becomes -3.
        const int fx = candidates[i].x >> 1, fy = candidates[i].y >> 1;
        if ((fx == best_x && fy == best_y) || !s.inside(fx, fy)) continue;
        const int c = s.cost(fx, fy);
        if (c < best) best = c, best_x = fx, best_y = fy;
    }
    // Moves to the cheapest of the four neighbours until none is strictly cheaper, for at most 32
    // steps. The new position is kept in nx, ny so that all four are measured around the same
    // centre.
    auto descend = [&] {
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
    };
    descend();
    // Poorly matched: rings around the winner and around zero catch motion that
    // no candidate predicted, and local minima of repetitive texture.
    if (best - s.vector_cost(2 * best_x, 2 * best_y) > 768) {
        static constexpr int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                           {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
        // Copied before the loops because best_x and best_y change inside them; the rings stay
        // around the position where the descent ended.
        const int centres[2][2] = {{best_x, best_y}, {0, 0}};
        for (const auto& centre : centres) {
            for (int step : {16, 8, 4, 2}) {
                for (auto& d : ring) {
                    const int fx = centre[0] + d[0] * step, fy = centre[1] + d[1] * step;
                    if (!s.inside(fx, fy)) continue;
                    const int c = s.cost(fx, fy);
                    if (c < best) best = c, best_x = fx, best_y = fy;
                }
            }
            // With zero as the best vector the second centre is left out. If the descent also
            // ended at zero, its rings would only repeat the same 32 points.
            if (!best_x && !best_y) break;
        }
        descend();
    }

    // Half-pel refinement around the full-pel winner.
    int hx = best_x * 2, hy = best_y * 2;
    // The full-pel cost already includes its vector cost, so half-pel positions compete on equal
    // terms and win only when strictly cheaper.
    int best_half = best;
    const int base_x = hx, base_y = hy;
    uint8_t pred[256];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (!dx && !dy) continue;
            const int vx = base_x + dx, vy = base_y + dy;
            if (std::abs(vx) > max_range || std::abs(vy) > max_range) continue;
            const int px = ox + (vx >> 1), py = oy + (vy >> 1);
            // An odd component needs one more column or row. At ox = 1904 in a 1920 wide plane, vx
            // = 1 would need 1904 + 17 = 1921 columns and is rejected.
            if (px < 0 || py < 0 || px + 16 + (vx & 1) > ref.width ||
                py + 16 + (vy & 1) > ref.height)
                continue;
            const uint8_t* rp = ref.data.data() + static_cast<size_t>(py) * ref.stride + px;
            const int c = sad16_half(s.cur, src.stride, rp, ref.stride, vx & 1, vy & 1) +
                          s.vector_cost(vx, vy);
            if (c < best_half) best_half = c, hx = vx, hy = vy;
        }
    result.mv = {static_cast<int16_t>(hx), static_cast<int16_t>(hy)};
    if (hx == 0 && hy == 0) {
        result.sad = result.zero_sad;
    } else {
        // Measured again with the exact predictor, because the search cost includes vector bits
        // and may use the approximate diagonal average.
        predict_block(ref, ox, oy, hx, hy, 16, pred, 16);
        result.sad = sad16(s.cur, src.stride, pred, 16);
    }
    return result;
}

} // namespace kmedia::mpeg2
