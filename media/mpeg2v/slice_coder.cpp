/*
 * Codes one macroblock row as a slice and writes the matching reconstruction. For P pictures
 * code_slice searches for a vector, then picks intra, skipped or inter coding; MacroblockCoder
 * transforms, quantises and reconstructs the blocks, and only then are the bits written, since the
 * macroblock type depends on which blocks kept coefficients. The reconstruction comes from the
 * quantised levels, as in a decoder, so later predictions do not drift. The DC and vector
 * predictors carried between macroblocks must be updated and reset exactly where a decoder does
 * so.
 */
#include "media/mpeg2v/slice_coder.h"

#include "media/mpeg2v/dct.h"
#include "media/mpeg2v/headers.h"
#include "media/mpeg2v/tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kmedia::mpeg2 {
namespace {

// Exclusive bounds of the lookup. They must exceed the largest run and level in kDctTableZero,
// because the constructor stores its entries without a range check.
constexpr int kMaxRun = 32, kMaxLevel = 41;

// (run, level) -> code of table zero with room for the sign bit; length 0 = escape.
struct RunLevelLookup {
    Vlc code[kMaxRun][kMaxLevel] = {};
    RunLevelLookup() {
        for (const auto& e : kDctTableZero) code[e.run][e.level] = {e.code, e.length};
    }
};
const RunLevelLookup& run_level_lookup() {
    // Built on first use; the language guarantees a single initialisation even if several threads
    // arrive together.
    static const RunLevelLookup t;
    return t;
}

void put_run_level(BitBuffer& out, int run, int level, bool first_non_intra) {
    const int mag = std::abs(level);
    const uint32_t sign = level < 0;
    // An inter block that is coded has at least one coefficient, so end of block cannot come
    // first, and its bit pattern 10 is free to mean +1 there, with 11 for -1. Later in the block
    // the ordinary table code is needed.
    if (first_non_intra && run == 0 && mag == 1) {
        out.put(0x2 | sign, 2);
        return;
    }
    if (run < kMaxRun && mag < kMaxLevel) {
        const Vlc v = run_level_lookup().code[run][mag];
        if (v.length) {
            out.put((uint32_t{v.code} << 1) | sign, v.length + 1);
            return;
        }
    }
    // Pairs without a table code are sent as a 6-bit run and a 12-bit two's complement level, so
    // -5 becomes 0xffb. quantise() limits levels to +-2047, which keeps the forbidden value -2048
    // out.
    out.put(kDctEscape.code, kDctEscape.length);
    out.put(static_cast<uint32_t>(run), 6);
    out.put(static_cast<uint32_t>(level) & 0xfff, 12);
}

// Coefficients from scan position `start`; quantised values in raster order.
void put_block_coefficients(BitBuffer& out, const int16_t* qf, int start, bool non_intra) {
    // Zeros since the last coded coefficient. Scan values 5, 0, 0, -1 followed by zeros are
    // written as (0, 5), (2, -1) and end of block; the trailing zeros take no bits of their own.
    int run = 0;
    bool first = non_intra;
    for (int i = start; i < 64; ++i) {
        const int v = qf[kZigzag[i]];
        if (!v) {
            ++run;
            continue;
        }
        put_run_level(out, run, v, first);
        first = false;
        run = 0;
    }
    out.put(kDctEndOfBlock.code, kDctEndOfBlock.length);
}

// Sends the bit length of |diff|, then that many bits. Negative values are offset by 2^size - 1 so
// that their top bit is 0: +3 is size 2 with bits 11, -3 is size 2 with bits 00. A zero difference
// has no extra bits.
void put_dc_differential(BitBuffer& out, int diff, bool chroma) {
    const int mag = std::abs(diff);
    int size = 0;
    while ((mag >> size) != 0) ++size;
    const Vlc v = chroma ? kDcSizeChroma[size] : kDcSizeLuma[size];
    out.put(v.code, v.length);
    if (size) out.put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

// The table ends at 33, and an escape adds 33 to what follows: an increment of 40 is one escape
// and the code for 7. inc must be at least 1.
void put_address_increment(BitBuffer& out, int inc) {
    while (inc > 33) {
        out.put(kMbAddressEscape.code, kMbAddressEscape.length);
        inc -= 33;
    }
    out.put(kMbAddressIncrement[inc].code, kMbAddressIncrement[inc].length);
}

void put_motion_component(BitBuffer& out, int delta, int r_size) {
    const int f = 1 << r_size;
    // Differences wrap modulo 32 * f, and the decoder undoes this when it adds the predictor. With
    // f = 1, a delta of 20 is sent as -12. Vectors stay within the f_code range, so one wrap is
    // enough.
    if (delta > 16 * f - 1) delta -= 32 * f;
    else if (delta < -16 * f) delta += 32 * f;
    if (delta == 0) {
        out.put(1, 1);
        return;
    }
    // Splits the magnitude into a table code and r_size low bits: delta -6 with r_size 1 gives a =
    // 5, code 3 and residual 1.
    const int a = std::abs(delta) - 1;
    const int code = (a >> r_size) + 1;
    out.put((uint32_t{kMotionCode[code].code} << 1) | (delta < 0), kMotionCode[code].length + 1);
    if (r_size) out.put(static_cast<uint32_t>(a & (f - 1)), r_size);
}

// Inverse quantisation exactly as 7.4, with saturation and mismatch control.
void dequantise(const int16_t* qf, int16_t* f, bool intra, int dc_mult, int qs) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) {
        int v;
        if (intra && i == 0) {
            // Intra DC has its own step and does not depend on quantiser_scale.
            v = qf[0] * dc_mult;
        } else if (!qf[i]) {
            v = 0;
        } else {
            const int w = intra ? kDefaultIntraMatrix[i] : 16;
            // Non-intra levels are rebuilt half a step further from zero: level 1 at scale 4 gives
            // (2 + 1) * 16 * 4 / 32 = 6 instead of 4.
            const int k = intra ? 0 : (qf[i] > 0 ? 1 : -1);
            v = ((2 * qf[i] + k) * w * qs) / 32;
            v = std::clamp(v, -2048, 2047);
        }
        f[i] = static_cast<int16_t>(v);
        sum += v;
    }
    // An even sum toggles the lowest bit of the last coefficient, turning 4 into 5 or 5 into 4.
    // The sum has to use the saturated values, as a decoder's does. The result stays in range,
    // since 2047 is odd and -2048 is even.
    if ((sum & 1) == 0) f[63] = static_cast<int16_t>(f[63] + ((f[63] & 1) ? -1 : 1));
}

// Quantises coefficients in place; returns true when any is non-zero (DC aside
// for intra blocks).
bool quantise(int16_t* c, const int32_t* recip, int bias, bool intra, int dc_mult) {
    int nz = 0;
    const int start = intra ? 1 : 0;
    // Rounds to nearest for the non-negative DC that unsigned samples produce. DC does not count
    // towards the return value.
    if (intra) c[0] = static_cast<int16_t>((c[0] + dc_mult / 2) / dc_mult);
    for (int i = start; i < 64; ++i) {
        const int v = c[i];
        // recip is 16 / (weight * scale) in 16-bit fixed point, and bias is the rounding offset.
        // With weight 16 and scale 4, recip is 16384, so a coefficient of 11 is 2.75 steps: intra
        // bias 24576 (0.375) makes it 3, inter bias 0 makes it 2.
        const int mag = ((v < 0 ? -v : v) * recip[i] + bias) >> 16;
        const int q = std::min(mag, 2047);
        c[i] = static_cast<int16_t>(v < 0 ? -q : q);
        nz |= q;
    }
    return nz != 0;
}

struct BlockPos {
    int plane;  // 0 Y, 1 Cb, 2 Cr
    int dx, dy;
};
// Listed in bitstream order. The index also selects the coded block pattern bit 32 >> b, so block
// 0 is 32 and block 5 is 1.
constexpr BlockPos kBlocks[6] = {{0, 0, 0}, {0, 8, 0}, {0, 0, 8}, {0, 8, 8}, {1, 0, 0}, {2, 0, 0}};

const Plane& plane_of(const Picture420& p, int i) { return i == 0 ? p.y : i == 1 ? p.cb : p.cr; }
Plane& plane_of(Picture420& p, int i) { return i == 0 ? p.y : i == 1 ? p.cb : p.cr; }

// Works on one macroblock at a time but lives for a whole slice. field_dct and coef belong to the
// current macroblock, while dc_pred and pmv carry over to the next. Call choose_dct_type first,
// then a prepare method, then the matching put method, because each uses what the previous one
// left behind.
struct MacroblockCoder {
    MacroblockCoder(const PictureCoding& p, BitBuffer& o) : pc(p), out(o) {}
    const PictureCoding& pc;
    BitBuffer& out;
    int mb_x = 0, mb_y = 0;
    // Quantised levels in raster order, left by the prepare methods for the put methods.
    int16_t coef[6][64] = {};
    int dc_pred[3] = {};
    // Vector predictor: the last vector sent, or zero after a slice start, an intra or skipped
    // macroblock, or one coded without motion compensation.
    MotionVector pmv;

    bool field_dct = false;  // luma blocks hold one field each (interlaced pictures)

    int origin_x(int b) const { return kBlocks[b].plane ? mb_x * 8 : mb_x * 16 + kBlocks[b].dx; }
    int origin_y(int b) const {
        if (kBlocks[b].plane) return mb_y * 8;
        return mb_y * 16 + (field_dct ? kBlocks[b].dy / 8 : kBlocks[b].dy);
    }
    int line_step(int b) const { return !kBlocks[b].plane && field_dct ? 2 : 1; }

    // Field DCT pays when lines of one field resemble each other more than
    // neighbouring lines do: motion between the fields of an interlaced frame.
    static bool prefer_field_dct(const int16_t* d /* 16x16 */) {
        int frame = 0, field = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 16; ++x) frame += std::abs(d[y * 16 + x] - d[(y + 1) * 16 + x]);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 16; ++x) field += std::abs(d[y * 16 + x] - d[(y + 2) * 16 + x]);
        // A tie, such as a flat block, keeps frame DCT.
        return field < frame;
    }
    // Decides on the data that will be transformed: the residual when a prediction is given,
    // otherwise the source samples. Must run before the prepare methods, which take their line
    // layout from field_dct.
    void choose_dct_type(const uint8_t* pred /* 16x16 or null */) {
        field_dct = false;
        if (!pc.field_dct) return;
        int16_t d[256];
        const Plane& y = pc.source->y;
        for (int r = 0; r < 16; ++r) {
            const uint8_t* s = y.row(mb_y * 16 + r) + mb_x * 16;
            for (int c = 0; c < 16; ++c) d[r * 16 + c] = static_cast<int16_t>(s[c] - (pred ? pred[r * 16 + c] : 0));
        }
        field_dct = prefer_field_dct(d);
    }

    // Mid-grey in quantised DC units: 128 at precision 0, 512 at precision 2.
    void reset_dc() { dc_pred[0] = dc_pred[1] = dc_pred[2] = 1 << (7 + pc.intra_dc_precision); }

    // Transforms and quantises the intra macroblock, writes the reconstruction.
    void prepare_intra() {
        const int dc_mult = 8 >> pc.intra_dc_precision;
        for (int b = 0; b < 6; ++b) {
            const Plane& sp = plane_of(*pc.source, kBlocks[b].plane);
            const int x0 = origin_x(b), y0 = origin_y(b), step = line_step(b);
            int16_t* c = coef[b];
            for (int y = 0; y < 8; ++y) {
                const uint8_t* s = sp.row(y0 + y * step) + x0;
                // Samples go in without subtracting 128; the mid-grey DC predictor accounts for
                // the offset.
                for (int x = 0; x < 8; ++x) c[y * 8 + x] = s[x];
            }
            forward_dct(c);
            quantise(c, pc.quant->intra_recip, 24576, true, dc_mult);
            int16_t f[64];
            dequantise(c, f, true, dc_mult, pc.quant->quantiser_scale);
            inverse_dct(f);
            Plane& rp = plane_of(*pc.recon, kBlocks[b].plane);
            for (int y = 0; y < 8; ++y) {
                uint8_t* r = rp.row(y0 + y * step) + x0;
                for (int x = 0; x < 8; ++x) r[x] = static_cast<uint8_t>(std::clamp<int>(f[y * 8 + x], 0, 255));
            }
        }
    }

    void put_intra_blocks() {
        for (int b = 0; b < 6; ++b) {
            const int comp = kBlocks[b].plane;
            // The four luma blocks share one predictor, so each is coded against the block before
            // it. If the first DC after a reset is 130 at precision 0, +2 is sent.
            put_dc_differential(out, coef[b][0] - dc_pred[comp], comp != 0);
            dc_pred[comp] = coef[b][0];
            put_block_coefficients(out, coef[b], 1, false);
        }
    }

    // Builds the prediction for `mv` into pred planes (16x16 luma, two 8x8 chroma).
    void predict(MotionVector mv, uint8_t* py, uint8_t* pcb, uint8_t* pcr) const {
        predict_block(pc.reference->y, mb_x * 16, mb_y * 16, mv.x, mv.y, 16, py, 16);
        // A vector component of -5 becomes -2. A right shift would give -3 and fetch different
        // chroma than the decoder.
        const int cx = mv.x / 2, cy = mv.y / 2;  // truncation toward zero, as 7.6.3.7
        predict_block(pc.reference->cb, mb_x * 8, mb_y * 8, cx, cy, 8, pcb, 8);
        predict_block(pc.reference->cr, mb_x * 8, mb_y * 8, cx, cy, 8, pcr, 8);
    }

    const uint8_t* pred_of(int b, const uint8_t* py, const uint8_t* pcb, const uint8_t* pcr,
                           int& stride) const {
        if (kBlocks[b].plane == 0) {
            // Splits the prediction into fields the same way as the source: a stride of 32 skips
            // every other 16-sample line.
            if (field_dct) {
                stride = 32;
                return py + (kBlocks[b].dy / 8) * 16 + kBlocks[b].dx;
            }
            stride = 16;
            return py + kBlocks[b].dy * 16 + kBlocks[b].dx;
        }
        stride = 8;
        return kBlocks[b].plane == 1 ? pcb : pcr;
    }

    // Residual coding of an inter macroblock; returns the coded block pattern and
    // writes the reconstruction.
    int prepare_inter(const uint8_t* py, const uint8_t* pcb, const uint8_t* pcr) {
        int cbp = 0;
        for (int b = 0; b < 6; ++b) {
            const Plane& sp = plane_of(*pc.source, kBlocks[b].plane);
            const int x0 = origin_x(b), y0 = origin_y(b), step = line_step(b);
            int ps;
            const uint8_t* p = pred_of(b, py, pcb, pcr, ps);
            int16_t* c = coef[b];
            for (int y = 0; y < 8; ++y) {
                const uint8_t* s = sp.row(y0 + y * step) + x0;
                for (int x = 0; x < 8; ++x) c[y * 8 + x] = static_cast<int16_t>(s[x] - p[y * ps + x]);
            }
            forward_dct(c);
            // Zero bias truncates towards zero, so small residuals vanish and more blocks can be
            // left out of the pattern.
            if (quantise(c, pc.quant->inter_recip, 0, false, 1)) cbp |= 32 >> b;
        }
        for (int b = 0; b < 6; ++b) {
            Plane& rp = plane_of(*pc.recon, kBlocks[b].plane);
            const int x0 = origin_x(b), y0 = origin_y(b), step = line_step(b);
            int ps;
            const uint8_t* p = pred_of(b, py, pcb, pcr, ps);
            if (cbp & (32 >> b)) {
                int16_t f[64];
                dequantise(coef[b], f, false, 1, pc.quant->quantiser_scale);
                inverse_dct(f);
                for (int y = 0; y < 8; ++y) {
                    uint8_t* r = rp.row(y0 + y * step) + x0;
                    for (int x = 0; x < 8; ++x)
                        r[x] = static_cast<uint8_t>(std::clamp(p[y * ps + x] + f[y * 8 + x], 0, 255));
                }
            } else {
                // Blocks without coefficients are the plain prediction, so the reconstruction is
                // complete even when the macroblock ends up skipped.
                for (int y = 0; y < 8; ++y) std::memcpy(rp.row(y0 + y * step) + x0, p + y * ps, 8);
            }
        }
        return cbp;
    }

    // Blocks outside the pattern must be left out entirely: an end of block code in first position
    // would be read as a coefficient.
    void put_inter_blocks(int cbp) {
        for (int b = 0; b < 6; ++b)
            if (cbp & (32 >> b)) put_block_coefficients(out, coef[b], 0, true);
    }

    // Codes the difference to the previous vector, then makes mv the new predictor, as the decoder
    // will.
    void put_vector(MotionVector mv) {
        const int r_size = pc.f_code - 1;
        put_motion_component(out, mv.x - pmv.x, r_size);
        put_motion_component(out, mv.y - pmv.y, r_size);
        pmv = mv;
    }

    // Sum of absolute deviations from the mean luma, a rough intra cost on the same 256-sample
    // scale as a SAD.
    int intra_activity() const {
        const Plane& y = pc.source->y;
        const uint8_t* s = y.row(mb_y * 16) + mb_x * 16;
        int sum = 0;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) sum += s[r * y.stride + c];
        const int mean = (sum + 128) >> 8;
        int act = 0;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) act += std::abs(s[r * y.stride + c] - mean);
        return act;
    }
};

} // namespace

// Precomputes reciprocals so that quantise() multiplies instead of dividing. scale_code must be
// 1..31; zero is forbidden in the stream and makes the linear scale, and so the divisors below,
// zero.
void QuantState::setup(int scale_code, bool non_linear) {
    quantiser_scale_code = scale_code;
    quantiser_scale = non_linear ? kNonLinearQuantiserScale[scale_code] : 2 * scale_code;
    for (int i = 0; i < 64; ++i) {
        intra_recip[i] = (16 * 65536 + kDefaultIntraMatrix[i] * quantiser_scale / 2) /
                         (kDefaultIntraMatrix[i] * quantiser_scale);
        inter_recip[i] = (16 * 65536 + 8 * quantiser_scale) / (16 * quantiser_scale);
    }
}

// Clears out and fills it with one slice. Vectors written for this picture are read back only from
// the left neighbour in the same row; candidates from other rows come from previous_vectors.
void code_slice(const PictureCoding& pc, int mb_row, BitBuffer& out, SliceStats& stats) {
    out.clear();
    out.start_code(static_cast<uint8_t>(kSliceStartFirst + mb_row));
    out.put(static_cast<uint32_t>(pc.quant->quantiser_scale_code), 5);  // quantiser_scale_code
    out.put(0, 1);                                                     // extra_bit_slice

    MacroblockCoder mc(pc, out);
    mc.mb_y = mb_row;
    mc.reset_dc();
    int previous_x = -1;  // address of the last coded macroblock in this row
    // Vector bits weigh more as quantisation gets coarser.
    const int lambda = pc.quant->quantiser_scale;
    alignas(16) uint8_t py[256], pcb[64], pcr[64];

    for (int mx = 0; mx < pc.mb_width; ++mx) {
        mc.mb_x = mx;
        const int index = mb_row * pc.mb_width + mx;
        // MPEG-2 requires the first and last macroblock of a slice to be coded.
        const bool edge = mx == 0 || mx == pc.mb_width - 1;  // must not be skipped
        if (!pc.predicted) {
            mc.choose_dct_type(nullptr);
            mc.prepare_intra();
            put_address_increment(out, mx - previous_x);
            out.put(1, 1);  // macroblock_type: intra
            if (pc.field_dct) out.put(mc.field_dct, 1);  // dct_type
            mc.put_intra_blocks();
            previous_x = mx;
            continue;
        }

        MotionVector cands[6];
        int n = 0;
        if (mx > 0) cands[n++] = pc.vectors[index - 1];
        cands[n++] = pc.global_vector;
        if (pc.previous_vectors) {
            cands[n++] = pc.previous_vectors[index];
            if (mb_row + 1 < pc.mb_height) cands[n++] = pc.previous_vectors[index + pc.mb_width];
            if (mx + 1 < pc.mb_width) cands[n++] = pc.previous_vectors[index + 1];
            if (mb_row > 0) cands[n++] = pc.previous_vectors[index - pc.mb_width];
        }
        // With f_code 2 this is 30 half-pels, just inside the codable range of -32..31.
        const int max_range = 16 * (1 << (pc.f_code - 1)) - 2;
        MotionSearchResult ms = search_motion(pc.source->y, pc.reference->y, mx, mb_row, cands, n,
                                              mc.pmv, max_range, lambda);
        // Motion must save more than 2 * lambda to be kept, which is 16 at scale 8. A zero vector
        // is cheaper to send and is the only one that allows skipping.
        if (ms.zero_sad <= ms.sad + 2 * lambda) ms.mv = {}, ms.sad = ms.zero_sad;

        // Intra is chosen only when the prediction error exceeds the block's own activity by more
        // than 512, or 2 per luma sample.
        if (ms.sad > mc.intra_activity() + 512) {
            // Stored so that the right neighbour reads a defined candidate.
            pc.vectors[index] = {};
            mc.choose_dct_type(nullptr);
            mc.prepare_intra();
            put_address_increment(out, mx - previous_x);
            out.put(0x3, 5);  // macroblock_type: intra
            if (pc.field_dct) out.put(mc.field_dct, 1);  // dct_type
            mc.put_intra_blocks();
            // Intra macroblocks carry no vector here, and the decoder zeroes its predictor after
            // them.
            mc.pmv = {};
            previous_x = mx;
            ++stats.intra;
            continue;
        }

        pc.vectors[index] = ms.mv;
        mc.predict(ms.mv, py, pcb, pcr);
        mc.choose_dct_type(py);
        const int cbp = mc.prepare_inter(py, pcb, pcr);
        const bool zero = ms.mv == MotionVector{};
        if (cbp == 0 && zero && !edge) {
            // Skipped: zero vector, reconstruction already copied from the reference.
            mc.pmv = {};
            // previous_x stays put, so the next increment counts the gap: last coded 4, skipped 5
            // and 6, then 7 gives an increment of 3.
            mc.reset_dc();
            ++stats.skipped;
            continue;
        }
        put_address_increment(out, mx - previous_x);
        previous_x = mx;
        mc.reset_dc();
        // With frame_pred_frame_dct off, motion compensated macroblocks name their
        // (frame) motion type and coded ones their DCT type.
        if (cbp == 0) {
            // Also used for a zero vector at the row edges, where skipping is not allowed.
            out.put(0x1, 3);  // macroblock_type: motion compensated, not coded
            if (pc.field_dct) out.put(2, 2);  // frame_motion_type: frame
            mc.put_vector(ms.mv);
        } else if (zero) {
            // No vector is sent; the decoder assumes zero and resets its predictor, hence the pmv
            // reset below.
            out.put(0x1, 2);  // macroblock_type: coded, no motion compensation
            if (pc.field_dct) out.put(mc.field_dct, 1);  // dct_type
            mc.pmv = {};
            out.put(kCodedBlockPattern[cbp].code, kCodedBlockPattern[cbp].length);
            mc.put_inter_blocks(cbp);
        } else {
            out.put(0x1, 1);  // macroblock_type: motion compensated, coded
            if (pc.field_dct) {
                out.put(2, 2);  // frame_motion_type: frame
                out.put(mc.field_dct, 1);  // dct_type
            }
            mc.put_vector(ms.mv);
            out.put(kCodedBlockPattern[cbp].code, kCodedBlockPattern[cbp].length);
            mc.put_inter_blocks(cbp);
        }
    }
    // Ends the slice on a byte boundary, where the next start code has to begin.
    out.align_zero();
}

} // namespace kmedia::mpeg2
