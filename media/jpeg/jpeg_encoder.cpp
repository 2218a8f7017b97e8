/*
 * Compresses YUY2 frames into baseline 4:2:2 JPEG, as one image or as two field images back to
 * back. configure must succeed first: it derives the quantizers, band buffers and worker threads
 * that encode then uses. For each image encode_image writes the headers, splits the MCU rows into
 * bands, has encode_rows compress each band into its own buffer and joins the buffers in order.
 * This works in parallel because a restart marker ends each MCU row but the last, so no row
 * depends on its neighbour, and the bands share only read-only tables.
 */
#include "media/jpeg/jpeg_encoder.h"

#include "media/jpeg/band_workers.h"
#include "media/jpeg/entropy_writer.h"
#include "media/jpeg/jpeg_tables.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace kmedia::jpeg {
namespace {

// Worst case of one 16x8 MCU (four blocks) with every byte stuffed.
constexpr size_t kMcuWorstBytes = 4 * 64 * 4 * 2;

// Gives the JPEG size category, the number of bits in the magnitude: 5 and -5 both give 3, and 0
// gives 0 because countl_zero(0) is 32.
inline int bit_length(int v) {
    unsigned a = static_cast<unsigned>(v < 0 ? -v : v);
    return 32 - std::countl_zero(a);
}

void put_u16(std::vector<uint8_t>& out, int v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void put_marker(std::vector<uint8_t>& out, uint8_t code) {
    out.push_back(0xff);
    out.push_back(code);
}

void put_dht(std::vector<uint8_t>& out, int table_class, int id, const HuffmanTableData& table) {
    // The length counts itself (2), the class and slot byte (1), the 16 counts and the symbols.
    put_u16(out, 2 + 1 + 16 + table.value_count);
    out.push_back(static_cast<uint8_t>(table_class << 4 | id));
    out.insert(out.end(), table.counts.begin(), table.counts.end());
    out.insert(out.end(), table.values.begin(), table.values.begin() + table.value_count);
}

// Level-shifted 8x8 blocks of one 16x8 MCU: Y left, Y right, Cb, Cr.
struct McuBlocks {
    // Samples are stored row by row with 128 subtracted, so they range from -128 to 127.
    int16_t y0[64], y1[64], cb[64], cr[64];
};

// Splits 16x8 pixels of packed YUY2 into four blocks. row_step is the distance between rows of
// this image, which is twice the frame's stride when a single field is encoded; height likewise
// counts the rows of that field.
void load_mcu(const uint8_t* src, ptrdiff_t row_step, int x0, int y0, int width, int height,
              McuBlocks& m) {
    // Only an MCU that lies wholly in the picture may take the fast path, which reads 32 bytes per
    // row without any clamping.
    const bool inside = x0 + 16 <= width && y0 + 8 <= height;
    for (int y = 0; y < 8; ++y) {
        const int sy = inside ? y0 + y : std::min(y0 + y, height - 1);
        const uint8_t* row = src + sy * row_step;
        if (inside) {
            // Sixteen Y/C byte pairs: luma in the low bytes, Cb and Cr alternating above.
            const uint8_t* p = row + x0 * 2;
            int16_t luma[16], chroma[16];
            for (int i = 0; i < 16; ++i) {
                luma[i] = static_cast<int16_t>(p[2 * i] - 128);
                chroma[i] = static_cast<int16_t>(p[2 * i + 1] - 128);
            }
            // 16 bytes are eight int16_t values, one row of a block.
            std::memcpy(&m.y0[y * 8], luma, 16);
            std::memcpy(&m.y1[y * 8], luma + 8, 16);
            for (int i = 0; i < 8; ++i) {
                m.cb[y * 8 + i] = chroma[2 * i];
                m.cr[y * 8 + i] = chroma[2 * i + 1];
            }
        } else {
            // Right and bottom edges repeat the last column and row.
            for (int i = 0; i < 16; ++i) {
                const int sx = std::min(x0 + i, width - 1);
                const int16_t v = static_cast<int16_t>(row[sx * 2] - 128);
                (i < 8 ? m.y0 : m.y1)[y * 8 + (i & 7)] = v;
            }
            for (int i = 0; i < 8; ++i) {
                // Works in pixel pairs, as each four-byte group has one Cb and one Cr. With width
                // 20 and x0 = 16 the pairs run 8, 9, 9, 9 and so on, since the last pair is 20 / 2
                // - 1 = 9.
                const int sx = std::min(x0 / 2 + i, width / 2 - 1);
                m.cb[y * 8 + i] = static_cast<int16_t>(row[sx * 4 + 1] - 128);
                m.cr[y * 8 + i] = static_cast<int16_t>(row[sx * 4 + 3] - 128);
            }
        }
    }
}

// Transforms, quantizes and entropy-codes one block. dc_pred is the running DC value of the
// component and must be passed on unchanged to its next block in the same MCU row.
void encode_block(const int16_t* samples, const ForwardQuant& q, int& dc_pred,
                  const HuffmanEncodeTable& dc, const HuffmanEncodeTable& ac, EntropyWriter& w) {
    int32_t coef[64];
    int16_t z[64];
    forward_dct(samples, coef);
    const uint64_t mask = quantize(coef, q, z);

    // Limits the difference to the 11 bits that the DC tables cover. The predictor then moves by
    // the clamped difference, not to z[0], so that it stays equal to what a decoder computes.
    const int diff = std::clamp(z[0] - dc_pred, -2047, 2047);
    dc_pred += diff;
    const int ds = bit_length(diff);
    // Negative values are sent as value - 1 cut to ds bits: -3 has ds = 2, and -4 & 3 gives 00. A
    // decoder recognises the sign by the leading 0.
    const uint32_t dbits = static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << ds) - 1);
    w.put(static_cast<uint32_t>(dc.code[ds]) << ds | dbits, dc.length[ds] + ds);

    // Bit 0 is the DC term, which has been written already. The loop then jumps from one set bit
    // to the next instead of testing all 63 positions.
    uint64_t m = mask & ~1ull;
    int last = 0;
    while (m) {
        const int k = std::countr_zero(m);
        m &= m - 1;
        // Counts the zeros since the last coded coefficient. With last = 2 and k = 20 the run is
        // 17, sent as one 0xf0 code for sixteen zeros and then a symbol with run 1.
        int run = k - last - 1;
        while (run >= 16) {
            w.put(ac.code[0xf0], ac.length[0xf0]);
            run -= 16;
        }
        // Keeps the size at 10 bits or less, the largest that the baseline AC symbols allow.
        const int v = std::clamp<int>(z[k], -1023, 1023);
        const int s = bit_length(v);
        const uint32_t bits = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << s) - 1);
        const int sym = run << 4 | s;
        w.put(static_cast<uint32_t>(ac.code[sym]) << s | bits, ac.length[sym] + s);
        last = k;
    }
    // The end-of-block code stands for trailing zeros, so it is left out when the final
    // coefficient was itself coded.
    if (last != 63) w.put(ac.code[0x00], ac.length[0x00]);
}

} // namespace

// Output of one band. data only ever grows and is reused between images, so its length is the room
// available; size tells how many bytes are valid.
struct JpegEncoder::Band {
    std::vector<uint8_t> data;
    size_t size = 0;
};

// Scales the base tables by a percentage: quality 75 gives 50 and quality 25 gives 200. A base
// entry of 16 at quality 75 becomes (16 * 50 + 50) / 100 = 8. Results stay within 1 to 255,
// because zero can't be a divisor and write_headers stores each entry in one byte.
void scaled_quant_tables(int quality, uint16_t luma[64], uint16_t chroma[64]) {
    quality = std::clamp(quality, 15, 95);
    const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
    for (int i = 0; i < 64; ++i) {
        luma[i] = static_cast<uint16_t>(std::clamp((kLumaQuant[i] * scale + 50) / 100, 1, 255));
        chroma[i] = static_cast<uint16_t>(std::clamp((kChromaQuant[i] * scale + 50) / 100, 1, 255));
    }
}

// These must be the same four tables that write_headers puts in the DHT segments, or a decoder
// would read the codes wrongly.
JpegEncoder::JpegEncoder() {
    build_encode_table(kLumaDc, dc_[0]);
    build_encode_table(kChromaDc, dc_[1]);
    build_encode_table(kLumaAc, ac_[0]);
    build_encode_table(kChromaAc, ac_[1]);
}

JpegEncoder::~JpegEncoder() = default;

EncodeStatus JpegEncoder::configure(const EncoderConfig& config) {
    // Cleared first, so after a rejected configuration encode refuses to run instead of using the
    // old settings.
    configured_ = false;
    const bool interlaced = config.field_order != FieldOrder::progressive;
    // The width must be even because YUY2 stores pixels in pairs, and an interlaced height must be
    // even so that both fields have the same number of rows. 65535 is the most a 16-bit size field
    // can hold.
    if (config.width < 2 || config.width > 65535 || (config.width & 1) || config.height < 1 ||
        config.height > 65535 || (interlaced && (config.height & 1)))
        return EncodeStatus::invalid_config;
    config_ = config;
    config_.quality = std::clamp(config.quality, 15, 95);
    config_.threads = std::clamp(config.threads, 1, 16);
    scaled_quant_tables(config_.quality, quant_[0], quant_[1]);
    build_forward_quant(quant_[0], forward_[0]);
    build_forward_quant(quant_[1], forward_[1]);
    bands_.clear();
    for (int i = 0; i < config_.threads; ++i) bands_.push_back(std::make_unique<Band>());
    workers_.reset();
    if (config_.threads > 1) workers_ = std::make_unique<BandWorkers>(config_.threads - 1);
    configured_ = true;
    return EncodeStatus::ok;
}

// Appends all that precedes the entropy-coded data. A negative polarity selects a JFIF header for
// a progressive image; 0 or 1 selects AVI1 with that field order.
void JpegEncoder::write_headers(int height, int polarity, std::vector<uint8_t>& out) const {
    put_marker(out, 0xd8);  // SOI
    put_marker(out, 0xe0);  // APP0
    if (polarity < 0) {
        static constexpr uint8_t jfif[] = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
        put_u16(out, 2 + sizeof jfif);
        out.insert(out.end(), std::begin(jfif), std::end(jfif));
    } else {
        // AVI1: polarity 0 when the first field of the frame is the top one.
        put_u16(out, 2 + 14);
        static constexpr uint8_t avi1[] = {'A', 'V', 'I', '1'};
        out.insert(out.end(), std::begin(avi1), std::end(avi1));
        out.push_back(static_cast<uint8_t>(polarity));
        // Tag, polarity and these nine zeros make up the 14 payload bytes announced in the length.
        out.insert(out.end(), 9, 0);
    }
    put_marker(out, 0xdb);  // DQT, both tables, 8-bit, zig-zag order
    put_u16(out, 2 + 2 * 65);
    for (int t = 0; t < 2; ++t) {
        out.push_back(static_cast<uint8_t>(t));
        // quant_ is kept by block position, so the index goes through kZigzag to give the order
        // that DQT requires.
        for (int k = 0; k < 64; ++k) out.push_back(static_cast<uint8_t>(quant_[t][kZigzag[k]]));
    }
    put_marker(out, 0xc0);  // SOF0
    put_u16(out, 8 + 3 * 3);
    out.push_back(8);
    put_u16(out, height);
    put_u16(out, config_.width);
    out.push_back(3);
    // Each row is component id, sampling factors and quantizer slot. 0x21 gives luma two blocks
    // across and one down per MCU, matching the Y, Y, Cb, Cr order in encode_rows.
    static constexpr uint8_t comps[3][3] = {{1, 0x21, 0}, {2, 0x11, 1}, {3, 0x11, 1}};
    for (auto& c : comps) out.insert(out.end(), std::begin(c), std::end(c));
    put_marker(out, 0xc4);  // DHT
    put_dht(out, 0, 0, kLumaDc);
    put_marker(out, 0xc4);
    put_dht(out, 1, 0, kLumaAc);
    put_marker(out, 0xc4);
    put_dht(out, 0, 1, kChromaDc);
    put_marker(out, 0xc4);
    put_dht(out, 1, 1, kChromaAc);
    put_marker(out, 0xdd);  // DRI: one interval per MCU row
    put_u16(out, 4);
    // Must equal the mcus count in encode_rows, since a marker is written after that many MCUs; a
    // width of 720 gives 45.
    put_u16(out, (config_.width + 15) / 16);
    put_marker(out, 0xda);  // SOS
    put_u16(out, 6 + 2 * 3);
    out.push_back(3);
    static constexpr uint8_t sel[3][2] = {{1, 0x00}, {2, 0x11}, {3, 0x11}};
    for (auto& s : sel) out.insert(out.end(), std::begin(s), std::end(s));
    out.push_back(0);   // Ss
    out.push_back(63);  // Se
    out.push_back(0);   // Ah, Al
}

// Encodes MCU rows row_begin up to but not including row_end into band. It changes no member, so
// several calls may run at once as long as each has its own band.
void JpegEncoder::encode_rows(const uint8_t* src, ptrdiff_t row_step, int height, int row_begin,
                              int row_end, int total_rows, Band& band) const {
    const int width = config_.width;
    const int mcus = (width + 15) / 16;
    // EntropyWriter is given only a start pointer and no size, so the buffer must hold the worst
    // case beforehand. The 2 extra bytes per row are for the restart marker.
    const size_t need = static_cast<size_t>(row_end - row_begin) * (mcus * kMcuWorstBytes + 2);
    if (band.data.size() < need) band.data.resize(need);
    EntropyWriter w(band.data.data());
    McuBlocks m;
    for (int row = row_begin; row < row_end; ++row) {
        // Fresh predictors for each row match the reset that a decoder does at a restart marker.
        int pred[3] = {0, 0, 0};
        for (int mx = 0; mx < mcus; ++mx) {
            load_mcu(src, row_step, mx * 16, row * 8, width, height, m);
            encode_block(m.y0, forward_[0], pred[0], dc_[0], ac_[0], w);
            encode_block(m.y1, forward_[0], pred[0], dc_[0], ac_[0], w);
            encode_block(m.cb, forward_[1], pred[1], dc_[1], ac_[1], w);
            encode_block(m.cr, forward_[1], pred[2], dc_[1], ac_[1], w);
        }
        w.finish();
        // Compared with total_rows, not row_end, so the last row of a band still gets its marker
        // and only the end of the image goes without. Marker numbers cycle through 0 to 7 by
        // absolute row: row 9 gets 0xd1 whichever band it falls in.
        if (row + 1 < total_rows) w.put_marker(static_cast<uint8_t>(0xd0 + (row & 7)));
    }
    band.size = w.size();
}

void JpegEncoder::encode_image(const uint8_t* src, ptrdiff_t row_step, int height, int polarity,
                               std::vector<uint8_t>& out) {
    write_headers(height, polarity, out);
    const int rows = (height + 7) / 8;
    // Never more bands than rows, so no band is empty. A result above 1 also implies more than one
    // configured thread, in which case workers_ exists.
    const int n = std::min<int>(config_.threads, rows);
    const std::function<void(int)> job = [&](int t) {
        // Integer division makes adjoining ranges with no gap or overlap: 5 rows in 2 bands give 0
        // to 2 and 2 to 5.
        encode_rows(src, row_step, height, rows * t / n, rows * (t + 1) / n, rows, *bands_[t]);
    };
    if (n == 1)
        job(0);
    else
        workers_->run(n, job);
    // Joined by band index, not by finishing order, so the rows stay in sequence and the output
    // does not depend on the number of threads.
    for (int t = 0; t < n; ++t)
        out.insert(out.end(), bands_[t]->data.begin(), bands_[t]->data.begin() + bands_[t]->size);
    put_marker(out, 0xd9);  // EOI
}

EncodeStatus JpegEncoder::encode(const uint8_t* yuy2, size_t stride, std::vector<uint8_t>& out) {
    // Cleared before the checks, so out is empty whenever an error is returned.
    out.clear();
    if (!configured_) return EncodeStatus::not_configured;
    if (!yuy2 || stride < static_cast<size_t>(config_.width) * 2) return EncodeStatus::invalid_frame;
    const ptrdiff_t s = static_cast<ptrdiff_t>(stride);
    switch (config_.field_order) {
    case FieldOrder::progressive:
        encode_image(yuy2, s, config_.height, -1, out);
        break;
    case FieldOrder::top_field_first:
    case FieldOrder::bottom_field_first: {
        // The bottom field's image comes first whatever the temporal order: readers
        // of MJPEG AVIs (ffmpeg among them) weave the first image onto the odd lines.
        // AVI1 records the temporal order: 0 top field first, 1 bottom field first.
        const int polarity = config_.field_order == FieldOrder::top_field_first ? 0 : 1;
        // Starting one line down and stepping two lines picks the odd rows; the next call takes
        // the even ones. Both append to out, which then holds two complete images.
        encode_image(yuy2 + s, 2 * s, config_.height / 2, polarity, out);
        encode_image(yuy2, 2 * s, config_.height / 2, polarity, out);
        break;
    }
    }
    return EncodeStatus::ok;
}

EncodeStatus JpegEncoder::encode(const uint8_t* yuy2, size_t stride, int64_t timestamp,
                                 PacketSink& sink) {
    // frame_ is reused to avoid allocating for each packet, so its contents last only until the
    // next call.
    const EncodeStatus st = encode(yuy2, stride, frame_);
    if (st != EncodeStatus::ok) return st;
    return sink.on_packet(frame_, timestamp) ? EncodeStatus::ok : EncodeStatus::sink_failed;
}

} // namespace kmedia::jpeg
