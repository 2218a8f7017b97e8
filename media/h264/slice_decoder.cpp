#include "media/h264/slice_decoder.h"

#include <algorithm>
#include <cstring>

#include "media/h264/cabac.h"
#include "media/h264/cavlc.h"
#include "media/h264/inter_pred.h"
#include "media/h264/intra_pred.h"
#include "media/h264/tables.h"
#include "media/h264/transform.h"

namespace kmedia::h264 {
namespace {

struct Partition {
    int bx, by, bw, bh;  // 4x4 units
};

// Sub-macroblock partitions of P_8x8 in 4x4 units relative to the 8x8 origin.
constexpr int kSubCount[4] = {1, 2, 2, 4};
constexpr int kSubW[4] = {2, 2, 1, 1};
constexpr int kSubH[4] = {2, 1, 2, 1};

class MbDecoder {
public:
    MbDecoder(FastBitReader& br, size_t stop_bit, const SliceDecodeJob& j)
        : br_(br), stop_(stop_bit), j_(j), g_(*j.grid) {}

    // `end` macroblocks of the picture are done: a whole row now and then.
    void report(int end) {
        if (j_.progress && end % g_.width() == 0) j_.progress->rows_rebuilt(end / g_.width());
    }

    std::string run(int* decoded) {
        const SliceHeader& h = *j_.header;
        const int total = g_.width() * g_.height();
        if (h.first_mb >= total) return "first macroblock outside the picture";
        qp_ = j_.pps->pic_init_qp + h.qp_delta;
        if (qp_ < 0 || qp_ > 51) return "slice quantiser out of range";
        return j_.pps->cabac ? run_cabac(decoded) : run_cavlc(decoded);
    }

    std::string run_cavlc(int* decoded) {
        const SliceHeader& h = *j_.header;
        const int total = g_.width() * g_.height();
        int addr = h.first_mb;
        const bool p = h.type == SliceType::p;
        bool more = true;
        while (more) {
            if (p) {
                const uint32_t run = br_.get_ue();
                if (br_.overrun() || run > static_cast<uint32_t>(total - addr)) return "invalid macroblock skip run";
                for (uint32_t i = 0; i < run; ++i) {
                    begin(addr);
                    if (std::string e = skip_mb(); !e.empty()) return e;
                    ++addr;
                    ++*decoded;
                    report(addr);
                }
                if (run > 0) more = br_.bit_position() < stop_;
                if (!more) break;
                if (addr >= total) return "macroblock data past the end of the picture";
            }
            begin(addr);
            if (std::string e = decode_mb(); !e.empty()) return e;
            ++addr;
            ++*decoded;
            report(addr);
            if (br_.overrun() || br_.bit_position() > stop_) return "slice data is truncated";
            more = br_.bit_position() < stop_;
            if (more && addr >= total) return "macroblock data past the end of the picture";
        }
        return {};
    }

    std::string run_cabac(int* decoded) {
        const SliceHeader& h = *j_.header;
        const int total = g_.width() * g_.height();
        br_.align();  // cabac_alignment_one_bit
        CabacDecoder cabac(br_);
        cab_ = &cabac;
        cabac.init_contexts(h.type == SliceType::i ? 0 : 1 + h.cabac_init_idc, qp_);
        if (!cabac.init_engine()) return "invalid CABAC start";
        const bool p = h.type == SliceType::p;
        prev_mb_ = nullptr;
        for (int addr = h.first_mb;; ++addr) {
            if (addr >= total) return "macroblock data past the end of the picture";
            begin(addr);
            if (p && cabac_skip_flag()) {
                if (std::string e = skip_mb(); !e.empty()) return e;
            } else {
                if (std::string e = decode_mb(); !e.empty()) return e;
            }
            prev_mb_ = cur_;
            ++*decoded;
            report(addr + 1);
            if (cabac.overrun()) return "slice data is truncated";
            if (cabac.terminate()) break;  // end_of_slice_flag
        }
        return {};
    }

private:
    FastBitReader& br_;
    size_t stop_;
    const SliceDecodeJob& j_;
    MbGrid& g_;
    int qp_ = 26;
    CabacDecoder* cab_ = nullptr;
    const MbInfo* prev_mb_ = nullptr;  // previous macroblock of the slice, for mb_qp_delta
    int mbx_ = 0, mby_ = 0;
    MbInfo* cur_ = nullptr;
    IntraAvail avail_;
    int16_t luma_[16][16] = {};
    int16_t luma_dc_[16] = {};
    int16_t chroma_dc_[2][4] = {};
    int16_t chroma_ac_[2][4][16] = {};
    // motion syntax parsed so far in this macroblock, for CABAC contexts
    int8_t parsed_ref_[16] = {};
    Mv parsed_mvd_[16];
    uint16_t ref_done_ = 0, mvd_done_ = 0;

    void begin(int addr) {
        mbx_ = addr % g_.width();
        mby_ = addr / g_.width();
        cur_ = &g_.at(mbx_, mby_);
        MbInfo& m = *cur_;
        m = MbInfo{};
        m.slice = j_.slice_index;
        m.deblock_idc = static_cast<uint8_t>(j_.header->disable_deblocking);
        m.alpha_offset = static_cast<int8_t>(j_.header->alpha_offset);
        m.beta_offset = static_cast<int8_t>(j_.header->beta_offset);
        m.chroma_qp_offset = static_cast<int8_t>(j_.pps->chroma_qp_index_offset);
        for (auto& r : m.ref_idx) r = -1;
        const int s = j_.slice_index;
        avail_.left = g_.available(mbx_ - 1, mby_, s) != nullptr;
        avail_.top = g_.available(mbx_, mby_ - 1, s) != nullptr;
        avail_.top_left = g_.available(mbx_ - 1, mby_ - 1, s) != nullptr;
        avail_.top_right = g_.available(mbx_ + 1, mby_ - 1, s) != nullptr;
        if (j_.pps->constrained_intra_pred) {
            // intra prediction may not read inter macroblocks' samples
            auto intra_only = [&](int x, int y) {
                const MbInfo* n = g_.available(x, y, s);
                return n && is_intra(n->kind);
            };
            avail_.left = intra_only(mbx_ - 1, mby_);
            avail_.top = intra_only(mbx_, mby_ - 1);
            avail_.top_left = intra_only(mbx_ - 1, mby_ - 1);
            avail_.top_right = intra_only(mbx_ + 1, mby_ - 1);
        }
        std::memset(luma_, 0, sizeof luma_);
        std::memset(luma_dc_, 0, sizeof luma_dc_);
        std::memset(chroma_dc_, 0, sizeof chroma_dc_);
        std::memset(chroma_ac_, 0, sizeof chroma_ac_);
        std::memset(parsed_ref_, 0, sizeof parsed_ref_);
        for (auto& m : parsed_mvd_) m = Mv{};
        ref_done_ = mvd_done_ = 0;
    }

    uint8_t* rec_y() const { return j_.rec->y.at(mbx_ * 16, mby_ * 16); }

    const Picture* ref_picture(int idx) const {
        const auto& refs = *j_.refs;
        return idx >= 0 && idx < static_cast<int>(refs.size()) ? refs[static_cast<size_t>(idx)] : nullptr;
    }

    void set_motion(int bx, int by, int bw, int bh, const Mv& mv, int ref, int pic_id) {
        for (int y = by; y < by + bh; ++y)
            for (int x = bx; x < bx + bw; ++x) {
                cur_->mv[y * 4 + x] = mv;
                cur_->ref_idx[y * 4 + x] = static_cast<int8_t>(ref);
                cur_->ref_pic[y * 4 + x] = static_cast<int16_t>(pic_id);
            }
    }

    void motion_compensate(const Picture& ref, int bx, int by, int bw, int bh, const Mv& mv) {
        const int px = mbx_ * 16 + bx * 4, py = mby_ * 16 + by * 4;
        predict_luma(ref, px * 4 + mv.x, py * 4 + mv.y, bw * 4, bh * 4, j_.rec->y.at(px, py), j_.rec->y.stride);
        const int cx = px / 2, cy = py / 2;
        predict_chroma(ref.u, cx * 8 + mv.x, cy * 8 + mv.y, bw * 2, bh * 2, j_.rec->u.at(cx, cy), j_.rec->u.stride);
        predict_chroma(ref.v, cx * 8 + mv.x, cy * 8 + mv.y, bw * 2, bh * 2, j_.rec->v.at(cx, cy), j_.rec->v.stride);
    }

    std::string skip_mb() {
        cur_->kind = MbKind::skip;
        cur_->qp = static_cast<int8_t>(qp_);
        const Picture* ref = ref_picture(0);
        if (!ref) return "skipped macroblock refers to a missing reference picture";
        const Mv mv = predict_skip_mv(g_, mbx_, mby_, j_.slice_index, *cur_);
        set_motion(0, 0, 4, 4, mv, 0, ref->id);
        motion_compensate(*ref, 0, 0, 4, 4, mv);
        return {};
    }

    bool read_te(int range_max, int* v) {
        if (range_max == 1) *v = br_.get_bit() ? 0 : 1;
        else {
            const uint32_t x = br_.get_ue();
            if (x > static_cast<uint32_t>(range_max)) return false;
            *v = static_cast<int>(x);
        }
        return !br_.overrun();
    }

    std::string decode_mb() {
        const bool p = j_.header->type == SliceType::p;
        uint32_t mb_type = cab_ ? cabac_mb_type() : br_.get_ue();
        if (br_.overrun()) return "macroblock data is truncated";
        int intra_type = -1;
        if (p) {
            if (mb_type >= 5) intra_type = static_cast<int>(mb_type - 5);
        } else {
            intra_type = static_cast<int>(mb_type);
        }
        if (intra_type > 25 || (!p && mb_type > 25) || mb_type > 30) return "invalid macroblock type";
        if (intra_type == 25) return pcm_mb();
        int cbp = 0;
        bool i16 = false;
        int i16_mode = 0;
        int chroma_mode = 0;
        if (intra_type >= 0) {
            if (intra_type == 0) {
                cur_->kind = MbKind::i4x4;
                for (int blk = 0; blk < 16; ++blk) {
                    const int r = kBlockY[blk] * 4 + kBlockX[blk];
                    const int pm = predicted_intra4x4_mode(g_, mbx_, mby_, j_.slice_index, *cur_, r);
                    int mode = pm;
                    if (cab_) {
                        if (!cab_->decision(68)) {
                            const int rem = cab_->decision(69) | cab_->decision(69) << 1 | cab_->decision(69) << 2;
                            mode = rem < pm ? rem : rem + 1;
                        }
                    } else if (!br_.get_bit()) {
                        const int rem = static_cast<int>(br_.get_bits(3));
                        mode = rem < pm ? rem : rem + 1;
                    }
                    cur_->intra4x4_mode[r] = static_cast<int8_t>(mode);
                }
            } else {
                cur_->kind = MbKind::i16x16;
                i16 = true;
                const int t = intra_type - 1;
                i16_mode = t % 4;
                cbp = ((t / 4) % 3) << 4 | (t >= 12 ? 15 : 0);
            }
            const uint32_t cm = cab_ ? cabac_chroma_mode() : br_.get_ue();
            if (cm > 3) return "invalid chroma prediction mode";
            chroma_mode = static_cast<int>(cm);
            cur_->chroma_pred_mode = static_cast<uint8_t>(cm);
        } else {
            cur_->kind = MbKind::inter;
            if (std::string e = inter_pred(static_cast<int>(mb_type)); !e.empty()) return e;
        }
        if (!i16) {
            if (cab_) {
                cbp = cabac_cbp();
            } else {
                const uint32_t code = br_.get_ue();
                if (code > 47) return "invalid coded block pattern";
                cbp = intra_type >= 0 ? kCbpIntraFromCode[code] : kCbpInterFromCode[code];
            }
        }
        if (cbp || i16) {
            const int32_t d = cab_ ? cabac_qp_delta() : br_.get_se();
            if (d < -26 || d > 25) return "invalid quantiser change";
            qp_ = (qp_ + d + 52) % 52;
            cur_->qp_delta_nonzero = d != 0;
        }
        cur_->qp = static_cast<int8_t>(qp_);
        cur_->cbp = static_cast<uint8_t>(cbp);
        if (br_.overrun()) return "macroblock data is truncated";
        if (std::string e = residual(cbp, i16); !e.empty()) return e;
        // reconstruction
        if (cur_->kind == MbKind::i4x4) {
            if (std::string e = intra4x4_recon(cbp); !e.empty()) return e;
        } else if (i16) {
            if (!intra16x16_mode_usable(i16_mode, avail_)) return "intra 16x16 mode uses unavailable samples";
            predict_intra16x16(i16_mode, rec_y(), j_.rec->y.stride, avail_, rec_y(), j_.rec->y.stride);
            luma_i16_residual(cbp & 15);
        } else {
            luma_residual(cbp & 15);
        }
        if (intra_type >= 0) {
            if (!intra_chroma_mode_usable(chroma_mode, avail_)) return "chroma prediction uses unavailable samples";
            for (int c = 0; c < 2; ++c) {
                Plane& pl = c == 0 ? j_.rec->u : j_.rec->v;
                uint8_t* d = pl.at(mbx_ * 8, mby_ * 8);
                predict_intra_chroma(chroma_mode, d, pl.stride, avail_, d, pl.stride);
            }
        }
        chroma_residual(cbp >> 4);
        return {};
    }

    std::string pcm_mb() {
        cur_->kind = MbKind::ipcm;
        cur_->qp = 0;
        br_.align();
        const int rs = j_.rec->y.stride;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) rec_y()[y * rs + x] = static_cast<uint8_t>(br_.get_bits(8));
        for (int c = 0; c < 2; ++c) {
            Plane& pl = c == 0 ? j_.rec->u : j_.rec->v;
            uint8_t* d = pl.at(mbx_ * 8, mby_ * 8);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) d[y * pl.stride + x] = static_cast<uint8_t>(br_.get_bits(8));
        }
        for (auto& t : cur_->total_coeff) t = 16;
        for (auto& c : cur_->total_coeff_chroma)
            for (auto& t : c) t = 16;
        cur_->coded_flags = 0x7ffffff;
        if (br_.overrun()) return "PCM macroblock is truncated";
        if (cab_ && !cab_->init_engine()) return "invalid CABAC restart after PCM";
        return {};
    }

    std::string inter_pred(int mb_type) {
        const int nref = j_.header->num_ref_idx_active;
        Partition parts[16];
        int refs[16];
        Mv mvds[16];
        int count = 0;
        if (mb_type <= 2) {
            static constexpr Partition k16x16[1] = {{0, 0, 4, 4}};
            static constexpr Partition k16x8[2] = {{0, 0, 4, 2}, {0, 2, 4, 2}};
            static constexpr Partition k8x16[2] = {{0, 0, 2, 4}, {2, 0, 2, 4}};
            const Partition* src = mb_type == 0 ? k16x16 : (mb_type == 1 ? k16x8 : k8x16);
            count = mb_type == 0 ? 1 : 2;
            for (int i = 0; i < count; ++i) parts[i] = src[i];
            for (int i = 0; i < count; ++i) {
                refs[i] = 0;
                if (nref > 1 && !read_ref(parts[i], nref, &refs[i])) return "invalid reference index";
            }
            for (int i = 0; i < count; ++i) mvds[i] = read_mvd(parts[i]);
        } else {
            int sub[4];
            for (int i = 0; i < 4; ++i) {
                const uint32_t t = cab_ ? cabac_sub_mb_type() : br_.get_ue();
                if (t > 3) return "invalid sub-macroblock type";
                sub[i] = static_cast<int>(t);
            }
            int sub_ref[4] = {0, 0, 0, 0};
            if (nref > 1 && mb_type == 3)
                for (int i = 0; i < 4; ++i)
                    if (!read_ref(Partition{(i & 1) * 2, (i >> 1) * 2, 2, 2}, nref, &sub_ref[i]))
                        return "invalid reference index";
            for (int i = 0; i < 4; ++i) {
                const int ox = (i & 1) * 2, oy = (i >> 1) * 2;
                for (int k = 0; k < kSubCount[sub[i]]; ++k) {
                    const int sx = kSubW[sub[i]] == 2 ? 0 : k & 1;
                    const int sy = kSubCount[sub[i]] == 4 ? k >> 1 : (kSubH[sub[i]] == 2 ? 0 : k);
                    parts[count] = {ox + sx, oy + sy, kSubW[sub[i]], kSubH[sub[i]]};
                    refs[count] = sub_ref[i];
                    mvds[count] = read_mvd(parts[count]);
                    ++count;
                }
            }
        }
        if (br_.overrun()) return "macroblock data is truncated";
        for (int i = 0; i < 16; ++i) cur_->mvd[i] = parsed_mvd_[i];
        uint16_t done = 0;
        for (int i = 0; i < count; ++i) {
            const Partition& pt = parts[i];
            const Picture* ref = ref_picture(refs[i]);
            if (!ref) return "macroblock refers to a missing reference picture";
            const Mv mvp = predict_mv(g_, mbx_, mby_, j_.slice_index, *cur_, done, pt.bx, pt.by, pt.bw, pt.bh, refs[i]);
            Mv mv;
            mv.x = static_cast<int16_t>(mvp.x + mvds[i].x);
            mv.y = static_cast<int16_t>(mvp.y + mvds[i].y);
            set_motion(pt.bx, pt.by, pt.bw, pt.bh, mv, refs[i], ref->id);
            for (int y = pt.by; y < pt.by + pt.bh; ++y)
                for (int x = pt.bx; x < pt.bx + pt.bw; ++x) done = static_cast<uint16_t>(done | 1u << (y * 4 + x));
            motion_compensate(*ref, pt.bx, pt.by, pt.bw, pt.bh, mv);
        }
        return {};
    }

    // ---- syntax elements shared by CAVLC and CABAC ---------------------------

    bool read_ref(const Partition& pt, int nref, int* v) {
        if (!cab_) return read_te(nref - 1, v);
        // ctxIdxInc from whether the left and upper partitions use a reference index above 0
        auto cond = [&](int bx, int by) {
            if (bx >= 0 && by >= 0) return (ref_done_ >> (by * 4 + bx) & 1) && parsed_ref_[by * 4 + bx] > 0;
            int idx = 0;
            const MbInfo* n = g_.neighbour(mbx_, mby_, bx, by, j_.slice_index, *cur_, 0, &idx);
            return n && n->kind == MbKind::inter && n->ref_idx[idx] > 0;
        };
        const int inc = (cond(pt.bx - 1, pt.by) ? 1 : 0) + (cond(pt.bx, pt.by - 1) ? 2 : 0);
        int r = 0;
        if (cab_->decision(54 + inc)) {
            r = 1;
            while (cab_->decision(54 + (r == 1 ? 4 : 5))) {
                if (++r >= 32) return false;
            }
        }
        if (r >= nref) return false;
        *v = r;
        for (int y = pt.by; y < pt.by + pt.bh; ++y)
            for (int x = pt.bx; x < pt.bx + pt.bw; ++x) {
                parsed_ref_[y * 4 + x] = static_cast<int8_t>(r);
                ref_done_ = static_cast<uint16_t>(ref_done_ | 1u << (y * 4 + x));
            }
        return true;
    }

    Mv read_mvd(const Partition& pt) {
        Mv d;
        if (!cab_) {
            d.x = static_cast<int16_t>(std::clamp(br_.get_se(), -32768, 32767));
            d.y = static_cast<int16_t>(std::clamp(br_.get_se(), -32768, 32767));
        } else {
            d.x = static_cast<int16_t>(cabac_mvd_component(pt, 0));
            d.y = static_cast<int16_t>(cabac_mvd_component(pt, 1));
        }
        for (int y = pt.by; y < pt.by + pt.bh; ++y)
            for (int x = pt.bx; x < pt.bx + pt.bw; ++x) {
                parsed_mvd_[y * 4 + x] = d;
                mvd_done_ = static_cast<uint16_t>(mvd_done_ | 1u << (y * 4 + x));
            }
        return d;
    }

    // ---- CABAC syntax elements (9.3.2, 9.3.3.1) -------------------------------

    const MbInfo* mb_a() const { return g_.available(mbx_ - 1, mby_, j_.slice_index); }
    const MbInfo* mb_b() const { return g_.available(mbx_, mby_ - 1, j_.slice_index); }

    int cabac_skip_flag() {
        const MbInfo* a = mb_a();
        const MbInfo* b = mb_b();
        const int inc = (a && a->kind != MbKind::skip) + (b && b->kind != MbKind::skip);
        return cab_->decision(11 + inc);
    }

    // I macroblock types as in table 7-11: 0 I_NxN, 1..24 Intra16x16, 25 I_PCM.
    int cabac_intra_type(bool in_p_slice) {
        int b0;
        if (!in_p_slice) {
            const MbInfo* a = mb_a();
            const MbInfo* b = mb_b();
            const int inc = (a && a->kind != MbKind::i4x4) + (b && b->kind != MbKind::i4x4);
            b0 = cab_->decision(3 + inc);
        } else {
            b0 = cab_->decision(17);
        }
        if (!b0) return 0;
        if (cab_->terminate()) return 25;
        const int o = in_p_slice ? 17 : 3;
        const int luma = cab_->decision(o + (in_p_slice ? 1 : 3));
        int chroma = cab_->decision(o + (in_p_slice ? 2 : 4));
        if (chroma) chroma = cab_->decision(o + (in_p_slice ? 2 : 5)) ? 2 : 1;
        const int p1 = cab_->decision(o + (in_p_slice ? 3 : 6));
        const int p2 = cab_->decision(o + (in_p_slice ? 3 : 7));
        return 1 + (p1 * 2 + p2) + 4 * chroma + 12 * luma;
    }

    uint32_t cabac_mb_type() {
        if (j_.header->type != SliceType::p) return static_cast<uint32_t>(cabac_intra_type(false));
        if (!cab_->decision(14)) {
            if (!cab_->decision(15)) return cab_->decision(16) ? 3 : 0;
            return cab_->decision(17) ? 1 : 2;
        }
        return static_cast<uint32_t>(5 + cabac_intra_type(true));
    }

    uint32_t cabac_sub_mb_type() {
        if (cab_->decision(21)) return 0;
        if (!cab_->decision(22)) return 1;
        return cab_->decision(23) ? 2 : 3;
    }

    int cabac_mvd_component(const Partition& pt, int comp) {
        auto abs_mvd = [&](int bx, int by) -> int {
            const Mv* m = nullptr;
            if (bx >= 0 && by >= 0) {
                if (mvd_done_ >> (by * 4 + bx) & 1) m = &parsed_mvd_[by * 4 + bx];
            } else {
                int idx = 0;
                const MbInfo* n = g_.neighbour(mbx_, mby_, bx, by, j_.slice_index, *cur_, 0, &idx);
                if (n) m = &n->mvd[idx];
            }
            if (!m) return 0;
            return std::abs(comp == 0 ? m->x : m->y);
        };
        const int sum = abs_mvd(pt.bx - 1, pt.by) + abs_mvd(pt.bx, pt.by - 1);
        const int base = comp == 0 ? 40 : 47;
        const int inc = sum < 3 ? 0 : (sum > 32 ? 2 : 1);
        if (!cab_->decision(base + inc)) return 0;
        int v = 1;
        while (v < 9 && cab_->decision(base + (v < 4 ? v + 2 : 6))) ++v;
        if (v >= 9) {
            int k = 3;
            while (cab_->bypass()) {
                v += 1 << k;
                if (++k > 24) return 0;
            }
            while (k--) v += cab_->bypass() << k;
        }
        return cab_->bypass() ? -v : v;
    }

    uint32_t cabac_chroma_mode() {
        auto cond = [](const MbInfo* n) {
            return n && is_intra(n->kind) && n->kind != MbKind::ipcm && n->chroma_pred_mode != 0;
        };
        const int inc = cond(mb_a()) + cond(mb_b());
        if (!cab_->decision(64 + inc)) return 0;
        if (!cab_->decision(67)) return 1;
        return cab_->decision(67) ? 3 : 2;
    }

    int cabac_cbp() {
        const MbInfo* a = mb_a();
        const MbInfo* b = mb_b();
        int luma = 0;
        for (int b8 = 0; b8 < 4; ++b8) {
            // condTermFlagN is 1 when the neighbouring 8x8 block has no coded luma
            auto cond_other = [](const MbInfo* n, int b8n) {
                if (!n || n->kind == MbKind::ipcm) return 0;
                if (n->kind != MbKind::skip && (n->cbp >> b8n & 1)) return 0;
                return 1;
            };
            const int ca = (b8 & 1) ? !(luma >> (b8 - 1) & 1) : cond_other(a, b8 + 1);
            const int cb = (b8 & 2) ? !(luma >> (b8 - 2) & 1) : cond_other(b, b8 + 2);
            luma |= cab_->decision(73 + ca + 2 * cb) << b8;
        }
        auto cond_c = [](const MbInfo* n, int bin) {
            if (!n) return 0;
            if (n->kind == MbKind::ipcm) return 1;
            if (n->kind == MbKind::skip) return 0;
            const int c = n->cbp >> 4;
            return bin == 0 ? int{c != 0} : int{c == 2};
        };
        int chroma = 0;
        if (cab_->decision(77 + cond_c(a, 0) + 2 * cond_c(b, 0))) {
            chroma = cab_->decision(77 + 4 + cond_c(a, 1) + 2 * cond_c(b, 1)) ? 2 : 1;
        }
        return luma | chroma << 4;
    }

    int32_t cabac_qp_delta() {
        const MbInfo* p = prev_mb_;
        const bool prev_nonzero = p && p->kind != MbKind::skip && p->kind != MbKind::ipcm &&
                                  (p->kind == MbKind::i16x16 || p->cbp != 0) && p->qp_delta_nonzero;
        if (!cab_->decision(60 + (prev_nonzero ? 1 : 0))) return 0;
        int k = 1;
        while (cab_->decision(60 + (k == 1 ? 2 : 3))) {
            if (++k > 104) return 1000;  // out of range, refused by the caller
        }
        return k & 1 ? (k + 1) / 2 : -(k / 2);
    }

    // coded_block_flag bit of a block: luma 4x4 raster 0-15, chroma DC 16+c,
    // chroma AC 18 + c * 4 + blk, luma DC 26.
    int cbf_condition(const MbInfo* n, int bit) const {
        if (!n) return is_intra(cur_->kind) ? 1 : 0;
        if (n->kind == MbKind::ipcm) return 1;
        return static_cast<int>(n->coded_flags >> bit & 1);
    }

    // residual_block_cabac(); cat 0 luma DC, 1 luma AC, 2 luma 4x4, 3 chroma
    // DC, 4 chroma AC. idx: luma raster block, chroma component, or c * 4 + blk.
    int cabac_block(int cat, int idx, int16_t* levels, int count) {
        for (int i = 0; i < count; ++i) levels[i] = 0;
        int bit = 0, ca = 0, cb = 0;
        const int s = j_.slice_index;
        if (cat == 0) {
            bit = 26;
            ca = cbf_condition(mb_a(), 26);
            cb = cbf_condition(mb_b(), 26);
        } else if (cat == 1 || cat == 2) {
            bit = idx;
            const int bx = idx & 3, by = idx >> 2;
            ca = bx > 0 ? static_cast<int>(cur_->coded_flags >> (idx - 1) & 1) : cbf_condition(g_.available(mbx_ - 1, mby_, s), by * 4 + 3);
            cb = by > 0 ? static_cast<int>(cur_->coded_flags >> (idx - 4) & 1) : cbf_condition(g_.available(mbx_, mby_ - 1, s), 12 + bx);
        } else if (cat == 3) {
            bit = 16 + idx;
            ca = cbf_condition(mb_a(), bit);
            cb = cbf_condition(mb_b(), bit);
        } else {
            const int c = idx >> 2, blk = idx & 3, bx = blk & 1, by = blk >> 1;
            bit = 18 + idx;
            ca = bx > 0 ? static_cast<int>(cur_->coded_flags >> (bit - 1) & 1) : cbf_condition(mb_a(), 18 + c * 4 + by * 2 + 1);
            cb = by > 0 ? static_cast<int>(cur_->coded_flags >> (bit - 2) & 1) : cbf_condition(mb_b(), 18 + c * 4 + 2 + bx);
        }
        static constexpr int kCbfOffset[5] = {0, 4, 8, 12, 16};
        static constexpr int kSigOffset[5] = {0, 15, 29, 44, 47};
        static constexpr int kAbsOffset[5] = {0, 10, 20, 30, 39};
        if (!cab_->decision(85 + kCbfOffset[cat] + ca + 2 * cb)) return 0;
        int pos[16];
        int n = 0;
        bool last_seen = false;
        for (int i = 0; i < count - 1; ++i) {
            const int inc = cat == 3 ? std::min(i, 2) : i;
            if (cab_->decision(105 + kSigOffset[cat] + inc)) {
                pos[n++] = i;
                if (cab_->decision(166 + kSigOffset[cat] + inc)) {
                    last_seen = true;
                    break;
                }
            }
        }
        if (!last_seen) pos[n++] = count - 1;
        int eq1 = 0, gt1 = 0;
        for (int k = n - 1; k >= 0; --k) {
            const int base = 227 + kAbsOffset[cat];
            int v = 0;
            if (cab_->decision(base + (gt1 ? 0 : std::min(4, 1 + eq1)))) {
                v = 1;
                const int ctx = base + 5 + std::min(4 - (cat == 3 ? 1 : 0), gt1);
                while (v < 14 && cab_->decision(ctx)) ++v;
                if (v >= 14) {
                    int e = 0;
                    while (cab_->bypass()) {
                        v += 1 << e;
                        if (++e > 20) return -1;
                    }
                    while (e--) v += cab_->bypass() << e;
                }
            }
            const int level = v + 1;
            levels[pos[k]] = static_cast<int16_t>(std::min(cab_->bypass() ? -level : level, 32767));
            if (level == 1) ++eq1;
            else ++gt1;
        }
        if (cab_->overrun()) return -1;
        cur_->coded_flags |= 1u << bit;
        return n;
    }

    std::string residual(int cbp, bool i16) {
        const int s = j_.slice_index;
        if (i16) {
            const int n = cab_ ? cabac_block(0, 0, luma_dc_, 16) : read_residual_block(br_, luma_dc_, 16, luma_nc(g_, mbx_, mby_, s, *cur_, 0));
            if (n < 0) return "invalid luma DC coefficients";
        }
        for (int blk = 0; blk < 16; ++blk) {
            if (!((cbp & 15) >> (blk >> 2) & 1)) continue;
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            int n;
            if (cab_) {
                n = i16 ? cabac_block(1, r, luma_[r] + 1, 15) : cabac_block(2, r, luma_[r], 16);
            } else {
                const int nc = luma_nc(g_, mbx_, mby_, s, *cur_, r);
                n = i16 ? read_residual_block(br_, luma_[r] + 1, 15, nc) : read_residual_block(br_, luma_[r], 16, nc);
            }
            if (n < 0) return "invalid luma coefficients";
            cur_->total_coeff[r] = static_cast<uint8_t>(n);
        }
        const int cc = cbp >> 4;
        if (cc > 2) return "invalid chroma coded block pattern";
        if (cc) {
            for (int c = 0; c < 2; ++c) {
                const int n = cab_ ? cabac_block(3, c, chroma_dc_[c], 4) : read_residual_block(br_, chroma_dc_[c], 4, -1);
                if (n < 0) return "invalid chroma DC coefficients";
            }
        }
        if (cc == 2) {
            for (int c = 0; c < 2; ++c)
                for (int b = 0; b < 4; ++b) {
                    const int n = cab_ ? cabac_block(4, c * 4 + b, chroma_ac_[c][b] + 1, 15)
                                       : read_residual_block(br_, chroma_ac_[c][b] + 1, 15, chroma_nc(g_, mbx_, mby_, s, *cur_, c, b));
                    if (n < 0) return "invalid chroma coefficients";
                    cur_->total_coeff_chroma[c][b] = static_cast<uint8_t>(n);
                }
        }
        return {};
    }

    void add_block(int r, int first, uint8_t* d, int stride, int32_t dc, bool use_dc) {
        int32_t c[16];
        dequantize_4x4(luma_[r], qp_, first, c);
        if (use_dc) c[0] = dc;
        bool any = false;
        for (int i = 0; i < 16; ++i) any |= c[i] != 0;
        if (any) inverse_4x4_add(c, d, stride);
    }

    std::string intra4x4_recon(int cbp) {
        const int rs = j_.rec->y.stride;
        for (int blk = 0; blk < 16; ++blk) {
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            const IntraAvail a = intra4x4_block_avail(r, avail_);
            const int mode = cur_->intra4x4_mode[r];
            if (!intra4x4_mode_usable(mode, a)) return "intra 4x4 mode uses unavailable samples";
            uint8_t* d = rec_y() + kBlockY[blk] * 4 * rs + kBlockX[blk] * 4;
            predict_intra4x4(mode, d, rs, a, d, rs);
            if ((cbp >> (blk >> 2)) & 1) add_block(r, 0, d, rs, 0, false);
        }
        return {};
    }

    void luma_residual(int cbp_luma) {
        const int rs = j_.rec->y.stride;
        for (int blk = 0; blk < 16; ++blk) {
            if (!((cbp_luma >> (blk >> 2)) & 1)) continue;
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            add_block(r, 0, rec_y() + kBlockY[blk] * 4 * rs + kBlockX[blk] * 4, rs, 0, false);
        }
    }

    void luma_i16_residual(int cbp_luma) {
        const int rs = j_.rec->y.stride;
        int32_t dc[16];
        inverse_luma_dc(luma_dc_, qp_, dc);
        for (int r = 0; r < 16; ++r) {
            uint8_t* d = rec_y() + (r >> 2) * 4 * rs + (r & 3) * 4;
            if (cbp_luma) {
                add_block(r, 1, d, rs, dc[r], true);
            } else if (dc[r]) {
                int32_t c[16] = {};
                c[0] = dc[r];
                inverse_4x4_add(c, d, rs);
            }
        }
    }

    void chroma_residual(int cc) {
        if (!cc) return;
        const int cqp = kChromaQp[std::clamp(qp_ + j_.pps->chroma_qp_index_offset, 0, 51)];
        for (int c = 0; c < 2; ++c) {
            Plane& pl = c == 0 ? j_.rec->u : j_.rec->v;
            uint8_t* d = pl.at(mbx_ * 8, mby_ * 8);
            int32_t dc[4];
            inverse_chroma_dc(chroma_dc_[c], cqp, dc);
            for (int b = 0; b < 4; ++b) {
                int32_t co[16];
                if (cc == 2) dequantize_4x4(chroma_ac_[c][b], cqp, 1, co);
                else std::memset(co, 0, sizeof co);
                co[0] = dc[b];
                bool any = false;
                for (int i = 0; i < 16; ++i) any |= co[i] != 0;
                if (any) inverse_4x4_add(co, d + (b >> 1) * 4 * pl.stride + (b & 1) * 4, pl.stride);
            }
        }
    }
};

} // namespace

std::string decode_slice_data(FastBitReader& br, size_t stop_bit, const SliceDecodeJob& job, int* decoded) {
    MbDecoder d(br, stop_bit, job);
    return d.run(decoded);
}

} // namespace kmedia::h264
