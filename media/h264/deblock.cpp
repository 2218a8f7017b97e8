/*
 * Smooths the block edges of a reconstructed picture in place. deblock_rows visits macroblocks in
 * raster order, and deblock_mb filters the vertical edges of each one before the horizontal ones.
 * For an edge, strength grades four segments, params turns the averaged quantiser into thresholds,
 * and the luma and chroma filters change the samples. Later edges read samples that earlier ones
 * changed, so this order is part of the result.
 */
#include "media/h264/deblock.h"

#include <algorithm>
#include <cstdlib>

#include "media/h264/tables.h"

namespace kmedia::h264 {
namespace {

inline uint8_t clip_pixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// index_a is kept beside the thresholds because kTc0 is read with the same clamped index as alpha.
struct EdgeParams {
    int alpha, beta, index_a;
};

EdgeParams params(int qp_av, int alpha_offset, int beta_offset) {
    // Offsets can push the index out of range: 50 with an offset of 6 gives 56, which is read at
    // 51.
    const int ia = std::clamp(qp_av + alpha_offset, 0, 51);
    const int ib = std::clamp(qp_av + beta_offset, 0, 51);
    return {kAlpha[ia], kBeta[ib], ia};
}

// Filters `len` sample positions across an edge. p0 at pix[-step], q0 at pix[0];
// moving along the edge by `along`. bs per group of `per_bs` positions.
void filter_luma(uint8_t* pix, int step, int along, const int bs[4], const EdgeParams& ep) {
    for (int k = 0; k < 16; ++k) {
        const int s = bs[k >> 2];
        if (!s) continue;
        uint8_t* q = pix + k * along;
        // The originals are copied first, because the formulas need the values from before this
        // position was filtered.
        const int p0 = q[-step], p1 = q[-2 * step], p2 = q[-3 * step];
        const int q0 = q[0], q1 = q[step], q2 = q[2 * step];
        if (std::abs(p0 - q0) >= ep.alpha || std::abs(p1 - p0) >= ep.beta || std::abs(q1 - q0) >= ep.beta) continue;
        const int ap = std::abs(p2 - p0), aq = std::abs(q2 - q0);
        if (s < 4) {
            const int tc0 = kTc0[ep.index_a][s - 1];
            // Each side that is flat near the edge raises the limit by one: tc0 of 2 with both
            // sides flat allows a change of 4.
            const int tc = tc0 + (ap < ep.beta) + (aq < ep.beta);
            // With p1 = p0 = 60 and q0 = q1 = 68 this is (32 - 8 + 4) >> 3 = 3, so the pair
            // becomes 63 and 65 if tc permits.
            const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
            q[-step] = clip_pixel(p0 + delta);
            q[0] = clip_pixel(q0 - delta);
            // Needs no clip_pixel: unclamped, the result is the mean of p2 and the p0/q0 average,
            // and the clamp only holds it nearer to p1.
            if (ap < ep.beta) q[-2 * step] = static_cast<uint8_t>(p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1, -tc0, tc0));
            if (aq < ep.beta) q[step] = static_cast<uint8_t>(q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1, -tc0, tc0));
        } else {
            const int p3 = q[-4 * step], q3 = q[3 * step];
            // The long filter is kept for small steps: alpha 40 sets the bound at 12, and a larger
            // step changes only p0 and q0.
            const bool strong = std::abs(p0 - q0) < ((ep.alpha >> 2) + 2);
            if (ap < ep.beta && strong) {
                q[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
                q[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
                q[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            } else {
                q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            }
            if (aq < ep.beta && strong) {
                q[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
                q[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
                q[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
            } else {
                q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
            }
        }
    }
}

void filter_chroma(uint8_t* pix, int step, int along, const int bs[4], const EdgeParams& ep) {
    for (int k = 0; k < 8; ++k) {
        const int s = bs[k >> 1];
        if (!s) continue;
        uint8_t* q = pix + k * along;
        const int p0 = q[-step], p1 = q[-2 * step];
        const int q0 = q[0], q1 = q[step];
        if (std::abs(p0 - q0) >= ep.alpha || std::abs(p1 - p0) >= ep.beta || std::abs(q1 - q0) >= ep.beta) continue;
        if (s < 4) {
            const int tc = kTc0[ep.index_a][s - 1] + 1;
            const int delta = std::clamp((((q0 - p0) << 2) + (p1 - q1) + 4) >> 3, -tc, tc);
            q[-step] = clip_pixel(p0 + delta);
            q[0] = clip_pixel(q0 - delta);
        } else {
            q[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            q[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

// Boundary strength between block pi of macroblock p and block qi of q (8.7.2.1).
int strength(const MbInfo& p, int pi, const MbInfo& q, int qi, bool mb_edge) {
    // The first match wins, from strongest to weakest. Strength 4 selects the unclamped filters,
    // so inner edges stop at 3.
    if (is_intra(p.kind) || is_intra(q.kind)) return mb_edge ? 4 : 3;
    if (p.total_coeff[pi] || q.total_coeff[qi]) return 2;
    if (p.ref_pic[pi] != q.ref_pic[qi]) return 1;
    // Vectors count quarter samples, so 4 is one whole luma sample.
    if (std::abs(p.mv[pi].x - q.mv[qi].x) >= 4 || std::abs(p.mv[pi].y - q.mv[qi].y) >= 4) return 1;
    return 0;
}

int chroma_qp(int qp, int offset) { return kChromaQp[std::clamp(qp + offset, 0, 51)]; }

void deblock_mb(Picture& pic, const MbGrid& g, int mbx, int mby) {
    const MbInfo& q = g.at(mbx, mby);
    // Stops only this macroblock's own edges; the one to its right or below may still filter the
    // border they share.
    if (q.deblock_idc == 1) return;
    const int ys = pic.y.stride, cs = pic.u.stride;
    uint8_t* luma = pic.y.at(mbx * 16, mby * 16);
    uint8_t* cb = pic.u.at(mbx * 8, mby * 8);
    uint8_t* cr = pic.v.at(mbx * 8, mby * 8);
    for (int dir = 0; dir < 2; ++dir) {  // 0: vertical edges, 1: horizontal edges
        const MbInfo* neighbour = nullptr;
        if (dir == 0 && mbx > 0) neighbour = &g.at(mbx - 1, mby);
        if (dir == 1 && mby > 0) neighbour = &g.at(mbx, mby - 1);
        if (neighbour && q.deblock_idc == 2 && neighbour->slice != q.slice) neighbour = nullptr;
        for (int e = 0; e < 4; ++e) {
            // Edge 0 faces the neighbour, and the others compare the macroblock with itself. A
            // null p skips edge 0.
            const MbInfo* p = e == 0 ? neighbour : &q;
            if (!p) continue;
            int bs[4];
            bool any = false;
            for (int k = 0; k < 4; ++k) {
                int qi, pi;
                if (dir == 0) {
                    // Blocks are numbered in raster order, four to a row: for k = 1, edge 0 pairs
                    // block 4 with the neighbour's block 7, and edge 2 pairs block 6 with block 5.
                    qi = k * 4 + e;
                    pi = e == 0 ? k * 4 + 3 : qi - 1;
                } else {
                    qi = e * 4 + k;
                    pi = e == 0 ? 12 + k : qi - 4;
                }
                bs[k] = strength(*p, pi, q, qi, e == 0);
                any |= bs[k] != 0;
            }
            if (!any) continue;
            const int qp_av = (p->qp + q.qp + 1) >> 1;
            const EdgeParams lp = params(qp_av, q.alpha_offset, q.beta_offset);
            if (dir == 0) filter_luma(luma + e * 4, 1, ys, bs, lp);
            else filter_luma(luma + e * 4 * ys, ys, 1, bs, lp);
            // Chroma is half size, so luma edges 0 and 2 land on its block edges at samples 0 and
            // 4.
            if (e == 0 || e == 2) {
                // Each side is mapped before averaging because the table is not linear.
                const int cqp = (chroma_qp(p->qp, q.chroma_qp_offset) + chroma_qp(q.qp, q.chroma_qp_offset) + 1) >> 1;
                const EdgeParams cp = params(cqp, q.alpha_offset, q.beta_offset);
                const int off = e * 2;
                if (dir == 0) {
                    filter_chroma(cb + off, 1, cs, bs, cp);
                    filter_chroma(cr + off, 1, cs, bs, cp);
                } else {
                    filter_chroma(cb + off * cs, cs, 1, bs, cp);
                    filter_chroma(cr + off * cs, cs, 1, bs, cp);
                }
            }
        }
    }
}

} // namespace

void deblock_rows(Picture& pic, const MbGrid& grid, int row_begin, int row_end) {
    // A row's top edge can change the last luma lines of the row above, so that row is final only
    // after this one.
    for (int mby = row_begin; mby < row_end; ++mby)
        for (int mbx = 0; mbx < grid.width(); ++mbx) deblock_mb(pic, grid, mbx, mby);
}

} // namespace kmedia::h264
