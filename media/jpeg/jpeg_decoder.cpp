/*
 * Turns a JPEG frame into planar samples and, if asked, into YUY2. decode runs decode_image once
 * or twice: it walks the marker segments, and the parse functions fill member state (quantizers,
 * Huffman tables, frame layout) that decode_scan then reads, so tables and frame header must come
 * before the scan that uses them. decode_scan writes whole blocks into planes padded to full MCUs,
 * and decode_image crops these into the caller's Picture. Huffman and quantization tables outlive
 * an image, while the frame header, restart interval and polarity are reset for each one. Because
 * of this shared state, one decoder object cannot serve two calls at once.
 */
#include "media/jpeg/jpeg_decoder.h"

#include "media/jpeg/entropy_reader.h"
#include "media/jpeg/jpeg_tables.h"

#include <algorithm>
#include <cstring>

namespace kmedia::jpeg {
namespace {

// Maps the s raw bits of a JPEG coefficient to its signed value: a leading 0 bit means negative.
// With s = 3, v = 5 stays 5, while v = 2 is below 4 and gives 2 - 8 + 1 = -5. s must be at least
// 1, since the code shifts by s - 1; callers handle size 0 themselves.
inline int extend(uint32_t v, int s) {
    return v < (1u << (s - 1)) ? static_cast<int>(v) - (1 << s) + 1 : static_cast<int>(v);
}

// JPEG stores its 16-bit fields high byte first. The caller must have checked that two bytes are
// there.
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Huffman symbol from the reader; -1 on a code no table holds.
inline int decode_symbol(EntropyReader& r, const HuffmanDecodeTable& t) {
    int len = 0;
    const int sym = t.decode(r.peek16(), len);
    // Only a valid symbol consumes bits; on -1 the reader stays where it was.
    if (sym >= 0) r.skip(len);
    return sym;
}

// Decodes one block into coef (transposed order), which must be all zero on
// entry; false on corrupt data. `last` is the highest zig-zag index written;
// the positions written are listed in `written` for clearing afterwards.
inline bool decode_block(EntropyReader& r, const HuffmanDecodeTable& dc, const HuffmanDecodeTable& ac,
                         int& pred, int16_t coef[64], int& last, uint8_t written[64], int& count) {
    count = 0;
    const int s = decode_symbol(r, dc);
    // For 8-bit samples a DC difference has at most 11 bits, so a larger size can only come from
    // damaged data.
    if (s < 0 || s > 11) return false;
    // DC is coded as a difference from the previous block of the same component, so pred must
    // carry over between calls. Size 0 means no change and has no extra bits.
    if (s) pred += extend(r.get(s), s);
    coef[0] = static_cast<int16_t>(pred);
    last = 0;
    for (int k = 1; k < 64;) {
        const uint32_t bits = r.peek16();
        // Short codes whose value bits also fit in the peeked prefix are resolved by one lookup.
        // An entry packs the coefficient value from bit 8 up, the zero run in bits 4 to 7 and the
        // total bits to consume in bits 0 to 3; 0 means there is no shortcut and the slower path
        // below must decode the symbol.
        const int fast = ac.fast_ac[bits >> (16 - HuffmanDecodeTable::kFastBits)];
        if (fast) {
            r.skip(fast & 15);
            k += (fast >> 4) & 15;
            // Checked before the table lookup, because a run in damaged data can step past the
            // last coefficient and index beyond kZigzagTransposed.
            if (k > 63) return false;
            const uint8_t pos = kZigzagTransposed[k];
            coef[pos] = static_cast<int16_t>(fast >> 8);
            // Index 0 is never listed, so count stays at 63 or less and the caller has to clear
            // coef[0] itself.
            written[count++] = pos;
            last = k++;
            continue;
        }
        const int rs = decode_symbol(r, ac);
        if (rs < 0) return false;
        // The symbol holds the count of zeros to skip in its high four bits and the size of the
        // next value in its low four. 0x32, for example, skips three coefficients and then reads a
        // 2-bit value.
        const int run = rs >> 4, size = rs & 15;
        if (size == 0) {
            // Size 0 carries no value: with run 15 it stands for sixteen zeros, with another run
            // it ends the block and leaves the rest at zero.
            if (run != 15) break;
            k += 16;
            continue;
        }
        k += run;
        if (k > 63 || size > 11) return false;
        const uint8_t pos = kZigzagTransposed[k];
        coef[pos] = static_cast<int16_t>(extend(r.get(size), size));
        written[count++] = pos;
        last = k++;
    }
    return true;
}

// Shortcut for a block with no AC coefficients: its inverse transform is flat, so a single value
// fills all 64 pixels. The 128 undoes the level shift and the 0.5 turns truncation into rounding;
// a scaled DC of -10.2 gives 118.3 and is stored as 118. Clamping comes before the cast because
// converting an out-of-range float to uint8_t is undefined.
void dc_only(int16_t dc, const InverseQuant& q, uint8_t* out, ptrdiff_t stride) {
    const float v = std::clamp(dc * q.multiplier[0] + 128.5f, 0.0f, 255.0f);
    const uint8_t b = static_cast<uint8_t>(v);
    for (int y = 0; y < 8; ++y) std::memset(out + y * stride, b, 8);
}

} // namespace

const char* to_string(DecodeStatus status) {
    switch (status) {
    case DecodeStatus::ok: return "ok";
    case DecodeStatus::no_image: return "no JPEG image";
    case DecodeStatus::unsupported: return "unsupported JPEG coding";
    case DecodeStatus::too_large: return "JPEG image too large";
    case DecodeStatus::corrupt: return "corrupt JPEG data";
    case DecodeStatus::truncated: return "truncated JPEG data";
    }
    return "?";
}

JpegDecoder::JpegDecoder() : JpegDecoder(DecoderLimits{}) {}

// Slot 0 gets the luma tables and slot 1 the chroma ones. A DHT segment naming the same slot
// replaces them, and the replacement stays in force for later frames too.
JpegDecoder::JpegDecoder(const DecoderLimits& limits) : limits_(limits) {
    // MJPEG frames often leave out DHT and rely on the typical tables.
    dc_[0].build(kLumaDc.counts.data(), kLumaDc.values.data(), kLumaDc.value_count);
    dc_[1].build(kChromaDc.counts.data(), kChromaDc.values.data(), kChromaDc.value_count);
    ac_[0].build(kLumaAc.counts.data(), kLumaAc.values.data(), kLumaAc.value_count);
    ac_[1].build(kChromaAc.counts.data(), kChromaAc.values.data(), kChromaAc.value_count);
}

// Clears only what must not leak from one image into the next. Quantization and Huffman tables are
// kept on purpose, so a second field or a later frame may refer to tables sent earlier.
void JpegDecoder::reset_image() {
    have_frame_ = false;
    restart_interval_ = 0;
    polarity_ = -1;
}

// One segment may hold several tables, each a header byte followed by 64 entries of one byte (65
// bytes in all) or of two bytes (129 in all). The length is checked per table before its entries
// are read; tables accepted before an error remain in place.
DecodeStatus JpegDecoder::parse_dqt(std::span<const uint8_t> seg) {
    size_t i = 0;
    while (i < seg.size()) {
        const int pq = seg[i] >> 4, tq = seg[i] & 15;
        if (pq > 1 || tq > 3) return DecodeStatus::corrupt;
        const size_t n = pq ? 128 : 64;
        if (i + 1 + n > seg.size()) return DecodeStatus::corrupt;
        for (int k = 0; k < 64; ++k) {
            const uint16_t v = pq ? be16(&seg[i + 1 + 2 * k]) : seg[i + 1 + k];
            // Entries arrive in zig-zag order and are stored by their position in the 8x8 block. A
            // zero entry is replaced by 1, so no stored divisor is ever zero.
            quant_[tq][kZigzag[k]] = v ? v : 1;
        }
        quant_present_[tq] = true;
        // The scaled form used by the inverse transform is derived here, once per table, and must
        // be rebuilt whenever quant_ changes.
        build_inverse_quant(quant_[tq], inverse_[tq]);
        i += 1 + n;
    }
    return DecodeStatus::ok;
}

// Each table is a class and slot byte, 16 counts of codes per length, then as many symbols as the
// counts add up to. A table with 12 symbols therefore takes 17 + 12 = 29 bytes, and the next one
// starts right after it.
DecodeStatus JpegDecoder::parse_dht(std::span<const uint8_t> seg) {
    size_t i = 0;
    while (i < seg.size()) {
        if (i + 17 > seg.size()) return DecodeStatus::corrupt;
        const int tc = seg[i] >> 4, th = seg[i] & 15;
        if (tc > 1 || th > 3) return DecodeStatus::corrupt;
        int total = 0;
        for (int k = 0; k < 16; ++k) total += seg[i + 1 + k];
        // Sixteen byte counts can add up to far more than the 256 possible symbols, so the sum is
        // limited before it is used as a length.
        if (total > 256 || i + 17 + total > seg.size()) return DecodeStatus::corrupt;
        HuffmanDecodeTable& t = tc ? ac_[th] : dc_[th];
        if (!t.build(&seg[i + 1], &seg[i + 17], total)) return DecodeStatus::corrupt;
        i += 17 + total;
    }
    return DecodeStatus::ok;
}

// seg starts after the length field: precision in byte 0, height in 1 and 2, width in 3 and 4,
// component count in 5, then three bytes per component. have_frame_ is set only at the very end,
// so a header that fails midway can't be used by decode_scan.
DecodeStatus JpegDecoder::parse_sof(std::span<const uint8_t> seg) {
    if (have_frame_) return DecodeStatus::corrupt;
    if (seg.size() < 6) return DecodeStatus::corrupt;
    if (seg[0] != 8) return DecodeStatus::unsupported;
    height_ = be16(&seg[1]);
    width_ = be16(&seg[3]);
    const int nf = seg[5];
    if (height_ == 0) return DecodeStatus::unsupported;  // DNL-defined height
    if (width_ == 0) return DecodeStatus::corrupt;
    if (nf != 1 && nf != 3) return DecodeStatus::unsupported;
    if (seg.size() < 6u + 3u * nf) return DecodeStatus::corrupt;
    // Tested before any plane is allocated, so the header alone can't demand more memory than the
    // limits permit. The product is formed in 64 bits to avoid int overflow.
    if (width_ > limits_.max_width || height_ > limits_.max_height ||
        int64_t(width_) * height_ > limits_.max_pixels)
        return DecodeStatus::too_large;
    comps_.assign(nf, Component{});
    for (int c = 0; c < nf; ++c) {
        Component& k = comps_[c];
        k.id = seg[6 + 3 * c];
        k.h = seg[7 + 3 * c] >> 4;
        k.v = seg[7 + 3 * c] & 15;
        k.tq = seg[8 + 3 * c];
        if (k.h < 1 || k.v < 1 || k.tq > 3) return DecodeStatus::corrupt;
        // Scans refer to components by id, so a repeated id would make that lookup ambiguous.
        for (int d = 0; d < c; ++d)
            if (comps_[d].id == k.id) return DecodeStatus::corrupt;
    }
    if (nf == 1) comps_[0].h = comps_[0].v = 1;  // a single component is never interleaved
    // Luma carries the largest factors (at most 2); both chroma components share theirs.
    hmax_ = comps_[0].h;
    vmax_ = comps_[0].v;
    if (hmax_ > 2 || vmax_ > 2) return DecodeStatus::unsupported;
    for (int c = 1; c < nf; ++c)
        if (comps_[c].h > hmax_ || comps_[c].v > vmax_ || comps_[c].h != comps_[1].h ||
            comps_[c].v != comps_[1].v)
            return DecodeStatus::unsupported;
    // Rounds up to whole MCUs. A width of 35 with hmax_ = 2 gives (35 + 15) / 16 = 3 MCUs, so luma
    // is 48 samples wide and a component with h = 1 is 24.
    mcus_x_ = (width_ + 8 * hmax_ - 1) / (8 * hmax_);
    mcus_y_ = (height_ + 8 * vmax_ - 1) / (8 * vmax_);
    for (Component& k : comps_) {
        k.blocks_w = mcus_x_ * k.h;
        k.blocks_h = mcus_y_ * k.v;
        k.stride = k.blocks_w * 8;
        // The plane covers every padded block, so decode_scan can write full 8x8 blocks at the
        // right and bottom edges without clipping. The fill value 128 is mid-grey, which remains
        // wherever no scan writes.
        k.plane.assign(static_cast<size_t>(k.stride) * k.blocks_h * 8, 128);
    }
    have_frame_ = true;
    return DecodeStatus::ok;
}

// On entry pos points at the first entropy-coded byte after the scan header; on success it is
// moved to where the reader stopped, and on failure it is left alone. Each component named in the
// scan is matched by id and must have its quantizer and both Huffman tables ready before any data
// is read.
DecodeStatus JpegDecoder::decode_scan(std::span<const uint8_t> data, size_t& pos,
                                      std::span<const uint8_t> seg) {
    if (!have_frame_) return DecodeStatus::corrupt;
    if (seg.empty()) return DecodeStatus::corrupt;
    const int ns = seg[0];
    if (ns < 1 || ns > 4 || seg.size() < 4u + 2u * ns) return DecodeStatus::corrupt;
    // These pointers go into comps_, so the vector must not be resized while the scan runs.
    Component* scan[4] = {};
    for (int i = 0; i < ns; ++i) {
        const int id = seg[1 + 2 * i];
        for (Component& k : comps_)
            if (k.id == id) scan[i] = &k;
        if (!scan[i]) return DecodeStatus::corrupt;
        scan[i]->td = seg[2 + 2 * i] >> 4;
        scan[i]->ta = seg[2 + 2 * i] & 15;
        if (scan[i]->td > 3 || scan[i]->ta > 3) return DecodeStatus::corrupt;
        if (!dc_[scan[i]->td].present || !ac_[scan[i]->ta].present) return DecodeStatus::corrupt;
        if (!quant_present_[scan[i]->tq]) return DecodeStatus::corrupt;
    }
    const int ss = seg[1 + 2 * ns], se = seg[2 + 2 * ns], a = seg[3 + 2 * ns];
    // Only a scan that covers the full range of coefficients at full precision is decoded; other
    // values belong to progressive coding.
    if (ss != 0 || se != 63 || a != 0) return DecodeStatus::unsupported;

    // Units: MCUs when interleaved, single blocks of the one component otherwise.
    int units_x = mcus_x_, units_y = mcus_y_;
    if (ns == 1) {
        const Component& k = *scan[0];
        // A scan of one component covers just the blocks that hold real samples, not the MCU
        // padding. For 35 pixels and hmax_ = 2, a luma scan has (35 + 7) / 8 = 5 blocks per row
        // although the plane has room for 6.
        const int cw = (width_ * k.h + hmax_ - 1) / hmax_, ch = (height_ * k.v + vmax_ - 1) / vmax_;
        units_x = (cw + 7) / 8;
        units_y = (ch + 7) / 8;
    }
    EntropyReader r(data.data() + pos, data.data() + data.size());
    int pred[4] = {};
    // Stays all zero between blocks, as decode_block requires; the loop below restores this by
    // clearing only the positions that were written.
    int16_t coef[64] = {};
    uint8_t written[64];
    int written_count = 0;
    const int64_t total = int64_t(units_x) * units_y;
    for (int64_t u = 0; u < total; ++u) {
        // Testing u first keeps a marker from being expected before the very first unit. An
        // interval of 0 turns restarts off.
        if (restart_interval_ && u && u % restart_interval_ == 0) {
            // Expect a restart marker (its number is not checked); skip anything before it.
            const uint8_t* p = r.position();
            const uint8_t* end = data.data() + data.size();
            while (p + 1 < end && !(p[0] == 0xff && p[1] != 0 && p[1] != 0xff)) ++p;
            if (p + 1 >= end) return DecodeStatus::truncated;
            if (p[1] < 0xd0 || p[1] > 0xd7) return DecodeStatus::corrupt;
            r.set_position(p + 2);
            // DC prediction starts again from zero after each restart marker, which makes the
            // intervals independent of each other.
            std::memset(pred, 0, sizeof pred);
        }
        const int ux = static_cast<int>(u % units_x), uy = static_cast<int>(u / units_x);
        for (int i = 0; i < ns; ++i) {
            Component& k = *scan[i];
            // An interleaved unit holds h by v blocks of each component, row by row. In a
            // single-component scan a unit is one block, whatever the sampling factors are.
            const int bh = ns == 1 ? 1 : k.h, bv = ns == 1 ? 1 : k.v;
            for (int by = 0; by < bv; ++by)
                for (int bx = 0; bx < bh; ++bx) {
                    int last = 0;
                    // pred is indexed by the component's place in the scan, not in comps_, so each
                    // component keeps its own DC history.
                    if (!decode_block(r, dc_[k.td], ac_[k.ta], pred[i], coef, last, written, written_count))
                        return r.overrun() && r.at_end() ? DecodeStatus::truncated
                                                         : DecodeStatus::corrupt;
                    // Turns unit and block numbers into pixels: with bh = 2, unit 3 and bx = 1
                    // give x = (3 * 2 + 1) * 8 = 56.
                    const int x = (ux * bh + bx) * 8, y = (uy * bv + by) * 8;
                    uint8_t* out = k.plane.data() + static_cast<size_t>(y) * k.stride + x;
                    // last tells how much of the block is in use: 0 takes the flat fill, and a
                    // small value lets inverse_dct know that no coefficient beyond
                    // kLowOnlyLastIndex was written.
                    if (last == 0)
                        dc_only(coef[0], inverse_[k.tq], out, k.stride);
                    else
                        inverse_dct(coef, inverse_[k.tq], out, k.stride, last <= kLowOnlyLastIndex);
                    coef[0] = 0;
                    for (int w = 0; w < written_count; ++w) coef[written[w]] = 0;
                }
        }
        // Running out of data need not make decode_block fail, so the overrun is tested after each
        // unit as well.
        if (r.overrun()) return r.at_end() ? DecodeStatus::truncated : DecodeStatus::corrupt;
    }
    pos = static_cast<size_t>(r.position() - data.data());
    return DecodeStatus::ok;
}

// Decodes the first image found at or after pos and leaves pos behind it, which lets decode look
// for a second field from there. out is filled only after all segments were accepted, so an error
// here leaves it untouched.
DecodeStatus JpegDecoder::decode_image(std::span<const uint8_t> data, size_t& pos, Picture& out) {
    reset_image();
    const size_t n = data.size();
    // Find SOI, allowing padding in front of it.
    while (pos + 1 < n && !(data[pos] == 0xff && data[pos + 1] == 0xd8)) ++pos;
    if (pos + 1 >= n) return DecodeStatus::no_image;
    pos += 2;
    bool scanned = false;
    for (;;) {
        // Anything between segments that is not a marker is skipped.
        while (pos < n && data[pos] != 0xff) ++pos;
        while (pos < n && data[pos] == 0xff) ++pos;
        if (pos >= n) {
            if (scanned) break;  // EOI missing after a whole scan: keep the picture
            return DecodeStatus::truncated;
        }
        const uint8_t code = data[pos++];
        if (code == 0xd9) {
            if (!scanned) return DecodeStatus::corrupt;
            break;
        }
        // These codes stand alone with no length field, so reading one would misinterpret the
        // bytes that follow.
        if (code == 0x01 || (code >= 0xd0 && code <= 0xd8) || code == 0x00) continue;
        if (pos + 2 > n) return DecodeStatus::truncated;
        const size_t len = be16(&data[pos]);
        // The stored length counts its own two bytes, hence the minimum of 2 and the len - 2
        // payload bytes.
        if (len < 2) return DecodeStatus::corrupt;
        if (pos + len > n) return DecodeStatus::truncated;
        const std::span<const uint8_t> seg = data.subspan(pos + 2, len - 2);
        // Moved past the segment before the switch, since decode_scan takes pos as the start of
        // the entropy-coded data and advances it further.
        pos += len;
        DecodeStatus st = DecodeStatus::ok;
        switch (code) {
        case 0xc0:
        case 0xc1: st = parse_sof(seg); break;
        case 0xc2: case 0xc3: case 0xc5: case 0xc6: case 0xc7: case 0xc9: case 0xca:
        case 0xcb: case 0xcc: case 0xcd: case 0xce: case 0xcf: st = DecodeStatus::unsupported; break;
        case 0xc4: st = parse_dht(seg); break;
        case 0xdb: st = parse_dqt(seg); break;
        case 0xdd:
            if (seg.size() < 2) return DecodeStatus::corrupt;
            restart_interval_ = be16(seg.data());
            break;
        case 0xda:
            st = decode_scan(data, pos, seg);
            scanned = st == DecodeStatus::ok;
            break;
        case 0xe0:
            // The byte after the AVI1 tag gives the field order. Without this segment polarity_
            // stays -1, which is reported as top field first.
            if (seg.size() >= 5 && std::memcmp(seg.data(), "AVI1", 4) == 0) polarity_ = seg[4];
            break;
        default: break;
        }
        if (st != DecodeStatus::ok) return st;
    }
    out.width = width_;
    out.height = height_;
    out.components = static_cast<int>(comps_.size());
    // A picture with one component uses its own factors here, so both ratios become 1 and the
    // chroma size equals the luma size although cb and cr stay empty.
    const int ch = comps_.size() == 3 ? comps_[1].h : hmax_, cv = comps_.size() == 3 ? comps_[1].v : vmax_;
    out.h_factor = hmax_ / ch;
    out.v_factor = vmax_ / cv;
    out.interlaced = false;
    out.top_field_first = polarity_ != 1;
    // Rounds up so that an odd last column still has chroma: width 35 at half rate gives 18.
    out.chroma_width = (width_ * ch + hmax_ - 1) / hmax_;
    out.chroma_height = (height_ * cv + vmax_ - 1) / vmax_;
    // Copies the visible part of a padded plane into a tightly packed one, whose row length is w
    // instead of the component's stride.
    auto crop = [](const Component& k, int w, int h, std::vector<uint8_t>& plane) {
        plane.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            std::memcpy(&plane[static_cast<size_t>(y) * w], &k.plane[static_cast<size_t>(y) * k.stride], w);
    };
    crop(comps_[0], width_, height_, out.y);
    if (comps_.size() == 3) {
        crop(comps_[1], out.chroma_width, out.chroma_height, out.cb);
        crop(comps_[2], out.chroma_width, out.chroma_height, out.cr);
    } else {
        out.cb.clear();
        out.cr.clear();
    }
    return DecodeStatus::ok;
}

// The first image is decoded straight into out and the second into a temporary. If the second
// fails or differs in shape, out already holds the first field alone, so the caller must go by the
// returned status.
DecodeStatus JpegDecoder::decode(std::span<const uint8_t> frame, Picture& out) {
    size_t pos = 0;
    DecodeStatus st = decode_image(frame, pos, out);
    if (st != DecodeStatus::ok) return st;
    // A second image of the same shape in the same frame is the other field.
    size_t p = pos;
    while (p + 1 < frame.size() && !(frame[p] == 0xff && frame[p + 1] == 0xd8)) ++p;
    if (p + 1 >= frame.size()) return DecodeStatus::ok;
    Picture second;
    st = decode_image(frame, p, second);
    if (st != DecodeStatus::ok) return st;
    if (second.width != out.width || second.height != out.height ||
        second.components != out.components || second.h_factor != out.h_factor ||
        second.v_factor != out.v_factor)
        return DecodeStatus::corrupt;
    // The first image is the bottom field (odd lines), as MJPEG AVI readers weave it;
    // AVI1's polarity byte gives only the temporal order.
    auto weave = [](std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h) {
        std::vector<uint8_t> woven(static_cast<size_t>(w) * h * 2);
        for (int y = 0; y < h; ++y) {
            const size_t first = static_cast<size_t>(2 * y + 1) * w;
            const size_t other = static_cast<size_t>(2 * y) * w;
            std::memcpy(&woven[first], &a[static_cast<size_t>(y) * w], w);
            std::memcpy(&woven[other], &b[static_cast<size_t>(y) * w], w);
        }
        a.swap(woven);
    };
    weave(out.y, second.y, out.width, out.height);
    if (out.components == 3) {
        weave(out.cb, second.cb, out.chroma_width, out.chroma_height);
        weave(out.cr, second.cr, out.chroma_width, out.chroma_height);
    }
    // Changed only after weaving, which needs the height of a single field.
    out.height *= 2;
    out.chroma_height *= 2;
    out.interlaced = true;
    return DecodeStatus::ok;
}

DecodeStatus JpegDecoder::decode_yuy2(std::span<const uint8_t> frame, std::vector<uint8_t>& out,
                                      int& width, int& height) {
    Picture pic;
    const DecodeStatus st = decode(frame, pic);
    if (st != DecodeStatus::ok) return st;
    picture_to_yuy2(pic, out);
    width = (pic.width + 1) & ~1;  // YUY2 holds whole pairs; an odd width repeats its last column
    height = pic.height;
    return DecodeStatus::ok;
}

void picture_to_yuy2(const Picture& pic, std::vector<uint8_t>& out) {
    const int w = pic.width, h = pic.height;
    const int pairs = (w + 1) / 2;
    // Four bytes hold two pixels as Y, Cb, Y, Cr. The fill of 128 is neutral chroma, so a
    // one-component picture comes out grey with only its luma written.
    out.assign(static_cast<size_t>(pairs) * 4 * h, 128);
    const int cw = pic.chroma_width;
    // Rows of one field are two apart when the picture was woven from fields.
    const int step = pic.interlaced ? 2 : 1;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &out[static_cast<size_t>(y) * pairs * 4];
        const uint8_t* ys = &pic.y[static_cast<size_t>(y) * w];
        if (pic.components == 3 && pic.h_factor == 2 && pic.v_factor == 1 && !(w & 1)) {
            // 4:2:2: chroma as it is, one interleaving pass
            const uint8_t* u = &pic.cb[static_cast<size_t>(y) * cw];
            const uint8_t* v = &pic.cr[static_cast<size_t>(y) * cw];
            for (int x2 = 0; x2 < pairs; ++x2) {
                row[x2 * 4 + 0] = ys[x2 * 2];
                row[x2 * 4 + 1] = u[x2];
                row[x2 * 4 + 2] = ys[x2 * 2 + 1];
                row[x2 * 4 + 3] = v[x2];
            }
            continue;
        }
        for (int x = 0; x < w; ++x) row[x * 2] = ys[x];
        // Completes the last pair when the width is odd: for w = 35 the byte at 70 is the second
        // luma of pair 18.
        if (w & 1) row[w * 2] = ys[w - 1];
        if (pic.components != 3) continue;
        for (int plane = 0; plane < 2; ++plane) {
            const std::vector<uint8_t>& c = plane ? pic.cr : pic.cb;
            // Cb sits at byte 1 of each group of four and Cr at byte 3.
            uint8_t* dst = row + 1 + plane * 2;
            auto sample = [&](int cy, int cx) -> int {
                // Clamping the column covers the pair at the right edge, where 2 * x2 + 1 can be
                // one past the last chroma sample.
                return c[static_cast<size_t>(cy) * cw + std::min(cx, cw - 1)];
            };
            auto horizontal = [&](int cy, int x2) -> int {
                // 4:2:2 chroma is direct; full-width chroma averages the pair.
                if (pic.h_factor == 2) return sample(cy, x2);
                return (sample(cy, 2 * x2) + sample(cy, 2 * x2 + 1) + 1) >> 1;
            };
            if (pic.v_factor == 1) {
                for (int x2 = 0; x2 < pairs; ++x2) dst[x2 * 4] = static_cast<uint8_t>(horizontal(y, x2));
            } else {
                // 4:2:0: chroma rows sit between luma rows; weight 3:1 from the nearer two.
                const int field = pic.interlaced ? (y & 1) : 0;
                const int fy = (y - field) / step;                 // row within the field
                const int ch_field = pic.chroma_height / step;
                const int cy0 = fy / 2;
                // The second row is the neighbour on the side where the luma row lies: below for
                // odd fy, above for even. In an interlaced picture y = 11 gives field 1, fy = 5,
                // cy0 = 2 and cy1 = 3, so r0 = 5 and r1 = 7, both lines of the same field. At the
                // top and bottom the clamp makes both rows the same.
                const int cy1 = std::clamp(fy & 1 ? cy0 + 1 : cy0 - 1, 0, ch_field - 1);
                const int r0 = cy0 * step + field, r1 = cy1 * step + field;
                for (int x2 = 0; x2 < pairs; ++x2)
                    dst[x2 * 4] = static_cast<uint8_t>((3 * horizontal(r0, x2) + horizontal(r1, x2) + 2) >> 2);
            }
        }
    }
}

} // namespace kmedia::jpeg
