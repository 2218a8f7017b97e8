#include "media/mpeg2v/encoder.h"

#include "media/mpeg2v/headers.h"
#include "media/mpeg2v/slice_coder.h"
#include "media/mpeg2v/tables.h"
#include "media/mpeg2v/worker_pool.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace kmedia {

using namespace mpeg2;

int default_mpeg2_bitrate(int width, int height, double frame_rate) {
    const long pixels = long{width} * height;
    int rate;
    if (pixels <= 720L * 576) rate = 8'000'000;
    else if (pixels <= 1280L * 720) rate = 14'000'000;
    else rate = 20'000'000;
    // 14 Mbit/s becomes 17.5 and 20 becomes 25.
    if (frame_rate > 31 && pixels > 720L * 576) rate = rate * 5 / 4;  // 50/60 progressive HD
    return rate;
}

namespace {

struct FrameRate {
    int code, num, den;
};
constexpr FrameRate kFrameRates[] = {{1, 24000, 1001}, {2, 24, 1}, {3, 25, 1},    {4, 30000, 1001},
                                     {5, 30, 1},       {6, 50, 1}, {7, 60000, 1001}, {8, 60, 1}};

// The strict comparison keeps the earlier entry on a tie: 24.5 lies equally far from 24 and 25 and
// gives code 2.
int nearest_frame_rate_code(double fps) {
    int best = 4;
    double err = 1e9;
    for (const auto& r : kFrameRates) {
        const double e = std::fabs(double(r.num) / r.den - fps);
        if (e < err) err = e, best = r.code;
    }
    return best;
}

// Rate control in the manner of Test Model 5, step 1: picture targets from the
// GOP budget and the measured complexity (bits x quantiser) of each type.
// Quantiser ratio P/I the allocation aims for: a finer I picture pays back in
// every P picture predicted from it.
constexpr double kKp = 3.0;

struct RateControl {
    double bitrate = 0, fps = 0;
    double vbv_bits = 1e9;  // decoder buffer; no picture may aim past most of it
    int gop_length = 0;
    double remaining = 0;  // bits left in the current GOP
    double x_i = 0, x_p = 0;
    int left_p = 0;
    bool seen_p = false;
    double last_q_p = 0;

    void init(double rate, double frame_rate, int gop) {
        bitrate = rate;
        fps = frame_rate;
        gop_length = gop;
        // Starting complexities in the ratio 160:60, used until update() has measured real
        // pictures.
        x_i = 160.0 * rate / 115.0;
        x_p = 60.0 * rate / 115.0;
    }
    void start_gop() {
        remaining += bitrate * gop_length / fps;
        // Never carry more than one GOP of debt or credit.
        const double g = bitrate * gop_length / fps;
        // At 8 Mbit/s, 25 fps and 13 pictures, g is 4,160,000 bits, so a GOP starts with between
        // 2,080,000 and 6,240,000 whatever the last one left over.
        remaining = std::clamp(remaining, 0.5 * g, 1.5 * g);
        left_p = gop_length - 1;
    }
    double target(bool intra) const {
        const double floor_bits = bitrate / (8 * fps);
        double t;
        if (intra) t = remaining / (1.0 + left_p * x_p / (x_i * kKp));
        else t = remaining / std::max(left_p, 1);
        return std::min(std::max(t, floor_bits), 0.75 * vbv_bits);
    }
    double quantiser(bool intra) const {
        double q = (intra ? x_i : x_p) / target(intra);
        // Bits do not follow 1/q closely on noisy pictures; damp the swings
        // between consecutive P pictures.
        if (!intra && seen_p) q = std::clamp(q, last_q_p * 0.8, last_q_p * 1.25);
        return std::clamp(q, 1.0, 112.0);
    }
    void update(bool intra, double bits, int qs) {
        remaining -= bits;
        const double x = bits * qs;
        if (intra) {
            x_i = x;
            if (!seen_p) x_p = 0.4 * x;
        } else {
            // The first measurement replaces the estimate; later ones are averaged in by half, so
            // 4,000,000 followed by 6,000,000 gives 5,000,000.
            x_p = seen_p ? 0.5 * x_p + 0.5 * x : x;
            seen_p = true;
            last_q_p = qs;
            if (left_p > 0) --left_p;
        }
    }
};

// Returns the zero vector when the list is empty or every vector is out of range. On equal counts,
// the bin that reached the count first wins.
MotionVector most_common_vector(const std::vector<MotionVector>& v) {
    // Coarse histogram over +-64 half-pels; a pan shows as one dominant bin.
    std::vector<int> bins(129 * 129, 0);
    int best = -1, best_count = 0;
    for (const auto& mv : v) {
        if (std::abs(mv.x) > 64 || std::abs(mv.y) > 64) continue;
        // Shifts both components to 0..128 and packs them into one index: (3, -2) becomes 62 * 129
        // + 67 = 8065, which the return statement unpacks with % and /.
        const int i = (mv.y + 64) * 129 + mv.x + 64;
        if (++bins[i] > best_count) best_count = bins[i], best = i;
    }
    if (best < 0) return {};
    return {static_cast<int16_t>(best % 129 - 64), static_cast<int16_t>(best / 129 - 64)};
}

int scale_code_for(double q) {
    int best = 1;
    double err = 1e9;
    // Starts at 1 so that code 0 is never chosen; a tie keeps the lower code.
    for (int c = 1; c < 32; ++c) {
        const double e = std::fabs(kNonLinearQuantiserScale[c] - q);
        if (e < err) err = e, best = c;
    }
    return best;
}

} // namespace

struct Mpeg2VideoEncoder::Impl {
    Mpeg2EncoderConfig cfg;
    EncodedPictureSink* sink = nullptr;
    std::unique_ptr<WorkerPool> pool;
    SequenceParams seq;
    int mb_width = 0, mb_height = 0;
    double fps = 0;
    // The two reconstructions alternate: one receives the current picture while the other holds
    // the previous one as its reference.
    Picture420 source, recon[2];
    int current = 0;  // index of the picture being coded in recon[]
    std::vector<MotionVector> vectors[2];  // this P picture's and the last P picture's
    int last_p = -1;                       // index into vectors[] of the last P picture
    MotionVector global_vector;            // most common vector of the last P picture
    std::vector<BitBuffer> slices;
    std::vector<SliceStats> slice_stats;
    BitBuffer header;
    // Reused for every picture: emit() overwrites it, so its bytes last only until the next
    // encode().
    std::vector<uint8_t> packet;
    int64_t frame_number = 0;
    int gop_position = 0;
    RateControl rc;
    bool open = false;

    void emit(const std::vector<BitBuffer>& parts, BitBuffer& head, EncodedPicture& pic);
};

Mpeg2VideoEncoder::Mpeg2VideoEncoder() : impl_(std::make_unique<Impl>()) {}
Mpeg2VideoEncoder::~Mpeg2VideoEncoder() = default;

const Mpeg2EncoderConfig& Mpeg2VideoEncoder::config() const { return impl_->cfg; }

// Can be called again to restart with new settings. A rejected configuration leaves the encoder
// closed, even if it was open before. Only the address of the sink is kept, so it must outlive the
// encoding.
VideoEncodeStatus Mpeg2VideoEncoder::open(const Mpeg2EncoderConfig& config,
                                          EncodedPictureSink& sink) {
    Impl& m = *impl_;
    m.open = false;
    Mpeg2EncoderConfig c = config;
    if (c.width < 16 || c.width > 1920 || (c.width & 1) || c.height < 16 || c.height > 1088 ||
        c.frame_rate_num <= 0 || c.frame_rate_den <= 0)
        return VideoEncodeStatus::invalid_config;
    m.fps = double(c.frame_rate_num) / c.frame_rate_den;
    if (m.fps < 20 || m.fps > 61) return VideoEncodeStatus::invalid_config;
    if (c.bitrate <= 0) c.bitrate = default_mpeg2_bitrate(c.width, c.height, m.fps);
    c.bitrate = std::clamp(c.bitrate, 500'000, 80'000'000);
    // About half a second: 25 fps gives 12.5, rounded to 13 pictures.
    if (c.gop_length <= 0) c.gop_length = std::max(1, static_cast<int>(std::lround(m.fps / 2)));
    c.gop_length = std::min(c.gop_length, 300);
    if (c.threads <= 0)
        c.threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    c.threads = std::min(c.threads, 16);
    c.fixed_quantiser = std::clamp(c.fixed_quantiser, 0, 112);
    m.cfg = c;
    m.sink = &sink;

    // Rounds up to whole macroblocks: 1080 lines need 68 rows, so the buffers hold 1088 lines.
    m.mb_width = (c.width + 15) / 16;
    m.mb_height = (c.height + 15) / 16;
    m.source.allocate(m.mb_width * 16, m.mb_height * 16);
    m.recon[0].allocate(m.mb_width * 16, m.mb_height * 16);
    m.recon[1].allocate(m.mb_width * 16, m.mb_height * 16);
    for (auto& v : m.vectors) v.assign(static_cast<size_t>(m.mb_width) * m.mb_height, {});
    m.slices.assign(m.mb_height, {});
    m.slice_stats.assign(m.mb_height, {});
    if (!m.pool || m.pool->threads() != c.threads) m.pool = std::make_unique<WorkerPool>(c.threads);

    const bool sd = c.width <= 720 && c.height <= 576;
    SequenceParams& s = m.seq;
    s = {};
    s.horizontal_size = c.width;
    s.vertical_size = c.height;
    s.aspect_ratio_information = sd ? 2 : 3;
    s.frame_rate_code = nearest_frame_rate_code(m.fps);
    // Peak rate: twice the average, within the level's limit.
    const bool main_level = sd && c.bitrate <= 10'000'000;
    // At 8 Mbit/s main level, doubling gives 16 and the limit brings it down to 15.
    const int peak = std::min(c.bitrate * 2, main_level ? 15'000'000 : 80'000'000);
    // Rounded up to units of 400 bit/s, so the declared rate is never below the peak.
    s.bit_rate_400 = (peak + 399) / 400;
    s.profile_and_level = main_level ? 0x48 : 0x44;
    s.vbv_buffer_size = main_level ? 112 : 597;
    s.progressive_sequence = c.field_order == FieldOrder::progressive;
    // Without B pictures, coding order equals display order, which is also why encode() sets pts
    // and dts to the same value.
    s.low_delay = true;
    if (sd) {
        const bool lines625 = c.height > 480;
        s.video_format = lines625 ? 1 : 2;
        s.colour_primaries = lines625 ? 5 : 6;
        s.transfer_characteristics = lines625 ? 5 : 6;
        s.matrix_coefficients = lines625 ? 5 : 6;
    } else {
        s.video_format = 5;
        s.colour_primaries = s.transfer_characteristics = s.matrix_coefficients = 1;
    }
    m.rc = {};
    m.rc.init(c.bitrate, m.fps, c.gop_length);
    // The header field counts units of 16384 bits: 112 is 1,835,008 bits, of which target() allows
    // a picture 1,376,256.
    m.rc.vbv_bits = s.vbv_buffer_size * 16384.0;
    m.frame_number = 0;
    m.gop_position = 0;
    m.last_p = -1;
    m.global_vector = {};
    m.open = true;
    return VideoEncodeStatus::ok;
}

// The not_open and invalid_frame returns come before any state changes, so the next call continues
// the stream normally. When the sink fails, the frame has already been counted and serves as the
// next reference.
VideoEncodeStatus Mpeg2VideoEncoder::encode(const uint8_t* yuy2, size_t stride) {
    Impl& m = *impl_;
    if (!m.open) return VideoEncodeStatus::not_open;
    if (!yuy2 || stride < static_cast<size_t>(m.cfg.width) * 2) return VideoEncodeStatus::invalid_frame;
    const bool interlaced = m.cfg.field_order != FieldOrder::progressive;
    convert_yuy2_to_420(yuy2, stride, m.cfg.width, m.cfg.height, interlaced, m.source);

    const bool intra = m.gop_position == 0;
    m.header.clear();
    if (intra) {
        write_sequence_header(m.header, m.seq);
        GopParams g;
        // The time code counts at the rounded rate: at 29.97 fps, frame 1000 becomes 33 seconds
        // and picture 10.
        const int fr = static_cast<int>(std::lround(m.fps));
        const int64_t total_seconds = m.frame_number / fr;
        g.pictures = static_cast<int>(m.frame_number % fr);
        g.seconds = static_cast<int>(total_seconds % 60);
        g.minutes = static_cast<int>((total_seconds / 60) % 60);
        g.hours = static_cast<int>((total_seconds / 3600) % 24);
        g.closed_gop = true;
        write_gop_header(m.header, g);
        // Has to run before quantiser() below, which divides the budget that this refills.
        m.rc.start_gop();
    }
    PictureParams pp;
    // Restarts with each GOP; the limit of 300 pictures in open() keeps it within the 10-bit
    // header field.
    pp.temporal_reference = m.gop_position;
    pp.picture_coding_type = intra ? 1 : 2;
    pp.forward_f_code = intra ? 15 : 3;
    pp.intra_dc_precision = 1;
    pp.top_field_first = m.cfg.field_order == FieldOrder::top_field_first;
    // Interlaced frames choose frame or field DCT per macroblock.
    pp.frame_pred_frame_dct = !interlaced;
    pp.q_scale_type = true;
    pp.progressive_frame = !interlaced;
    write_picture_header(m.header, pp);

    QuantState quant;
    // A fixed quantiser bypasses the rate control's choice, though update() still runs. The lookup
    // uses the non-linear scale, matching q_scale_type in the picture header.
    quant.setup(scale_code_for(m.cfg.fixed_quantiser > 0 ? m.cfg.fixed_quantiser : m.rc.quantiser(intra)), true);

    const int ref = m.current ^ 1;
    PictureCoding pc;
    pc.source = &m.source;
    pc.reference = intra ? nullptr : &m.recon[ref];
    pc.recon = &m.recon[m.current];
    pc.mb_width = m.mb_width;
    pc.mb_height = m.mb_height;
    pc.predicted = !intra;
    pc.intra_dc_precision = pp.intra_dc_precision;
    pc.field_dct = !pp.frame_pred_frame_dct;
    // Must equal the forward_f_code written for P pictures, or decoders would unpack the vectors
    // wrongly.
    pc.f_code = 3;
    pc.quant = &quant;
    const int vec = m.last_p < 0 ? 0 : m.last_p ^ 1;
    pc.vectors = m.vectors[vec].data();
    pc.previous_vectors = m.last_p < 0 ? nullptr : m.vectors[m.last_p].data();
    pc.global_vector = m.global_vector;
    // Rows need no locking for their output, as each has its own slice buffer and statistics
    // entry. Everything after this call relies on all rows being finished.
    m.pool->run(m.mb_height, [&](int row) {
        m.slice_stats[row] = {};
        code_slice(pc, row, m.slices[row], m.slice_stats[row]);
    });
    if (!intra) {
        m.last_p = vec;
        m.global_vector = most_common_vector(m.vectors[vec]);
    }

    EncodedPicture pic;
    const double ticks = 90000.0 * m.cfg.frame_rate_den / m.cfg.frame_rate_num;
    // Computed from the frame number instead of summed, so rounding does not build up: at
    // 24000/1001 fps a frame lasts 3753.75 ticks, and frame 4 lands exactly on 15015.
    pic.pts = pic.dts = static_cast<int64_t>(std::llround(m.frame_number * ticks));
    pic.keyframe = intra;
    pic.type = intra ? 'I' : 'P';
    pic.quantiser_scale = quant.quantiser_scale;
    for (const auto& st : m.slice_stats) {
        pic.intra_macroblocks += st.intra;
        pic.skipped_macroblocks += st.skipped;
    }
    m.emit(m.slices, m.header, pic);
    // Needs the packet from emit(), so the headers are charged to the budget too.
    m.rc.update(intra, static_cast<double>(pic.data.size()) * 8, quant.quantiser_scale);

    // The picture just coded becomes the reference for the next one.
    m.current ^= 1;
    ++m.frame_number;
    if (++m.gop_position >= m.cfg.gop_length) m.gop_position = 0;
    return m.sink->on_picture(pic) ? VideoEncodeStatus::ok : VideoEncodeStatus::sink_failed;
}

void Mpeg2VideoEncoder::Impl::emit(const std::vector<BitBuffer>& parts, BitBuffer& head,
                                   EncodedPicture& pic) {
    // The slices are appended as whole bytes, so the header must first end on a byte boundary.
    head.align_zero();
    size_t total = head.bytes().size();
    for (const auto& p : parts) total += p.bytes().size();
    packet.clear();
    packet.reserve(total);
    packet.insert(packet.end(), head.bytes().begin(), head.bytes().end());
    for (const auto& p : parts) packet.insert(packet.end(), p.bytes().begin(), p.bytes().end());
    pic.data = packet;
}

// Closes the encoder before calling the sink, so a second call returns not_open even if the sink
// failed. The end code travels as a packet of its own, with type 'E' and the time of the last
// coded frame.
VideoEncodeStatus Mpeg2VideoEncoder::finish() {
    Impl& m = *impl_;
    if (!m.open) return VideoEncodeStatus::not_open;
    m.open = false;
    static constexpr uint8_t kEnd[4] = {0, 0, 1, kSequenceEnd};
    EncodedPicture pic;
    pic.data = kEnd;
    const double ticks = 90000.0 * m.cfg.frame_rate_den / m.cfg.frame_rate_num;
    pic.pts = pic.dts = static_cast<int64_t>(std::llround((m.frame_number - 1) * ticks));
    pic.type = 'E';
    return m.sink->on_picture(pic) ? VideoEncodeStatus::ok : VideoEncodeStatus::sink_failed;
}

} // namespace kmedia
