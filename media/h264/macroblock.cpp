/*
 * Derives the values that H.264 macroblock coding predicts from neighbouring blocks: motion
 * vectors, coefficient-count contexts and intra 4x4 modes. The grid holds one record per
 * macroblock, and a neighbour counts only if it lies in the picture, has been given a kind and
 * belongs to the same slice. The predictors only read, so the grid must be sized and the left and
 * upper records filled in before they run. Blocks of the current macroblock are read from the
 * record passed as cur, not through the grid.
 */
#include "media/h264/macroblock.h"

#include <algorithm>

namespace kmedia::h264 {

void MbGrid::reset(int mb_width, int mb_height) {
    w_ = mb_width;
    h_ = mb_height;
    mbs_.assign(static_cast<size_t>(w_) * h_, MbInfo{});
}

const MbInfo* MbGrid::available(int mbx, int mby, int slice) const {
    if (mbx < 0 || mby < 0 || mbx >= w_ || mby >= h_) return nullptr;
    const MbInfo& m = at(mbx, mby);
    return m.slice == slice && m.kind != MbKind::unavailable ? &m : nullptr;
}

// Block (-1, 2) maps to index 11 of the left macroblock, (2, -1) to index 14 of the one above and
// (4, -1) to index 12 of the upper right one. *index may be written even when null is returned.
const MbInfo* MbGrid::neighbour(int mbx, int mby, int bx, int by, int slice, const MbInfo& cur, uint16_t done,
                                int* index) const {
    if (by >= 0) {
        if (bx >= 0 && bx < 4) {
            *index = by * 4 + bx;
            return (done >> *index) & 1 ? &cur : nullptr;
        }
        // The macroblock to the right follows in raster order, so it has nothing to offer yet.
        if (bx >= 4) return nullptr;
        *index = by * 4 + 3;
        return available(mbx - 1, mby, slice);
    }
    if (bx < 0) {
        *index = 15;
        return available(mbx - 1, mby - 1, slice);
    }
    if (bx < 4) {
        *index = 12 + bx;
        return available(mbx, mby - 1, slice);
    }
    *index = 12;
    return available(mbx + 1, mby - 1, slice);
}

namespace {

struct Cand {
    bool avail = false;
    int ref = -1;
    Mv mv;
};

Cand cand(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, uint16_t done, int bx, int by) {
    int idx = 0;
    const MbInfo* m = g.neighbour(mbx, mby, bx, by, slice, cur, done, &idx);
    Cand c;
    if (!m) return c;
    c.avail = true;
    // An intra neighbour stays available but keeps ref -1 and a zero vector: it prevents the
    // fallback to the upper-left block, yet matches no reference index.
    if (is_intra(m->kind)) return c;
    c.ref = m->ref_idx[idx];
    c.mv = m->mv[idx];
    return c;
}

inline int median3(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

} // namespace

Mv predict_mv(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, uint16_t done, int bx, int by,
              int bw, int bh, int ref) {
    Cand a = cand(g, mbx, mby, slice, cur, done, bx - 1, by);
    Cand b = cand(g, mbx, mby, slice, cur, done, bx, by - 1);
    Cand c = cand(g, mbx, mby, slice, cur, done, bx + bw, by - 1);
    // The upper-left block stands in for a missing upper-right one. For the lower 16x8 partition,
    // (4, 1) is never available, so c comes from (-1, 1).
    if (!c.avail) c = cand(g, mbx, mby, slice, cur, done, bx - 1, by - 1);
    // directional predictors of 16x8 and 8x16
    if (bw == 4 && bh == 2) {
        if (by == 0 && b.ref == ref) return b.mv;
        if (by == 2 && a.ref == ref) return a.mv;
    } else if (bw == 2 && bh == 4) {
        if (bx == 0 && a.ref == ref) return a.mv;
        if (bx == 2 && c.ref == ref) return c.mv;
    }
    // With only the left block known, all three candidates become equal and the result is a.mv
    // whether or not its reference matches.
    if (!b.avail && !c.avail && a.avail) {
        b = a;
        c = a;
    }
    const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
    if (matches == 1) {
        if (a.ref == ref) return a.mv;
        if (b.ref == ref) return b.mv;
        return c.mv;
    }
    // Median per component; missing and intra candidates take part as zero. Components 5, -2 and 9
    // give max(-2, min(5, 9)) = 5.
    Mv m;
    m.x = static_cast<int16_t>(median3(a.mv.x, b.mv.x, c.mv.x));
    m.y = static_cast<int16_t>(median3(a.mv.y, b.mv.y, c.mv.y));
    return m;
}

Mv predict_skip_mv(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur) {
    const Cand a = cand(g, mbx, mby, slice, cur, 0, -1, 0);
    const Cand b = cand(g, mbx, mby, slice, cur, 0, 0, -1);
    // A missing left or upper macroblock forces the zero vector, as does a neighbour at rest on
    // reference 0 below.
    if (!a.avail || !b.avail) return Mv{};
    if (a.ref == 0 && a.mv == Mv{}) return Mv{};
    if (b.ref == 0 && b.mv == Mv{}) return Mv{};
    return predict_mv(g, mbx, mby, slice, cur, 0, 0, 0, 4, 4, 0);
}

namespace {

int total_coeff_of(const MbInfo& m, int idx) {
    if (m.kind == MbKind::ipcm) return 16;
    return m.total_coeff[idx];
}

} // namespace

int luma_nc(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, int raster) {
    const int bx = raster & 3, by = raster >> 2;
    int ia = 0, ib = 0;
    // every block of the current macroblock before this one in decoding order
    // lies left or above it only when already coded; blocks are looked up
    // from `cur` directly since their counts are written as they are coded
    const MbInfo* a = bx > 0 ? &cur : g.available(mbx - 1, mby, slice);
    const MbInfo* b = by > 0 ? &cur : g.available(mbx, mby - 1, slice);
    ia = bx > 0 ? raster - 1 : by * 4 + 3;
    ib = by > 0 ? raster - 4 : 12 + bx;
    // Rounded mean of both counts: 3 and 4 give 4. Raster block 5 uses blocks 4 and 1 of cur;
    // block 0 uses block 3 of the left macroblock and block 12 of the upper one.
    if (a && b) return (total_coeff_of(*a, ia) + total_coeff_of(*b, ib) + 1) >> 1;
    if (a) return total_coeff_of(*a, ia);
    if (b) return total_coeff_of(*b, ib);
    return 0;
}

int chroma_nc(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, int comp, int blk) {
    const int bx = blk & 1, by = blk >> 1;
    const MbInfo* a = bx > 0 ? &cur : g.available(mbx - 1, mby, slice);
    const MbInfo* b = by > 0 ? &cur : g.available(mbx, mby - 1, slice);
    const int ia = bx > 0 ? blk - 1 : by * 2 + 1;
    const int ib = by > 0 ? blk - 2 : 2 + bx;
    auto n = [&](const MbInfo& m, int i) { return m.kind == MbKind::ipcm ? 16 : int{m.total_coeff_chroma[comp][i]}; };
    if (a && b) return (n(*a, ia) + n(*b, ib) + 1) >> 1;
    if (a) return n(*a, ia);
    if (b) return n(*b, ib);
    return 0;
}

int predicted_intra4x4_mode(const MbGrid& g, int mbx, int mby, int slice, const MbInfo& cur, int raster) {
    const int bx = raster & 3, by = raster >> 2;
    const MbInfo* a = bx > 0 ? &cur : g.available(mbx - 1, mby, slice);
    const MbInfo* b = by > 0 ? &cur : g.available(mbx, mby - 1, slice);
    // Mode 2 is DC. One missing neighbour is enough to force it, even if the other has a lower
    // mode.
    if (!a || !b) return 2;
    const int ia = bx > 0 ? raster - 1 : by * 4 + 3;
    const int ib = by > 0 ? raster - 4 : 12 + bx;
    const int ma = a->kind == MbKind::i4x4 ? a->intra4x4_mode[ia] : 2;
    const int mb = b->kind == MbKind::i4x4 ? b->intra4x4_mode[ib] : 2;
    return std::min(ma, mb);
}

} // namespace kmedia::h264
