/*
 * Encodes the macroblock rows of one slice into a CAVLC bitstream while rebuilding the same pixels
 * a decoder would produce. Each macroblock goes from prediction through transform and quantisation
 * to reconstruction in the rec picture, and its bits are written only once its levels and coded
 * block pattern are final. Macroblocks must be coded in raster order, because intra prediction
 * reads rebuilt neighbours, and vector, mode and coefficient-count prediction read what earlier
 * macroblocks left in the shared grid. The slice header has to come before the macroblock data and
 * the trailing bits after it.
 */
#include "media/h264/slice_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/h264/cavlc.h"
#include "media/h264/inter_pred.h"
#include "media/h264/intra_pred.h"
#include "media/h264/motion_search.h"
#include "media/h264/tables.h"
#include "media/h264/transform.h"

namespace kmedia::h264 {
namespace {

// Inverts the two code-to-pattern tables so that the encoder can look up the code for a pattern. A
// pattern holds one luma bit per 8x8 block in bits 0 to 3 and the chroma value 0, 1 or 2 above
// them, so the largest is 15 + (2 << 4) = 47 and 48 entries suffice.
struct CbpCodes {
    std::array<uint8_t, 48> intra{}, inter{};
    CbpCodes() {
        for (int c = 0; c < 48; ++c) {
            intra[kCbpIntraFromCode[c]] = static_cast<uint8_t>(c);
            inter[kCbpInterFromCode[c]] = static_cast<uint8_t>(c);
        }
    }
};
// Built on first use and read-only afterwards; the language guarantees a single initialisation
// even when several threads get here together.
const CbpCodes& cbp_codes() {
    static const CbpCodes c;
    return c;
}

// Decimation weights by the run of zeros before a ±1 level: lone small levels
// cost more bits than they return in quality.
constexpr uint8_t kDecimateWeight[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int sad_4x4(const uint8_t* a, int sa, const uint8_t* b, int sb) {
    int s = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) s += std::abs(int{a[y * sa + x]} - int{b[y * sb + x]});
    return s;
}

int sad_8x8(const uint8_t* a, int sa, const uint8_t* b, int sb) {
    int s = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s += std::abs(int{a[y * sa + x]} - int{b[y * sb + x]});
    return s;
}

// Rates how little a block's levels are worth, given in scan order. Each ±1 adds a weight chosen
// by the zeros before it: levels 1, 0, 0, -1 give 3 for run 0 plus 2 for run 2, so 5. An empty
// block scores 0.
int decimate_score(const int16_t* scan) {
    int score = 0, run = 0;
    for (int i = 0; i < 16; ++i) {
        if (!scan[i]) {
            ++run;
            continue;
        }
        // A larger level is worth keeping, so 99 puts the block above both limits in code_inter (4
        // and 6) whatever else it holds.
        if (std::abs(scan[i]) > 1) return 99;
        score += kDecimateWeight[run];
        run = 0;
    }
    return score;
}

// Holds the state of one slice plus scratch levels for the current macroblock. begin_mb resets the
// scratch, encode_mb picks a coding, and one of code_skip, code_inter, write_i4x4 or code_i16
// completes it. The job and the bit writer are kept by reference, so they must outlive this
// object.
class MbEncoder {
public:
    MbEncoder(const SliceJob& job, BitWriter& bw) : j_(job), bw_(bw), g_(*job.grid) {
        qp_ = job.qp;
        cqp_ = kChromaQp[std::clamp(qp_ + job.pps->chroma_qp_index_offset, 0, 51)];
        // Exchange rate between bits and distortion, doubling every 6 QP steps. At QP 26 it is
        // 0.85 * 2^(14/6), about 4.28, which rounds to 4; the lower bound of 1 keeps bits from
        // becoming free at low QP.
        lambda_ = std::max(1, static_cast<int>(std::lround(0.85 * std::pow(2.0, (qp_ - 12) / 6.0))));
        p_ = job.ref != nullptr;
        // SAD limit for a whole 16x16 block, growing with the quantiser step. At QP 26 it is 20 *
        // 2^(26/6), truncated to 403, or roughly 1.6 per pixel.
        skip_threshold_ = static_cast<int>(256.0 * 0.625 * std::pow(2.0, qp_ / 6.0) / 8.0);
        zero_sad_luma_ = zero_block_sad_limit(qp_, false);
        zero_sad_chroma_ = zero_block_sad_limit(cqp_, false);
    }

    void run() {
        for (int mby = j_.row_begin; mby < j_.row_end; ++mby)
            for (int mbx = 0; mbx < g_.width(); ++mbx) encode_mb(mbx, mby);
        // A skip run is normally written in front of the next coded macroblock. Skips that end the
        // slice have no such successor, so their count is written here; a zero run needs nothing.
        if (p_ && skip_run_) bw_.put_ue(static_cast<uint32_t>(skip_run_));
    }

private:
    const SliceJob& j_;
    BitWriter& bw_;
    MbGrid& g_;
    int qp_ = 26, cqp_ = 26, lambda_ = 1, skip_threshold_ = 0;
    // Set once from the slice QP. They let code_inter and code_chroma_residual drop a block
    // without transforming it.
    int zero_sad_luma_ = 0, zero_sad_chroma_ = 0;  // inter blocks below these quantise to nothing
    bool p_ = false;
    // Skipped macroblocks not yet announced in the bitstream. Each non-skipped macroblock of a P
    // slice must write this count before its mb_type and then reset it.
    int skip_run_ = 0;

    int mbx_ = 0, mby_ = 0;
    MbInfo* cur_ = nullptr;
    IntraAvail avail_;
    // coded levels of the current macroblock, scan order, by raster block
    int16_t luma_[16][16] = {};
    int16_t luma_dc_[16] = {};
    int16_t chroma_dc_[2][4] = {};
    int16_t chroma_ac_[2][4][16] = {};
    // Luma has one bit per 8x8 block. Chroma is 0 for no residual, 1 for DC only and 2 for DC and
    // AC.
    int cbp_luma_ = 0, cbp_chroma_ = 0;
    int i16_mode_ = 0;

    const uint8_t* src_y() const { return j_.src->y.at(mbx_ * 16, mby_ * 16); }
    uint8_t* rec_y() const { return j_.rec->y.at(mbx_ * 16, mby_ * 16); }

    // Prepares the grid entry and the scratch levels. This must run before any decision, since the
    // prediction helpers are handed *cur_ and later steps rely on untouched levels being zero.
    void begin_mb(int mbx, int mby) {
        mbx_ = mbx;
        mby_ = mby;
        cur_ = &g_.at(mbx, mby);
        MbInfo& m = *cur_;
        m.reset_coding();
        // The QP stays the same for the whole slice, which is why every mb_qp_delta written below
        // is 0.
        m.qp = static_cast<int8_t>(qp_);
        m.deblock_idc = static_cast<uint8_t>(j_.header.disable_deblocking);
        m.alpha_offset = static_cast<int8_t>(j_.header.alpha_offset);
        m.beta_offset = static_cast<int8_t>(j_.header.beta_offset);
        m.chroma_qp_offset = static_cast<int8_t>(j_.pps->chroma_qp_index_offset);
        // Index -1 marks blocks without motion. Intra macroblocks keep it, while set_motion and
        // code_inter replace it with 0.
        for (auto& r : m.ref_idx) r = -1;
        m.kind = MbKind::unavailable;
        const int s = j_.slice_index;
        avail_.left = g_.available(mbx - 1, mby, s) != nullptr;
        avail_.top = g_.available(mbx, mby - 1, s) != nullptr;
        avail_.top_left = g_.available(mbx - 1, mby - 1, s) != nullptr;
        avail_.top_right = g_.available(mbx + 1, mby - 1, s) != nullptr;
        // Needed for correctness: code_inter leaves a block's levels unwritten when its SAD is
        // small, yet write_luma_blocks still emits that block if another one in the same 8x8 is
        // coded.
        std::memset(luma_, 0, sizeof luma_);
        std::memset(luma_dc_, 0, sizeof luma_dc_);
        std::memset(chroma_dc_, 0, sizeof chroma_dc_);
        std::memset(chroma_ac_, 0, sizeof chroma_ac_);
        cbp_luma_ = cbp_chroma_ = 0;
    }

    // Tries the cheapest choices first and stops at the first good enough: skip, motion search,
    // intra, then split motion. In slices without a reference picture it goes straight to intra.
    void encode_mb(int mbx, int mby) {
        begin_mb(mbx, mby);
        if (!p_) {
            encode_intra_decided();
            return;
        }
        const int s = j_.slice_index;
        const Mv skip = predict_skip_mv(g_, mbx, mby, s, *cur_);
        uint8_t pred[256];
        // Vectors are in quarter samples, so a macroblock step is 16 * 4 = 64. The prediction goes
        // to a scratch buffer because skip may still be rejected.
        predict_luma(*j_.ref, mbx * 64 + skip.x, mby * 64 + skip.y, 16, 16, pred, 16);
        const int skip_sad = sad_16x16(pred, 16, src_y(), j_.src->y.stride);
        // Early exit that saves the motion search; the remaining difference is simply not coded.
        if (skip_sad < skip_threshold_) {
            code_skip(skip);
            return;
        }
        const Mv mvp = predict_mv(g_, mbx, mby, s, *cur_, 0, 0, 0, 4, 4, 0);
        Mv cands[4];
        int n = 0;
        cands[n++] = skip;
        cands[n++] = Mv{};
        // An intra neighbour has no motion to offer, so it is left out. With both neighbours
        // usable, n reaches 4 and fills the array.
        if (const MbInfo* l = g_.available(mbx - 1, mby, s); l && !is_intra(l->kind)) cands[n++] = l->mv[0];
        if (const MbInfo* t = g_.available(mbx, mby - 1, s); t && !is_intra(t->kind)) cands[n++] = t->mv[0];
        SearchRequest rq;
        rq.ref = j_.ref;
        rq.src = src_y();
        rq.src_stride = j_.src->y.stride;
        rq.mbx = mbx;
        rq.mby = mby;
        rq.mvp = mvp;
        rq.candidates = cands;
        rq.num_candidates = n;
        rq.lambda = lambda_;
        const SearchResult best = search_block(rq);
        const int skip_cost = skip_sad + lambda_;  // skip also saves the residual
        // Second chance for skip once the search result is known. It has to cost no more than the
        // best vector and stay under twice the first limit, 806 at QP 26, so that a poor match is
        // not frozen in without a residual.
        if (skip_cost <= best.cost && skip_sad < 2 * skip_threshold_) {
            code_skip(skip);
            return;
        }
        // Intra is considered only when the match is worse than 3 per pixel on average. Plain SAD
        // is used here to compare with the search result, and 6 * lambda_ (24 at QP 26) tilts the
        // choice towards inter.
        if (best.sad > 256 * 3) {
            int intra_cost = 0;
            best_i16_mode(&intra_cost, false);
            if (intra_cost + 6 * lambda_ < best.cost) {
                encode_intra_decided();  // Intra 4x4 or 16x16, as in I slices
                return;
            }
        }
        InterChoice choice;
        choice.type = 0;
        choice.mv[0] = choice.mv[1] = best.mv;
        choice.mvp[0] = choice.mvp[1] = mvp;
        // Above an average error of 8 per pixel, two more searches per split type are worth their
        // time. The 2 * lambda_ added to each split's cost means it must clearly beat the single
        // vector.
        if (best.sad > 256 * 8) {
            // a poorly matched macroblock may hold two motions: try the two halvings
            int best_cost = best.cost;
            for (int type = 1; type <= 2; ++type) {
                InterChoice c;
                const int cost = search_halves(type, best.mv, skip, &c) + 2 * lambda_;
                if (cost < best_cost) {
                    best_cost = cost;
                    choice = c;
                }
            }
        }
        code_inter(choice, skip);
    }

    // Outcome of a motion decision. Each predictor is stored with its vector because code_inter
    // writes their difference, and the predictor has to be the one that neighbours and earlier
    // partitions gave during the search. Type 0 uses entry 0 alone.
    struct InterChoice {
        int type = 0;  // mb_type: 0 P_L0_16x16, 1 P_L0_L0_16x8, 2 P_L0_L0_8x16
        Mv mv[2], mvp[2];
    };

    // Partition i of mb_type `type`, in 4x4 units.
    static void partition_rect(int type, int i, int* bx, int* by, int* bw, int* bh) {
        if (type == 0) { *bx = 0; *by = 0; *bw = 4; *bh = 4; }
        else if (type == 1) { *bx = 0; *by = 2 * i; *bw = 4; *bh = 2; }
        else { *bx = 2 * i; *by = 0; *bw = 2; *bh = 4; }
    }

    // Searches both halves of a split and returns their summed cost. The first half's vector is
    // placed in the grid entry temporarily, so that the second half is predicted as a decoder
    // would predict it.
    int search_halves(int type, const Mv& seed, const Mv& skip, InterChoice* out) {
        out->type = type;
        int total = 0;
        // One bit per 4x4 block, in raster order, whose vector is already known. After the first
        // half it is 0x00FF for 16x8 and 0x3333 for 8x16.
        uint16_t done = 0;
        for (int i = 0; i < 2; ++i) {
            int bx, by, bw, bh;
            partition_rect(type, i, &bx, &by, &bw, &bh);
            const Mv mvp = predict_mv(g_, mbx_, mby_, j_.slice_index, *cur_, done, bx, by, bw, bh, 0);
            Mv cands[3] = {seed, skip, Mv{}};
            SearchRequest rq;
            rq.ref = j_.ref;
            rq.src = src_y() + by * 4 * j_.src->y.stride + bx * 4;
            rq.src_stride = j_.src->y.stride;
            rq.mbx = mbx_;
            rq.mby = mby_;
            rq.block_x = bx * 4;
            rq.block_y = by * 4;
            rq.width = bw * 4;
            rq.height = bh * 4;
            rq.mvp = mvp;
            rq.candidates = cands;
            rq.num_candidates = 3;
            rq.lambda = lambda_;
            const SearchResult r = search_block(rq);
            out->mv[i] = r.mv;
            out->mvp[i] = mvp;
            total += r.cost;
            // the second partition's predictor sees the first one's vector
            for (int y = by; y < by + bh; ++y)
                for (int x = bx; x < bx + bw; ++x) {
                    const int k = (y * 4 + x) & 15;
                    cur_->mv[k] = r.mv;
                    cur_->ref_idx[k] = 0;
                    done = static_cast<uint16_t>(done | 1u << k);
                }
        }
        // Removes the trial vectors, so that the next split type, or whichever coding wins, starts
        // from an entry without motion.
        for (int k = 0; k < 16; ++k) {
            cur_->mv[k] = Mv{};
            cur_->ref_idx[k] = -1;
        }
        return total;
    }

    // ---- intra --------------------------------------------------------------

    int best_i16_mode(int* cost, bool use_satd) {
        uint8_t pred[256];
        int best_mode = 2, best = 1 << 30;
        for (int mode = 0; mode < 4; ++mode) {
            if (!intra16x16_mode_usable(mode, avail_)) continue;
            predict_intra16x16(mode, rec_y(), j_.rec->y.stride, avail_, pred, 16);
            const int c = use_satd ? satd_16x16(pred, 16, src_y(), j_.src->y.stride)
                                   : sad_16x16(pred, 16, src_y(), j_.src->y.stride);
            if (c < best) {
                best = c;
                best_mode = mode;
            }
        }
        *cost = best;
        return best_mode;
    }

    // Codes the macroblock as Intra 4x4 for real and falls back to 16x16 if that is not strictly
    // cheaper. The fixed charges stand for the mode bits: at QP 26, 16x16 starts at 16, while 4x4
    // starts at 32 and pays at least 4 more per block.
    void encode_intra_decided() {
        int cost16 = 0;
        const int mode16 = best_i16_mode(&cost16, true);
        cost16 += 4 * lambda_;
        // Intra 4x4 is tried for real: each block is reconstructed before the next is predicted.
        int cost4 = 8 * lambda_;
        int8_t modes[16];
        code_i4x4_blocks(modes, &cost4, cost16);
        if (cost4 < cost16) {
            write_i4x4(modes);
            return;
        }
        i16_mode_ = mode16;
        // The 4x4 trial left its levels here, DC positions included. The pixels it rebuilt need no
        // undoing, since code_i16 predicts over the whole macroblock again, and it also replaces
        // cbp_luma_ and the kind.
        std::memset(luma_, 0, sizeof luma_);
        code_i16();
    }

    // Chooses and reconstructs all 16 blocks; stops early once over `limit`.
    void code_i4x4_blocks(int8_t modes[16], int* cost, int limit) {
        const int ss = j_.src->y.stride, rs = j_.rec->y.stride;
        cur_->kind = MbKind::i4x4;
        for (int blk = 0; blk < 16; ++blk) {
            // blk counts in coding order and r in raster order. Levels, modes and coefficient
            // counts are indexed by r, while pattern bits use blk >> 2.
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            const int ox = kBlockX[blk] * 4, oy = kBlockY[blk] * 4;
            const uint8_t* s = src_y() + oy * ss + ox;
            uint8_t* d = rec_y() + oy * rs + ox;
            const IntraAvail a = intra4x4_block_avail(r, avail_);
            const int pm = predicted_intra4x4_mode(g_, mbx_, mby_, j_.slice_index, *cur_, r);
            int best = 1 << 30, best_mode = 2;
            uint8_t pred[16], best_pred[16];
            for (int mode = 0; mode < 9; ++mode) {
                if (!intra4x4_mode_usable(mode, a)) continue;
                predict_intra4x4(mode, d, rs, a, pred, 4);
                // The weights match what write_i4x4 spends: one bit when the mode equals the
                // predicted one, otherwise that flag plus three more bits.
                const int c = satd_4x4(pred, 4, s, ss) + lambda_ * (mode == pm ? 1 : 4);
                if (c < best) {
                    best = c;
                    best_mode = mode;
                    std::memcpy(best_pred, pred, 16);
                }
            }
            modes[blk] = static_cast<int8_t>(best_mode);
            // Must be stored before the next block, whose predicted mode may depend on it.
            cur_->intra4x4_mode[r] = static_cast<int8_t>(best_mode);
            *cost += best;
            // The winning prediction goes into the picture first, because the residual is measured
            // against it and the inverse transform adds on top of it.
            for (int y = 0; y < 4; ++y) std::memcpy(d + y * rs, best_pred + y * 4, 4);
            int32_t coef[16];
            forward_4x4(s, ss, d, rs, coef);
            const int nz = quantize_4x4(coef, qp_, true, 0, luma_[r]);
            if (nz) {
                dequantize_4x4(luma_[r], qp_, 0, coef);
                inverse_4x4_add(coef, d, rs);
                cbp_luma_ |= 1 << (blk >> 2);
            }
            // Leaves the macroblock half done, which is harmless: the cost is no longer below the
            // limit, so the caller discards the modes and codes 16x16.
            if (*cost >= limit) return;
        }
    }

    // Codes the macroblock with i16_mode_, which must be set beforehand. The 16 DC coefficients
    // are gathered and transformed again as their own block, so the AC blocks are quantised,
    // scaled and written from position 1.
    void code_i16() {
        cur_->kind = MbKind::i16x16;
        const int ss = j_.src->y.stride, rs = j_.rec->y.stride;
        uint8_t* d = rec_y();
        // Predicting in place works because the inputs lie outside the macroblock being filled.
        predict_intra16x16(i16_mode_, d, rs, avail_, d, rs);
        int32_t coef[16][16];
        int32_t dc[16];
        for (int r = 0; r < 16; ++r) {
            const int ox = (r & 3) * 4, oy = (r >> 2) * 4;
            forward_4x4(src_y() + oy * ss + ox, ss, d + oy * rs + ox, rs, coef[r]);
            dc[r] = coef[r][0];
        }
        int dc_nz = 0;
        forward_luma_dc(dc, qp_, true, luma_dc_, &dc_nz);
        int ac_nz = 0;
        for (int r = 0; r < 16; ++r) ac_nz += quantize_4x4(coef[r], qp_, true, 1, luma_[r]);
        // This macroblock type can only signal AC for all 16 blocks or for none, so one nonzero
        // level anywhere turns on all four bits.
        cbp_luma_ = ac_nz ? 15 : 0;
        int32_t dcq[16];
        inverse_luma_dc(luma_dc_, qp_, dcq);
        for (int r = 0; r < 16; ++r) {
            const int ox = (r & 3) * 4, oy = (r >> 2) * 4;
            int32_t c[16];
            if (cbp_luma_) dequantize_4x4(luma_[r], qp_, 1, c);
            else std::memset(c, 0, sizeof c);
            // The DC value is already scaled by inverse_luma_dc, so it is put in after
            // dequantisation and must not be scaled again.
            c[0] = dcq[r];
            bool any = false;
            for (int i = 0; i < 16; ++i) any |= c[i] != 0;
            if (any) inverse_4x4_add(c, d + oy * rs + ox, rs);
        }
        code_chroma_intra();
        // write
        if (p_) {
            bw_.put_ue(static_cast<uint32_t>(skip_run_));
            skip_run_ = 0;
        }
        // The type number carries the mode and the pattern, so no separate pattern is written.
        // Mode 2 with chroma 1 and luma AC gives 1 + 2 + 4 + 12 = 19. In P slices it becomes 24,
        // as the inter types take the first five numbers.
        const int mb_type = 1 + i16_mode_ + 4 * cbp_chroma_ + (cbp_luma_ ? 12 : 0);
        bw_.put_ue(static_cast<uint32_t>(mb_type + (p_ ? 5 : 0)));
        bw_.put_ue(0);  // intra_chroma_pred_mode: DC
        bw_.put_se(0);  // mb_qp_delta
        write_residual_block(bw_, luma_dc_, 16, luma_nc(g_, mbx_, mby_, j_.slice_index, *cur_, 0));
        if (cbp_luma_) {
            for (int blk = 0; blk < 16; ++blk) {
                const int r = kBlockY[blk] * 4 + kBlockX[blk];
                const int nc = luma_nc(g_, mbx_, mby_, j_.slice_index, *cur_, r);
                // Stored straight away, because the count context of later blocks is derived from
                // it. The DC block written above does not enter these counts.
                cur_->total_coeff[r] = static_cast<uint8_t>(write_residual_block(bw_, luma_[r] + 1, 15, nc));
            }
        }
        write_chroma();
        cur_->cbp = static_cast<uint8_t>(cbp_luma_ | cbp_chroma_ << 4);
    }

    // Writes the macroblock that code_i4x4_blocks has already rebuilt in luma. Chroma is coded
    // first because its result is part of the pattern, which precedes the residual.
    void write_i4x4(const int8_t modes[16]) {
        code_chroma_intra();
        if (p_) {
            bw_.put_ue(static_cast<uint32_t>(skip_run_));
            skip_run_ = 0;
        }
        bw_.put_ue(p_ ? 5 : 0);  // I_NxN
        for (int blk = 0; blk < 16; ++blk) {
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            const int pm = predicted_intra4x4_mode(g_, mbx_, mby_, j_.slice_index, *cur_, r);
            const int m = modes[blk];
            if (m == pm) {
                bw_.put_bit(true);
            } else {
                bw_.put_bit(false);
                // The predicted mode was ruled out by the flag, so modes above it move down by one
                // and the eight left fit in 3 bits. With prediction 2, mode 1 is sent as 1 and
                // mode 5 as 4.
                bw_.put_bits(static_cast<uint32_t>(m < pm ? m : m - 1), 3);
            }
        }
        bw_.put_ue(0);  // intra_chroma_pred_mode: DC
        const int cbp = cbp_luma_ | cbp_chroma_ << 4;
        bw_.put_ue(cbp_codes().intra[cbp]);
        // The QP delta is present only when some residual follows; the decoder makes the same test
        // on the pattern.
        if (cbp) bw_.put_se(0);
        write_luma_blocks();
        write_chroma();
        cur_->cbp = static_cast<uint8_t>(cbp);
    }

    // ---- chroma -------------------------------------------------------------

    void code_chroma_intra() {
        IntraAvail a = avail_;
        for (int c = 0; c < 2; ++c) {
            Plane& rp = c == 0 ? j_.rec->u : j_.rec->v;
            uint8_t* d = rp.at(mbx_ * 8, mby_ * 8);
            predict_intra_chroma(0, d, rp.stride, a, d, rp.stride);
        }
        code_chroma_residual(true);
    }

    // Codes the difference between the source and the prediction already in rec, for both planes,
    // and sets cbp_chroma_. Intra and inter callers must therefore predict chroma first.
    void code_chroma_residual(bool intra) {
        if (!intra) {
            // The 2x2 DC transform sums the four blocks' DCs, each bounded by its SAD,
            // and quantises with twice the step of the AC bound.
            bool vanish = true;
            for (int c = 0; c < 2 && vanish; ++c) {
                const Plane& sp = c == 0 ? j_.src->u : j_.src->v;
                const Plane& rp = c == 0 ? j_.rec->u : j_.rec->v;
                vanish = sad_8x8(sp.at(mbx_ * 8, mby_ * 8), sp.stride, rp.at(mbx_ * 8, mby_ * 8), rp.stride) <=
                         zero_sad_chroma_;
            }
            if (vanish) {
                cbp_chroma_ = 0;
                return;
            }
        }
        int dc_nz = 0, ac_nz = 0;
        int32_t coef[2][4][16];
        for (int c = 0; c < 2; ++c) {
            const Plane& sp = c == 0 ? j_.src->u : j_.src->v;
            Plane& rp = c == 0 ? j_.rec->u : j_.rec->v;
            const uint8_t* s = sp.at(mbx_ * 8, mby_ * 8);
            const uint8_t* d = rp.at(mbx_ * 8, mby_ * 8);
            int32_t dc[4];
            for (int b = 0; b < 4; ++b) {
                const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
                forward_4x4(s + oy * sp.stride + ox, sp.stride, d + oy * rp.stride + ox, rp.stride, coef[c][b]);
                dc[b] = coef[c][b][0];
            }
            int nz = 0;
            forward_chroma_dc(dc, cqp_, intra, chroma_dc_[c], &nz);
            dc_nz += nz;
            for (int b = 0; b < 4; ++b) ac_nz += quantize_4x4(coef[c][b], cqp_, intra, 1, chroma_ac_[c][b]);
        }
        // The value covers both planes together, so a single AC level in one plane makes
        // write_chroma emit AC blocks for both.
        cbp_chroma_ = ac_nz ? 2 : (dc_nz ? 1 : 0);
        if (!cbp_chroma_) return;
        for (int c = 0; c < 2; ++c) {
            Plane& rp = c == 0 ? j_.rec->u : j_.rec->v;
            uint8_t* d = rp.at(mbx_ * 8, mby_ * 8);
            int32_t dcq[4];
            inverse_chroma_dc(chroma_dc_[c], cqp_, dcq);
            for (int b = 0; b < 4; ++b) {
                int32_t cc[16];
                if (cbp_chroma_ == 2) dequantize_4x4(chroma_ac_[c][b], cqp_, 1, cc);
                else std::memset(cc, 0, sizeof cc);
                cc[0] = dcq[b];
                const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
                inverse_4x4_add(cc, d + oy * rp.stride + ox, rp.stride);
            }
        }
    }

    void write_chroma() {
        if (!cbp_chroma_) return;
        // The DC blocks of both planes come before any AC block. The context -1 selects the code
        // table reserved for chroma DC.
        for (int c = 0; c < 2; ++c) write_residual_block(bw_, chroma_dc_[c], 4, -1);
        if (cbp_chroma_ != 2) return;
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 4; ++b) {
                const int nc = chroma_nc(g_, mbx_, mby_, j_.slice_index, *cur_, c, b);
                cur_->total_coeff_chroma[c][b] =
                    static_cast<uint8_t>(write_residual_block(bw_, chroma_ac_[c][b] + 1, 15, nc));
            }
    }

    // Writes all four blocks of each 8x8 whose pattern bit is set, empty ones included, in coding
    // order so that each count is stored before a later block needs it as context.
    void write_luma_blocks() {
        for (int blk = 0; blk < 16; ++blk) {
            if (!(cbp_luma_ >> (blk >> 2) & 1)) continue;
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            const int nc = luma_nc(g_, mbx_, mby_, j_.slice_index, *cur_, r);
            cur_->total_coeff[r] = static_cast<uint8_t>(write_residual_block(bw_, luma_[r], 16, nc));
        }
    }

    // ---- inter --------------------------------------------------------------

    void set_motion(const Mv& mv) {
        for (int i = 0; i < 16; ++i) {
            cur_->mv[i] = mv;
            cur_->ref_idx[i] = 0;
            cur_->ref_pic[i] = static_cast<int16_t>(j_.ref->id);
        }
    }

    // One luma quarter sample is one chroma eighth sample at half resolution, so the same vector
    // serves both. The macroblock origin is also 64 units in either case: 16 * 4 in luma and 8 * 8
    // in chroma.
    void predict_inter(const Mv& mv) {
        predict_luma(*j_.ref, mbx_ * 64 + mv.x, mby_ * 64 + mv.y, 16, 16, rec_y(), j_.rec->y.stride);
        predict_chroma(j_.ref->u, mbx_ * 64 + mv.x, mby_ * 64 + mv.y, 8, 8, j_.rec->u.at(mbx_ * 8, mby_ * 8),
                       j_.rec->u.stride);
        predict_chroma(j_.ref->v, mbx_ * 64 + mv.x, mby_ * 64 + mv.y, 8, 8, j_.rec->v.at(mbx_ * 8, mby_ * 8),
                       j_.rec->v.stride);
    }

    // Same scaling as predict_inter, for a rectangle given in 4x4 units. In macroblock column 2
    // with bx 2, px is 40 and cx is 20, and both give an origin of 160 before the vector is added.
    void predict_partition(const Mv& mv, int bx, int by, int bw, int bh) {
        const int px = mbx_ * 16 + bx * 4, py = mby_ * 16 + by * 4;
        predict_luma(*j_.ref, px * 4 + mv.x, py * 4 + mv.y, bw * 4, bh * 4, j_.rec->y.at(px, py), j_.rec->y.stride);
        const int cx = px / 2, cy = py / 2;
        predict_chroma(j_.ref->u, cx * 8 + mv.x, cy * 8 + mv.y, bw * 2, bh * 2, j_.rec->u.at(cx, cy), j_.rec->u.stride);
        predict_chroma(j_.ref->v, cx * 8 + mv.x, cy * 8 + mv.y, bw * 2, bh * 2, j_.rec->v.at(cx, cy), j_.rec->v.stride);
    }

    // Writes no bits itself: the macroblock is just counted, and the prediction becomes its final
    // reconstruction.
    void code_skip(const Mv& skip) {
        cur_->kind = MbKind::skip;
        set_motion(skip);
        predict_inter(skip);
        ++skip_run_;
    }

    // Rebuilds the whole macroblock before writing anything, since only the finished pattern shows
    // whether it can still turn into a skip.
    void code_inter(const InterChoice& ch, const Mv& skip) {
        const int parts = ch.type == 0 ? 1 : 2;
        for (int i = 0; i < parts; ++i) {
            int bx, by, bw, bh;
            partition_rect(ch.type, i, &bx, &by, &bw, &bh);
            predict_partition(ch.mv[i], bx, by, bw, bh);
        }
        const int ss = j_.src->y.stride, rs = j_.rec->y.stride;
        uint8_t* d = rec_y();
        int32_t coef[16];
        int mb_score = 0;
        for (int i8 = 0; i8 < 4; ++i8) {
            int score = 0;
            bool any = false;
            for (int k = 0; k < 4; ++k) {
                const int blk = i8 * 4 + k;
                const int r = kBlockY[blk] * 4 + kBlockX[blk];
                const int ox = kBlockX[blk] * 4, oy = kBlockY[blk] * 4;
                if (sad_4x4(src_y() + oy * ss + ox, ss, d + oy * rs + ox, rs) <= zero_sad_luma_) continue;
                forward_4x4(src_y() + oy * ss + ox, ss, d + oy * rs + ox, rs, coef);
                if (quantize_4x4(coef, qp_, false, 0, luma_[r])) {
                    any = true;
                    score += decimate_score(luma_[r]);
                }
            }
            if (!any) continue;
            // Discards an 8x8 whose few small levels cost more than they gain. A lone ±1 scores at
            // most 3 and is dropped; two adjacent ones at the start of the scan score 6 and stay.
            if (score < 4) {
                for (int k = 0; k < 4; ++k) {
                    const int blk = i8 * 4 + k;
                    std::memset(luma_[kBlockY[blk] * 4 + kBlockX[blk]], 0, sizeof luma_[0]);
                }
                continue;
            }
            cbp_luma_ |= 1 << i8;
            mb_score += score;
        }
        // Each 8x8 kept so far scores at least 4, so this catches the case of a single surviving
        // 8x8 with a score of 4 or 5.
        if (cbp_luma_ && mb_score < 6) {
            cbp_luma_ = 0;
            std::memset(luma_, 0, sizeof luma_);
        }
        // Reconstruction waits until both dropping steps are done, so that rec contains exactly
        // the residual that gets written.
        for (int blk = 0; blk < 16; ++blk) {
            if (!(cbp_luma_ >> (blk >> 2) & 1)) continue;
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            bool any = false;
            for (int i = 0; i < 16; ++i) any |= luma_[r][i] != 0;
            if (!any) continue;
            dequantize_4x4(luma_[r], qp_, 0, coef);
            inverse_4x4_add(coef, d + kBlockY[blk] * 4 * rs + kBlockX[blk] * 4, rs);
        }
        code_chroma_residual(false);
        const int cbp = cbp_luma_ | cbp_chroma_ << 4;
        // With no residual and the skip vector, the macroblock is identical to a skip and costs
        // less as one. The prediction is already in rec, so only the motion is recorded. A split
        // type is excluded because its mb_type would have to be sent.
        if (!cbp && ch.type == 0 && ch.mv[0] == skip) {
            cur_->kind = MbKind::skip;
            set_motion(skip);
            ++skip_run_;
            return;
        }
        cur_->kind = MbKind::inter;
        for (int i = 0; i < parts; ++i) {
            int bx, by, bw, bh;
            partition_rect(ch.type, i, &bx, &by, &bw, &bh);
            for (int y = by; y < by + bh; ++y)
                for (int x = bx; x < bx + bw; ++x) {
                    const int k = (y * 4 + x) & 15;
                    cur_->mv[k] = ch.mv[i];
                    cur_->ref_idx[k] = 0;
                    cur_->ref_pic[k] = static_cast<int16_t>(j_.ref->id);
                }
        }
        bw_.put_ue(static_cast<uint32_t>(skip_run_));
        skip_run_ = 0;
        bw_.put_ue(static_cast<uint32_t>(ch.type));
        for (int i = 0; i < parts; ++i) {
            // Uses the predictors saved by the search. No reference index is written, as each
            // partition uses index 0.
            bw_.put_se(ch.mv[i].x - ch.mvp[i].x);
            bw_.put_se(ch.mv[i].y - ch.mvp[i].y);
        }
        bw_.put_ue(cbp_codes().inter[cbp]);
        if (cbp) bw_.put_se(0);
        write_luma_blocks();
        write_chroma();
        cur_->cbp = static_cast<uint8_t>(cbp);
    }
};

} // namespace

// The job's QP has to agree with the one the slice header conveys, because the macroblocks never
// signal a change.
void encode_slice(const SliceJob& job, BitWriter& bw) {
    write_slice_header(bw, job.header, *job.sps, *job.pps);
    MbEncoder enc(job, bw);
    enc.run();
    write_trailing_bits(bw);
}

} // namespace kmedia::h264
