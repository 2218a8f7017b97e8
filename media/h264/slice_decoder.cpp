#include "media/h264/slice_decoder.h"

#include <algorithm>
#include <cstring>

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

    std::string run(int* decoded) {
        const SliceHeader& h = *j_.header;
        const int total = g_.width() * g_.height();
        int addr = h.first_mb;
        if (addr >= total) return "first macroblock outside the picture";
        qp_ = j_.pps->pic_init_qp + h.qp_delta;
        if (qp_ < 0 || qp_ > 51) return "slice quantiser out of range";
        const bool p = h.type == SliceType::p;
        bool more = true;
        while (more) {
            if (p) {
                const uint32_t run = br_.get_ue();
                if (br_.overrun() || run > static_cast<uint32_t>(total - addr)) return "invalid macroblock skip run";
                for (uint32_t i = 0; i < run; ++i) {
                    if (std::string e = skip_mb(addr); !e.empty()) return e;
                    ++addr;
                    ++*decoded;
                }
                if (run > 0) more = br_.bit_position() < stop_;
                if (!more) break;
                if (addr >= total) return "macroblock data past the end of the picture";
            }
            if (std::string e = decode_mb(addr); !e.empty()) return e;
            ++addr;
            ++*decoded;
            if (br_.overrun() || br_.bit_position() > stop_) return "slice data is truncated";
            more = br_.bit_position() < stop_;
            if (more && addr >= total) return "macroblock data past the end of the picture";
        }
        return {};
    }

private:
    FastBitReader& br_;
    size_t stop_;
    const SliceDecodeJob& j_;
    MbGrid& g_;
    int qp_ = 26;
    int mbx_ = 0, mby_ = 0;
    MbInfo* cur_ = nullptr;
    IntraAvail avail_;
    int16_t luma_[16][16] = {};
    int16_t luma_dc_[16] = {};
    int16_t chroma_dc_[2][4] = {};
    int16_t chroma_ac_[2][4][16] = {};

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

    std::string skip_mb(int addr) {
        begin(addr);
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

    std::string decode_mb(int addr) {
        begin(addr);
        const bool p = j_.header->type == SliceType::p;
        uint32_t mb_type = br_.get_ue();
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
                    if (!br_.get_bit()) {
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
            const uint32_t cm = br_.get_ue();
            if (cm > 3) return "invalid chroma prediction mode";
            chroma_mode = static_cast<int>(cm);
        } else {
            cur_->kind = MbKind::inter;
            if (std::string e = inter_pred(static_cast<int>(mb_type)); !e.empty()) return e;
        }
        if (!i16) {
            const uint32_t code = br_.get_ue();
            if (code > 47) return "invalid coded block pattern";
            cbp = intra_type >= 0 ? kCbpIntraFromCode[code] : kCbpInterFromCode[code];
        }
        if (cbp || i16) {
            const int32_t d = br_.get_se();
            if (d < -26 || d > 25) return "invalid quantiser change";
            qp_ = (qp_ + d + 52) % 52;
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
        return br_.overrun() ? "PCM macroblock is truncated" : "";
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
                if (nref > 1 && !read_te(nref - 1, &refs[i])) return "invalid reference index";
            }
            for (int i = 0; i < count; ++i) {
                mvds[i].x = static_cast<int16_t>(std::clamp(br_.get_se(), -32768, 32767));
                mvds[i].y = static_cast<int16_t>(std::clamp(br_.get_se(), -32768, 32767));
            }
        } else {
            int sub[4];
            for (int i = 0; i < 4; ++i) {
                const uint32_t t = br_.get_ue();
                if (t > 3) return "invalid sub-macroblock type";
                sub[i] = static_cast<int>(t);
            }
            int sub_ref[4] = {0, 0, 0, 0};
            if (nref > 1 && mb_type == 3)
                for (int i = 0; i < 4; ++i)
                    if (!read_te(nref - 1, &sub_ref[i])) return "invalid reference index";
            for (int i = 0; i < 4; ++i) {
                const int ox = (i & 1) * 2, oy = (i >> 1) * 2;
                for (int k = 0; k < kSubCount[sub[i]]; ++k) {
                    const int sx = kSubW[sub[i]] == 2 ? 0 : k & 1;
                    const int sy = kSubCount[sub[i]] == 4 ? k >> 1 : (kSubH[sub[i]] == 2 ? 0 : k);
                    parts[count] = {ox + sx, oy + sy, kSubW[sub[i]], kSubH[sub[i]]};
                    refs[count] = sub_ref[i];
                    mvds[count].x = static_cast<int16_t>(std::clamp(br_.get_se(), -32768, 32767));
                    mvds[count].y = static_cast<int16_t>(std::clamp(br_.get_se(), -32768, 32767));
                    ++count;
                }
            }
        }
        if (br_.overrun()) return "macroblock data is truncated";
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

    std::string residual(int cbp, bool i16) {
        const int s = j_.slice_index;
        if (i16) {
            if (read_residual_block(br_, luma_dc_, 16, luma_nc(g_, mbx_, mby_, s, *cur_, 0)) < 0)
                return "invalid luma DC coefficients";
        }
        for (int blk = 0; blk < 16; ++blk) {
            if (!((cbp & 15) >> (blk >> 2) & 1)) continue;
            const int r = kBlockY[blk] * 4 + kBlockX[blk];
            const int nc = luma_nc(g_, mbx_, mby_, s, *cur_, r);
            const int n = i16 ? read_residual_block(br_, luma_[r] + 1, 15, nc) : read_residual_block(br_, luma_[r], 16, nc);
            if (n < 0) return "invalid luma coefficients";
            cur_->total_coeff[r] = static_cast<uint8_t>(n);
        }
        const int cc = cbp >> 4;
        if (cc > 2) return "invalid chroma coded block pattern";
        if (cc) {
            for (int c = 0; c < 2; ++c)
                if (read_residual_block(br_, chroma_dc_[c], 4, -1) < 0) return "invalid chroma DC coefficients";
        }
        if (cc == 2) {
            for (int c = 0; c < 2; ++c)
                for (int b = 0; b < 4; ++b) {
                    const int n = read_residual_block(br_, chroma_ac_[c][b] + 1, 15, chroma_nc(g_, mbx_, mby_, s, *cur_, c, b));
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
