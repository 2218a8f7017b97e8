/*
 * Decodes one slice of an MPEG-2 frame picture into ctx.current. run() parses the slice header,
 * then for each macroblock reads its address increment, type, vectors and coefficients. predict()
 * fills a macroblock-sized buffer from the reference pictures, read_block() yields residuals, and
 * store() adds the two and writes the result. The DC predictors, vector predictors, quantiser code
 * and last motion carry over from one macroblock to the next, so macroblocks must be handled
 * strictly in bitstream order and every reset must come at its exact place. Each slice starts from
 * fresh predictors and stays in its own row.
 */
#include "media/mpeg2v/slice_decoder.h"

#include "media/mpeg2v/bit_reader.h"
#include "media/mpeg2v/dct.h"
#include "media/mpeg2v/tables.h"
#include "media/mpeg2v/vlc_decode.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kmedia::mpeg2 {
namespace {

// The values equal the two-bit motion type read in run(), so the enumerators can't be renumbered.
enum MotionType { kFieldMotion = 1, kFrameMotion = 2, kDualPrime = 3 };

// Motion of the latest macroblock. It outlives that macroblock because a skipped one in a B
// picture takes its directions from here.
struct MotionState {
    int flags = 0;           // kMbForward / kMbBackward of the last macroblock
    int type = kFrameMotion;
    // r picks the first or second field vector (frame motion uses 0 only), s is 0 for forward and
    // 1 for backward, t is 0 for horizontal and 1 for vertical. Units are half samples.
    int mv[2][2][2] = {};    // [r][s][t]
    // Indexed [r][s]; 1 makes predict() start one line down, on the odd lines of the reference.
    int field_select[2][2] = {};
};

// Copies (or averages into dst) a w x h block of `ref` at (x, y) moved by the
// half-pel vector. Field prediction passes a field view (offset base, double
// stride, half height). Vectors outside the picture are clamped: only damaged
// streams have them.
#if defined(__SSE2__)
inline __m128i load_row(const uint8_t* p, int w) {
    // Any width other than 16 loads exactly 8 bytes, so an 8-wide block never reads beyond its own
    // columns; the upper half of the register is zero.
    return w == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void store_row(uint8_t* p, __m128i v, int w) {
    if (w == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}
// (a + b + c + d + 2) >> 2 exactly, in 16-bit lanes.
inline __m128i average4(__m128i a, __m128i b, __m128i c, __m128i d) {
    // Chained byte averages would round up twice: for 0, 0, 0, 1 they can give 1, while the exact
    // result is (1 + 2) >> 2 = 0. Widening to 16 bits leaves ample room, as the largest sum is 4 *
    // 255 + 2 = 1022.
    const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
                               _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z)));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)),
                               _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z)));
    lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
    return _mm_packus_epi16(lo, hi);
}
#endif

// Copies (or averages into dst) a w x h block of `ref` at (x, y) moved by the
// half-pel vector. Field prediction passes a field view (offset base, double
// stride, half height). Vectors outside the picture are clamped: only damaged
// streams have them.
void form_prediction(const uint8_t* ref, int ref_stride, int ref_w, int ref_h, int x, int y,
                     int mvx, int mvy, int w, int h, uint8_t* dst, int dst_stride, bool average) {
    // A picture one block wide or high leaves no room for interpolation.
    const int hx = ref_w > w ? mvx & 1 : 0, hy = ref_h > h ? mvy & 1 : 0;
    // The shift rounds down, which matches the half-sample bit taken by & 1: -3 becomes whole
    // offset -2 plus a half, that is -1.5.
    int sx = x + (mvx >> 1), sy = y + (mvy >> 1);
    // Subtracting hx and hy keeps the extra column and row needed for interpolation inside the
    // plane.
    sx = std::clamp(sx, 0, ref_w - w - hx);
    sy = std::clamp(sy, 0, ref_h - h - hy);
    const uint8_t* p = ref + static_cast<ptrdiff_t>(sy) * ref_stride + sx;
#if defined(__SSE2__)
    for (int r = 0; r < h; ++r, p += ref_stride, dst += dst_stride) {
        __m128i v = load_row(p, w);
        // _mm_avg_epu8 computes (a + b + 1) >> 1, the same rounding as the scalar branch, so both
        // builds produce identical samples.
        if (hx && hy) v = average4(v, load_row(p + 1, w), load_row(p + ref_stride, w), load_row(p + ref_stride + 1, w));
        else if (hx) v = _mm_avg_epu8(v, load_row(p + 1, w));
        else if (hy) v = _mm_avg_epu8(v, load_row(p + ref_stride, w));
        // On the second direction dst already holds the first prediction, so it has to be read
        // before the store below replaces it.
        if (average) v = _mm_avg_epu8(v, load_row(dst, w));
        store_row(dst, v, w);
    }
#else
    for (int r = 0; r < h; ++r, p += ref_stride, dst += dst_stride) {
        for (int c = 0; c < w; ++c) {
            int v;
            if (!hx && !hy) v = p[c];
            else if (hx && !hy) v = (p[c] + p[c + 1] + 1) >> 1;
            else if (!hx) v = (p[c] + p[c + ref_stride] + 1) >> 1;
            else v = (p[c] + p[c + 1] + p[c + ref_stride] + p[c + ref_stride + 1] + 2) >> 2;
            dst[c] = static_cast<uint8_t>(average ? (dst[c] + v + 1) >> 1 : v);
        }
    }
#endif
}

// One 8-sample row: residual added to the prediction (or alone for intra),
// saturated to 0..255.
inline void reconstruct_row(uint8_t* d, const uint8_t* pred, const int16_t* res, bool intra, bool coded) {
#if defined(__SSE2__)
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res));
    // Packing with unsigned saturation does the clamp to 0..255, so an intra residual of -5 is
    // stored as 0 and 300 as 255.
    if (intra) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(r, r));
    } else if (coded) {
        const __m128i pv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)), _mm_setzero_si128());
        const __m128i sum = _mm_adds_epi16(pv, r);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(sum, sum));
    } else {
        std::memcpy(d, pred, 8);
    }
#else
    for (int c = 0; c < 8; ++c) {
        const int v = intra ? res[c] : coded ? pred[c] + res[c] : pred[c];
        d[c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
#endif
}

// Prediction for one 4:2:0 macroblock, with strides of 16 and 8. Lines are always in frame order,
// even after field prediction, so store() can pair them with either DCT type.
struct MacroblockBuffer {
    alignas(16) uint8_t y[256];
    alignas(16) uint8_t cb[64];
    alignas(16) uint8_t cr[64];
};

// Holds the state of one slice; decode_slice() makes a new object per call. The context and the
// picture info are kept by reference and must outlive it.
class SliceDecoder {
public:
    SliceDecoder(const SliceContext& c, const uint8_t* data, size_t size)
        : ctx_(c), pic_(*c.picture), r_(data, size), t_(decode_tables()) {}

    SliceResult run(int vertical_position);

private:
    bool read_motion_vectors(int s, int type);
    int read_vector_component(int f_code, int prediction);
    void predict(const MotionState& m, MacroblockBuffer& mb);
    void predict_skipped(MacroblockBuffer& mb);
    bool read_block(int index, bool intra, int16_t* f);
    void store(const MacroblockBuffer& pred, const int16_t (*res)[64], int cbp, bool intra,
               bool field_dct);
    // The reset value stands for mid-grey at each precision: 128 at precision 0 is scaled by 8 to
    // 1024 in read_block(), and 1024 at precision 3 is scaled by 1.
    void reset_dc() { dc_pred_[0] = dc_pred_[1] = dc_pred_[2] = 1 << (7 + pic_.intra_dc_precision); }
    void reset_pmv() { std::memset(pmv_, 0, sizeof pmv_); }
    // Code 10 gives 20 on the linear scale and 12 on the non-linear one. run() rejects code 0, so
    // the result is never zero.
    int quantiser_scale() const {
        return pic_.q_scale_type ? kNonLinearQuantiserScale[qcode_] : 2 * qcode_;
    }

    const SliceContext& ctx_;
    const PictureInfo& pic_;
    SliceBitReader r_;
    const DecodeTables& t_;
    int mb_x_ = 0, mb_y_ = 0;
    int qcode_ = 1;
    int dc_pred_[3] = {};
    // Vector predictors, indexed like MotionState::mv. Vertical values are kept in frame units
    // even after field vectors.
    int pmv_[2][2][2] = {};
    MotionState motion_;
};

// Returns the predictor plus a coded difference, or INT32_MIN for a bad code; real vectors are far
// too small to collide with that marker.
int SliceDecoder::read_vector_component(int f_code, int prediction) {
    const int code = t_.motion_code.decode(r_);
    if (code < 0) return INT32_MIN;
    const int r_size = f_code - 1;
    const int f = 1 << r_size;
    int delta = 0;
    if (code) {
        const bool negative = r_.get_bit();
        const int residual = r_size ? static_cast<int>(r_.get(r_size)) : 0;
        // Each motion code covers a group of 1 << r_size magnitudes and the residual picks one:
        // code 3 with r_size 2 and residual 1 gives (2 << 2) + 1 + 1 = 10.
        delta = ((code - 1) << r_size) + residual + 1;
        if (negative) delta = -delta;
    }
    int v = prediction + delta;
    // Vectors wrap around in the range -16f..16f-1, which lets a short difference reach either
    // end. With f = 1, prediction 14 and delta 5 give 19, which wraps to -13.
    if (v < -16 * f) v += 32 * f;
    else if (v > 16 * f - 1) v -= 32 * f;
    return v;
}

// Reads the vectors of direction s into motion_ and updates the predictors. False means a damaged
// stream, possibly with the state half updated, so the caller must give up the slice.
bool SliceDecoder::read_motion_vectors(int s, int type) {
    const int fh = pic_.f_code[s][0], fv = pic_.f_code[s][1];
    // Values above 9, such as the default 15, mean that no vectors are expected in this direction;
    // the check also bounds the shift in read_vector_component().
    if (fh < 1 || fh > 9 || fv < 1 || fv > 9) return false;
    if (type == kFrameMotion) {
        const int x = read_vector_component(fh, pmv_[0][s][0]);
        if (x == INT32_MIN) return false;
        const int y = read_vector_component(fv, pmv_[0][s][1]);
        if (y == INT32_MIN) return false;
        // A frame vector sets both predictors, so a following macroblock with two field vectors
        // starts both from it.
        motion_.mv[0][s][0] = pmv_[0][s][0] = pmv_[1][s][0] = x;
        motion_.mv[0][s][1] = pmv_[0][s][1] = pmv_[1][s][1] = y;
        return true;
    }
    for (int r = 0; r < 2; ++r) {
        motion_.field_select[r][s] = r_.get_bit();
        const int x = read_vector_component(fh, pmv_[r][s][0]);
        if (x == INT32_MIN) return false;
        // A field has half the lines of the frame, so the vertical predictor is halved for
        // decoding and the result doubled again for storage: predictor 10 predicts 5, and a
        // decoded 6 is stored as 12.
        const int y = read_vector_component(fv, pmv_[r][s][1] >> 1);
        if (y == INT32_MIN) return false;
        motion_.mv[r][s][0] = pmv_[r][s][0] = x;
        motion_.mv[r][s][1] = y;
        pmv_[r][s][1] = y * 2;
    }
    return true;
}

// Builds the prediction at mb_x_, mb_y_. The first direction present is written plainly and a
// second one is averaged in, so a backward-only macroblock is not mixed with stale buffer
// contents.
void SliceDecoder::predict(const MotionState& m, MacroblockBuffer& mb) {
    bool average = false;
    for (int s = 0; s < 2; ++s) {
        if (!(m.flags & (s == 0 ? kMbForward : kMbBackward))) continue;
        const Picture420* ref = s == 0 ? ctx_.forward : ctx_.backward;
        const Plane* planes[3] = {&ref->y, &ref->cb, &ref->cr};
        uint8_t* dst[3] = {mb.y, mb.cb, mb.cr};
        for (int p = 0; p < 3; ++p) {
            const Plane& pl = *planes[p];
            const int size = p ? 8 : 16, x = mb_x_ * size;
            if (m.type == kFrameMotion) {
                int vx = m.mv[0][s][0], vy = m.mv[0][s][1];
                if (p) vx /= 2, vy /= 2;  // truncation toward zero
                form_prediction(pl.data.data(), pl.stride, pl.width, pl.height, x, mb_y_ * size, vx,
                                vy, size, size, dst[p], size, average);
            } else {
                for (int field = 0; field < 2; ++field) {
                    int vx = m.mv[field][s][0], vy = m.mv[field][s][1];
                    if (p) vx /= 2, vy /= 2;
                    const int sel = m.field_select[field][s];
                    form_prediction(pl.data.data() + sel * pl.stride, pl.stride * 2, pl.width,
                                    pl.height / 2, x, mb_y_ * size / 2, vx, vy, size, size / 2,
                                    dst[p] + field * size, size * 2, average);
                }
            }
        }
        average = true;
    }
}

// A skipped macroblock has no bits of its own; its motion follows from the picture type and the
// state left by earlier macroblocks.
void SliceDecoder::predict_skipped(MacroblockBuffer& mb) {
    if (pic_.coding_type == 2) {
        MotionState zero;
        zero.flags = kMbForward;
        predict(zero, mb);
    } else {
        // B: the previous macroblock's directions, frame prediction with the
        // motion vector predictors (which field vectors left in frame units).
        MotionState m;
        m.flags = motion_.flags;
        m.type = kFrameMotion;
        for (int s = 0; s < 2; ++s)
            for (int t = 0; t < 2; ++t) m.mv[0][s][t] = pmv_[0][s][t];
        predict(m, mb);
    }
}

// Decodes one block into raster order, dequantises it and leaves its spatial residual in f.
// Indexes 0 to 3 are luma, 4 is Cb and 5 is Cr.
bool SliceDecoder::read_block(int index, bool intra, int16_t* f) {
    const uint8_t* scan = pic_.alternate_scan ? kAlternateScan.data() : kZigzag.data();
    const uint8_t* matrix = intra ? ctx_.intra_matrix : ctx_.non_intra_matrix;
    const int qs = quantiser_scale();
    std::memset(f, 0, 64 * sizeof(int16_t));
    int sum = 0;
    int i = 0;
    const DctTable* table = &t_.dct_zero;
    if (intra) {
        const int cc = index < 4 ? 0 : index - 3;
        const int size = (cc ? t_.dc_size_chroma : t_.dc_size_luma).decode(r_);
        if (size < 0) return false;
        int diff = 0;
        if (size) {
            diff = static_cast<int>(r_.get(size));
            // A clear top bit marks a negative difference: with size 3, the bits 101 mean 5 and
            // 010 mean 2 - 7 = -5.
            if (!(diff >> (size - 1))) diff -= (1 << size) - 1;
        }
        dc_pred_[cc] += diff;
        // The predictor stays unscaled and unclamped, as later blocks build on it; only the
        // coefficient is scaled, by 8 at precision 0 down to 1 at precision 3.
        const int dc = dc_pred_[cc] * (8 >> pic_.intra_dc_precision);
        f[0] = static_cast<int16_t>(std::clamp(dc, -2048, 2047));
        sum = f[0];
        i = 1;
        if (pic_.intra_vlc_format) table = &t_.dct_one;
    }
    bool first = !intra;
    for (;;) {
        int run, level;
        // End of block can't come first in a non-intra block, so a leading 1 is free to mean a
        // coefficient here. Later on the same bit needs the full table.
        if (first && r_.peek(1)) {
            // A non-intra block's first coefficient may be (0, +-1) coded as "1s".
            r_.skip(1);
            run = 0;
            level = r_.get_bit() ? -1 : 1;
        } else {
            const DctEntry& e = table->lookup(r_);
            if (e.kind == 3) return false;
            r_.skip(e.length);
            if (e.kind == 1) break;
            if (e.kind == 2) {
                run = static_cast<int>(r_.get(6));
                level = static_cast<int>(r_.get(12));
                // The escaped level is 12-bit two's complement, so 4095 means -1. Zero and -2048
                // are forbidden values.
                if (level == 0 || level == 2048) return false;
                if (level > 2048) level -= 4096;
            } else {
                run = e.run;
                level = r_.get_bit() ? -e.level : e.level;
            }
        }
        first = false;
        i += run;
        // Must precede the scan lookup: the run can carry i past the last of the 64 positions.
        if (i > 63 || r_.overrun()) return false;
        const int pos = scan[i];
        int v;
        // Division truncates toward zero. With level 3, weight 16 and scale 4, intra gives 3 * 16
        // * 4 * 2 / 32 = 12, while non-intra, with its extra half step, gives 7 * 16 * 4 / 32 =
        // 14.
        if (intra) v = (level * matrix[pos] * qs * 2) / 32;
        else v = ((2 * level + (level > 0 ? 1 : -1)) * matrix[pos] * qs) / 32;
        v = std::clamp(v, -2048, 2047);
        f[pos] = static_cast<int16_t>(v);
        sum += v;
        ++i;
    }
    // Mismatch control: an even coefficient sum flips the lowest bit of the last coefficient, so 6
    // becomes 7 and 7 becomes 6. The sum has to use the clamped values, or the result drifts from
    // the encoder's.
    if ((sum & 1) == 0) f[63] = static_cast<int16_t>(f[63] + ((f[63] & 1) ? -1 : 1));
    inverse_dct(f);
    return true;
}

// Writes all six blocks to the current picture. Intra ignores pred, and a block whose cbp bit is
// clear ignores its residual, so either may hold leftovers from an earlier macroblock.
void SliceDecoder::store(const MacroblockBuffer& pred, const int16_t (*res)[64], int cbp,
                         bool intra, bool field_dct) {
    Picture420& cur = *ctx_.current;
    for (int b = 0; b < 6; ++b) {
        // The highest of the six bits belongs to block 0: a cbp of 60 (111100) codes the four luma
        // blocks and neither chroma block.
        const bool coded = intra || (cbp & (32 >> b));
        Plane& pl = b < 4 ? cur.y : b == 4 ? cur.cb : cur.cr;
        int x0, y0, line_step, pred_stride;
        const uint8_t* p;
        if (b < 4) {
            x0 = mb_x_ * 16 + (b & 1) * 8;
            pred_stride = 16;
            // With field DCT, blocks 0 and 1 hold the even lines of the macroblock and blocks 2
            // and 3 the odd ones, so picture and prediction both advance two lines per row. Chroma
            // keeps frame order in 4:2:0.
            if (field_dct) {
                y0 = mb_y_ * 16 + (b >> 1);
                line_step = 2;
                p = pred.y + (b & 1) * 8 + (b >> 1) * 16;
            } else {
                y0 = mb_y_ * 16 + (b >> 1) * 8;
                line_step = 1;
                p = pred.y + (b & 1) * 8 + (b >> 1) * 128;
            }
        } else {
            x0 = mb_x_ * 8;
            y0 = mb_y_ * 8;
            line_step = 1;
            pred_stride = 8;
            p = b == 4 ? pred.cb : pred.cr;
        }
        const int pstep = pred_stride * line_step;
        for (int r = 0; r < 8; ++r) {
            uint8_t* d = pl.row(y0 + r * line_step) + x0;
            const uint8_t* pp = p + r * pstep;
            reconstruct_row(d, pp, res[b] + r * 8, intra, coded);
        }
    }
}

// Decodes until the data ends. Macroblocks stored before a damaged or unsupported result stay in
// the picture.
SliceResult SliceDecoder::run(int vertical_position) {
    mb_y_ = vertical_position - 1;
    const int row = mb_y_;
    if (mb_y_ < 0 || mb_y_ >= ctx_.mb_height) return SliceResult::damaged;
    qcode_ = static_cast<int>(r_.get(5));
    if (!qcode_) return SliceResult::damaged;
    if (r_.peek(1)) {
        r_.skip(1);  // extra_bit_slice: intra_slice_flag, intra_slice, reserved_bits
        // The flag just skipped is followed by intra_slice and seven reserved bits. The loop then
        // reads extra bytes, each announced by a 1, and also consumes the closing 0.
        r_.skip(8);
        while (r_.get_bit()) {
            r_.skip(8);  // extra_information_slice
            if (r_.overrun()) return SliceResult::damaged;
        }
    } else {
        r_.skip(1);
    }
    reset_dc();
    reset_pmv();
    motion_ = {};
    // Picture types 1 to 3 map to the I, P and B tables; coding_type must already be in that
    // range.
    const int type_table = pic_.coding_type - 1;
    int address = mb_y_ * ctx_.mb_width - 1;
    const int total = ctx_.mb_width * ctx_.mb_height;
    bool first = true;
    alignas(16) int16_t res[6][64];
    MacroblockBuffer pred;

    // A run of 23 zero bits can't start a macroblock; it is the prefix of a start code, so it ends
    // the slice.
    while (r_.bits_left() > 0 && r_.peek(23) != 0) {
        int increment = 0;
        for (;;) {
            const int v = t_.mb_address_increment.decode(r_);
            if (v < 0) return SliceResult::damaged;
            // The decoder reports the escape code as 34. Escapes add up: two of them followed by 4
            // make an increment of 70.
            if (v == 34) {
                increment += 33;
                continue;
            }
            increment += v;
            break;
        }
        // The first increment gives a position in the row, not a count of skipped macroblocks. At
        // width 45 in row 2, an increment of 3 leads to address 92, column 2, and the loop below
        // does not run.
        if (first) {
            address = mb_y_ * ctx_.mb_width - 1 + increment;
            increment = 1;
            --address;
        }
        // Skipped macroblocks between the last one and this.
        for (int k = 1; k < increment; ++k) {
            ++address;
            if (pic_.coding_type == 1 || address >= total || address / ctx_.mb_width != row)
                return SliceResult::damaged;
            mb_x_ = address % ctx_.mb_width;
            mb_y_ = address / ctx_.mb_width;
            // An intra macroblock leaves no prediction direction for a skipped one to inherit.
            if (pic_.coding_type == 3 && (motion_.flags & kMbIntra)) return SliceResult::damaged;
            predict_skipped(pred);
            store(pred, res, 0, false, false);
            // Skipping breaks the DC prediction chain. Vector predictors are cleared in P pictures
            // only, since in B pictures the next skipped macroblock still needs them.
            reset_dc();
            if (pic_.coding_type == 2) reset_pmv();
        }
        ++address;
        first = false;
        // A slice stays within its macroblock row; slices of different rows
        // are decoded in parallel.
        if (address >= total || address / ctx_.mb_width != row) return SliceResult::damaged;
        mb_x_ = address % ctx_.mb_width;
        mb_y_ = address / ctx_.mb_width;

        const int flags = t_.mb_type[type_table].decode(r_);
        if (flags < 0) return SliceResult::damaged;
        const bool intra = flags & kMbIntra;
        const bool motion = flags & (kMbForward | kMbBackward);
        int type = kFrameMotion;
        if (!pic_.frame_pred_frame_dct && motion) {
            type = static_cast<int>(r_.get(2));
            if (type == kDualPrime) return SliceResult::unsupported;
            if (type == 0) return SliceResult::damaged;
        }
        bool field_dct = false;
        // The DCT type is sent only if the macroblock can have coefficients; reading it in other
        // cases would shift every later bit.
        if (!pic_.frame_pred_frame_dct && (intra || (flags & kMbPattern))) field_dct = r_.get_bit();
        if (flags & kMbQuant) {
            qcode_ = static_cast<int>(r_.get(5));
            if (!qcode_) return SliceResult::damaged;
        }
        if (intra) {
            // Concealment vectors are parsed to keep the bit position and the predictors right,
            // but the macroblock itself is not predicted from them.
            if (pic_.concealment_motion_vectors) {
                if (!read_motion_vectors(0, kFrameMotion)) return SliceResult::damaged;
                r_.skip(1);  // marker_bit
            } else {
                reset_pmv();
            }
            motion_.flags = kMbIntra;
            for (int b = 0; b < 6; ++b)
                if (!read_block(b, true, res[b])) return SliceResult::damaged;
            store(pred, res, 63, true, field_dct);
            continue;
        }
        // Reached by non-intra macroblocks only, so consecutive intra ones keep predicting DC from
        // each other.
        reset_dc();
        motion_.type = type;
        if (flags & kMbForward && !read_motion_vectors(0, type)) return SliceResult::damaged;
        if (flags & kMbBackward && !read_motion_vectors(1, type)) return SliceResult::damaged;
        if (pic_.coding_type == 2 && !(flags & kMbForward)) {
            // P macroblock without motion: zero frame vector, predictors reset.
            reset_pmv();
            motion_.type = kFrameMotion;
            // reset_pmv() clears only the predictors; predict() reads motion_, which may still
            // hold an earlier vector.
            std::memset(motion_.mv, 0, sizeof motion_.mv);
            motion_.flags = kMbForward;
        } else {
            motion_.flags = flags & (kMbForward | kMbBackward);
        }
        if (pic_.coding_type == 3 && !motion_.flags) return SliceResult::damaged;
        if ((motion_.flags & kMbForward && !ctx_.forward) || (motion_.flags & kMbBackward && !ctx_.backward))
            return SliceResult::damaged;
        int cbp = 0;
        if (flags & kMbPattern) {
            cbp = t_.coded_block_pattern.decode(r_);
            if (cbp < 0) return SliceResult::damaged;
        }
        predict(motion_, pred);
        for (int b = 0; b < 6; ++b)
            if (cbp & (32 >> b) && !read_block(b, false, res[b])) return SliceResult::damaged;
        store(pred, res, cbp, false, field_dct);
        if (r_.overrun()) return SliceResult::damaged;
    }
    return r_.overrun() ? SliceResult::damaged : SliceResult::ok;
}

} // namespace

SliceResult decode_slice(const SliceContext& ctx, int slice_vertical_position, const uint8_t* data,
                         size_t size) {
    SliceDecoder d(ctx, data, size);
    return d.run(slice_vertical_position);
}

} // namespace kmedia::mpeg2
