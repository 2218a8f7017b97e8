#include "media/h264/h264_encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <thread>

#include "media/h264/deblock.h"
#include "media/h264/encoder_core.h"
#include "media/h264/nal.h"
#include "media/h264/slice_encoder.h"
#include "media/h264/thread_barrier.h"
#include "media/h264/yuy2.h"

namespace kmedia {
namespace h264 {
namespace {

// max_mbps counts macroblocks per second, not megabits; max_fs counts macroblocks per frame.
struct LevelLimit {
    int level_idc;
    int64_t max_mbps, max_fs, max_kbps;
};
// Table A-1 (Main profile bit rates).
constexpr LevelLimit kLevels[] = {
    {30, 40500, 1620, 10000},   {31, 108000, 3600, 14000},  {32, 216000, 5120, 20000},
    {40, 245760, 8192, 20000},  {41, 245760, 8192, 50000},  {42, 522240, 8704, 50000},
    {50, 589824, 22080, 135000}, {51, 983040, 36864, 240000}, {52, 2073600, 36864, 240000},
};

// The table rises, so the first match is the lowest level that fits. 1920x1080 at 25 frames/s has
// 8160 macroblocks and 204000 per second, which first fits level 40. Anything beyond the table
// gets 52.
int pick_level(int mbs, double fps, int64_t bitrate) {
    const double mbps = mbs * fps;
    for (const auto& l : kLevels)
        if (mbs <= l.max_fs && mbps <= static_cast<double>(l.max_mbps) && bitrate <= l.max_kbps * 1000 * 5 / 4)
            return l.level_idc;
    return 52;
}

int64_t default_bitrate(int width, int height, double fps) {
    // about 4 Mbit/s for standard definition and 12 Mbit/s for 1080 lines at 25-30 frames/s
    const double pixels = static_cast<double>(width) * height;
    // The exponent below 1 makes bits grow more slowly than pixels: 1920x1080 has five times the
    // pixels of 720x576 but gets about three times the bits.
    const double base = 4.0e6 * std::pow(pixels / (720.0 * 576.0), 0.68);
    const double rate_scale = std::clamp(std::sqrt(fps / 30.0), 0.7, 1.5);
    return static_cast<int64_t>(base * rate_scale);
}

// Colour description by picture size: HD is BT.709, 576 lines BT.470BG/601, else SMPTE 170M.
void set_colour(Vui& v, int height) {
    v.colour = true;
    if (height >= 720) {
        v.primaries = 1;
        v.transfer = 1;
        v.matrix = 1;
    } else if (height == 576 || height == 288) {
        v.primaries = 5;
        v.transfer = 6;
        v.matrix = 5;
    } else {
        v.primaries = 6;
        v.transfer = 6;
        v.matrix = 6;
    }
}

// Expects an interlaced order, since any value but top_field_first is sent as bottom first. The
// one-byte payload relies on pic_struct_present, which open sets for the same field orders.
std::vector<uint8_t> pic_timing_sei(FieldOrder order) {
    // payloadType 1, size 1: pic_struct (3 top first, 4 bottom first), two
    // clock_timestamp_flag = 0, then the payload's alignment bits
    const uint8_t pic_struct = order == FieldOrder::top_field_first ? 3 : 4;
    const uint8_t payload = static_cast<uint8_t>(pic_struct << 4 | 0x02);
    const uint8_t rbsp[] = {0x01, 0x01, payload, 0x80};
    return make_nal(0, NalType::sei, rbsp);
}

} // namespace

// Rejects bad settings before any state changes. Zero for bitrate, idr_interval or threads asks
// for a default, and qp 0 leaves the choice to rate control.
H264Error EncoderCore::open(const H264EncoderConfig& c, H264AccessUnitSink* sink) {
    if (!sink) return H264Error::invalid_config;
    if (c.width < 16 || c.height < 16 || c.width > 4096 || c.height > 2304 || (c.width & 1) || (c.height & 1))
        return H264Error::invalid_config;
    if (c.fps_num <= 0 || c.fps_den <= 0 || c.fps_num / c.fps_den > 240) return H264Error::invalid_config;
    if (c.qp < 0 || c.qp > 51 || c.bitrate < 0 || c.idr_interval < 0 || c.threads < 0) return H264Error::invalid_config;
    // Each field needs an even number of lines for its own chroma, so the frame height must divide
    // by four.
    if (c.field_order != FieldOrder::progressive && (c.height & 3)) return H264Error::invalid_config;
    config = c;
    const double fps = static_cast<double>(c.fps_num) / c.fps_den;
    if (!config.bitrate) config.bitrate = static_cast<int>(default_bitrate(c.width, c.height, fps));
    // Two seconds of frames, 50 at 25 frames/s. The lower bound matters at very low rates, where
    // rounding gives 0 and encode would divide by it.
    if (!config.idr_interval) config.idr_interval = std::max(1, static_cast<int>(std::lround(2.0 * fps)));
    if (!config.threads) config.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    config.threads = std::min(config.threads, 16);
    sink_ = sink;
    // The calling thread works too, so the pool gets one thread fewer. The next line lowers the
    // count again if fewer could be started.
    if (config.threads > 1 && pool_threads_ == 0) pool_threads_ = pool_.start(config.threads - 1);
    config.threads = std::min(config.threads, pool_threads_ + 1);

    // Rounds up to whole macroblocks: 1080 lines need 68 rows, or 1088 lines, and crop_bottom
    // takes off the extra 8.
    const int mbw = (c.width + 15) / 16, mbh = (c.height + 15) / 16;
    // more bands than threads keeps every thread busy when content is uneven
    slices_ = config.threads > 1 ? std::clamp(config.threads * 2, 1, mbh) : 1;
    sps_ = Sps{};
    sps_.profile_idc = 77;
    sps_.constraint_flags = 0x40;  // constraint_set1: also decodable as Main
    sps_.level_idc = pick_level(mbw * mbh, fps, config.bitrate);
    sps_.log2_max_frame_num = 8;
    // With type 2, output order is decoding order, which is why encode can use pts as dts.
    sps_.poc_type = 2;
    sps_.num_ref_frames = 1;
    sps_.mb_width = mbw;
    sps_.mb_height = mbh;
    sps_.crop_right = mbw * 16 - c.width;
    sps_.crop_bottom = mbh * 16 - c.height;
    sps_.vui_present = true;
    sps_.vui.timing = true;
    sps_.vui.num_units_in_tick = static_cast<uint32_t>(c.fps_den);
    // A tick is one field, hence the factor of two: 25 frames/s gives 50 with num_units_in_tick 1.
    sps_.vui.time_scale = static_cast<uint32_t>(2 * c.fps_num);
    sps_.vui.fixed_frame_rate = true;
    set_colour(sps_.vui, c.height);
    sps_.vui.pic_struct_present = c.field_order != FieldOrder::progressive;
    pps_ = Pps{};
    pps_.pic_init_qp = 26;
    pps_.deblocking_control = true;
    sps_nal = make_nal(3, NalType::sps, write_sps(sps_));
    pps_nal = make_nal(3, NalType::pps, write_pps(pps_, sps_));

    source_.allocate(mbw * 16, mbh * 16);
    for (auto& p : pictures) p.allocate(mbw * 16, mbh * 16);
    grid_.reset(mbw, mbh);
    rc_.init(config.bitrate, fps, config.idr_interval, c.width, c.height);
    // Makes the next picture an IDR, so nothing predicts from the newly allocated pictures.
    frame_index_ = 0;
    have_output = false;
    return H264Error::none;
}

H264Error EncoderCore::encode(const uint8_t* yuy2, int stride, int64_t pts) {
    if (!sink_) return H264Error::not_open;
    if (!yuy2 || stride < 2 * config.width) return H264Error::invalid_frame;
    const bool interlaced = config.field_order != FieldOrder::progressive;
    const bool idr = frame_index_ % config.idr_interval == 0;
    // Every picture is sent as a reference, so the number rises by one each time and wraps from
    // 255 to 0.
    frame_num_ = idr ? 0 : (frame_num_ + 1) % (1 << sps_.log2_max_frame_num);
    const int qp = config.qp ? config.qp : rc_.pick_qp(idr);
    // Writes to the picture that is not the reference. The first frame can take 0 because an IDR
    // has no reference.
    const int rec_index = have_output ? 1 - current : 0;
    Picture& rec = pictures[rec_index];
    const Picture* ref = idr ? nullptr : &pictures[current];
    rec.id = next_picture_id_;
    next_picture_id_ = next_picture_id_ % 30000 + 1;
    rec.frame_num = frame_num_;

    const int mbh = sps_.mb_height, mbw = sps_.mb_width;
    std::vector<SliceJob> jobs(static_cast<size_t>(slices_));
    for (int s = 0; s < slices_; ++s) {
        SliceJob& j = jobs[static_cast<size_t>(s)];
        // Bands differ by at most one row: 68 rows in 8 slices start at 0, 8, 17, 25, 34 and so
        // on.
        j.row_begin = mbh * s / slices_;
        j.row_end = mbh * (s + 1) / slices_;
        for (int y = j.row_begin; y < j.row_end; ++y)
            for (int x = 0; x < mbw; ++x) {
                // Cleared before the threads start, so no macroblock keeps values from the last
                // frame.
                grid_.at(x, y) = MbInfo{};
                grid_.at(x, y).slice = s;
            }
        j.src = &source_;
        j.rec = &rec;
        j.ref = ref;
        j.grid = &grid_;
        j.sps = &sps_;
        j.pps = &pps_;
        j.qp = qp;
        j.slice_index = s;
        SliceHeader& h = j.header;
        h.first_mb = j.row_begin * mbw;
        h.type = idr ? SliceType::i : SliceType::p;
        h.raw_type = (idr ? 2 : 0) + 5;  // all slices of the picture share the type
        h.pps_id = 0;
        h.frame_num = frame_num_;
        h.idr = idr;
        h.nal_ref_idc = 3;
        h.idr_pic_id = idr_id_;
        h.num_ref_idx_active = 1;
        h.qp_delta = qp - pps_.pic_init_qp;
        // Slices are filtered apart so that each thread can filter its own rows.
        h.disable_deblocking = slices_ > 1 ? 2 : 0;
    }
    std::vector<BitWriter> writers(static_cast<size_t>(slices_));
    // Threads take bands of rows in turn and convert, code and filter them,
    // then each builds a share of the half-sample planes once all are filtered.
    const int workers = std::min(pool_threads_ + 1, slices_);
    // Each worker has to reach both waits or the others hang, so the count matches the threads
    // that run and work must not return early.
    ThreadBarrier sync(workers);
    // Grown before the threads start, because resizing while they run would move buffers in use.
    if (scratch_.size() < static_cast<size_t>(workers)) scratch_.resize(static_cast<size_t>(workers));
    std::atomic<int> next_band{0};
    const int pad = rec.y.pad, full = rec.height() + 2 * pad;
    auto work = [&](int t) {
        // The atomic counter hands out each band once, and a thread held up by a hard band simply
        // takes fewer.
        for (int s = next_band++; s < slices_; s = next_band++) {
            SliceJob& j = jobs[static_cast<size_t>(s)];
            yuy2_to_picture_rows(yuy2, stride, config.width, config.height, interlaced, source_, j.row_begin, j.row_end);
            encode_slice(j, writers[static_cast<size_t>(s)]);
            // Waits until the whole slice is coded, since intra prediction needs unfiltered
            // neighbours. Other bands may still be in work, as filtering does not cross slice
            // borders here.
            deblock_rows(rec, grid_, j.row_begin, j.row_end);
        }
        // The borders are copied from filtered samples, so all bands must be done first. The
        // second wait holds back the half-sample rows, which read those borders.
        sync.arrive_and_wait();
        if (t == 0) rec.extend_all_edges();
        sync.arrive_and_wait();
        rec.build_subpel_rows(-pad + full * t / workers, -pad + full * (t + 1) / workers, scratch_[static_cast<size_t>(t)]);
    };
    if (workers == 1) work(0);
    else pool_.run(workers, work);

    unit_.clear();
    auto append = [&](const std::vector<uint8_t>& nal) {
        if (config.framing == NalFraming::annexb) append_annexb(unit_, nal);
        else append_length_prefixed(unit_, nal);
    };
    if (idr) {
        // Repeated with each IDR so that decoding can begin at any of them.
        append(sps_nal);
        append(pps_nal);
    }
    if (interlaced) append(pic_timing_sei(config.field_order));
    // Follows slice order, whatever order the threads finished in.
    for (auto& w : writers) append(make_nal(3, idr ? NalType::idr : NalType::slice, w.take()));

    if (!config.qp) rc_.update(idr, qp, static_cast<int64_t>(unit_.size()) * 8);
    last_qp = qp;
    current = rec_index;
    have_output = true;
    // Neighbouring IDR pictures must carry different ids, and the field ends at 65535.
    if (idr) idr_id_ = (idr_id_ + 1) % 65536;
    ++frame_index_;
    H264AccessUnit au;
    au.data = unit_;
    au.pts = pts;
    au.dts = pts;
    au.idr = idr;
    // The state has already moved on, so a refusal does not undo the frame and the next one still
    // predicts from it.
    return sink_->on_access_unit(au) ? H264Error::none : H264Error::sink_failed;
}

} // namespace h264

H264Encoder::H264Encoder() = default;
H264Encoder::~H264Encoder() = default;

// The new core replaces the old one only after it has opened, so a failed call leaves an earlier
// encoder in use.
H264Error H264Encoder::open(const H264EncoderConfig& config, H264AccessUnitSink* sink) {
    try {
        auto core = std::make_unique<h264::EncoderCore>();
        const H264Error e = core->open(config, sink);
        if (e != H264Error::none) return e;
        core_ = std::move(core);
        return H264Error::none;
    } catch (const std::bad_alloc&) {
        return H264Error::out_of_memory;
    }
}

H264Error H264Encoder::encode(const uint8_t* yuy2, int stride, int64_t pts) {
    if (!core_) return H264Error::not_open;
    try {
        return core_->encode(yuy2, stride, pts);
    } catch (const std::bad_alloc&) {
        return H264Error::out_of_memory;
    }
}

// The reference belongs to the current core and ends when a later open succeeds. Before the first
// open it names a static empty vector.
const std::vector<uint8_t>& H264Encoder::sps() const {
    static const std::vector<uint8_t> none;
    return core_ ? core_->sps_nal : none;
}

const std::vector<uint8_t>& H264Encoder::pps() const {
    static const std::vector<uint8_t> none;
    return core_ ? core_->pps_nal : none;
}

const H264EncoderConfig& H264Encoder::config() const {
    static const H264EncoderConfig none;
    return core_ ? core_->config : none;
}

int H264Encoder::last_qp() const { return core_ ? core_->last_qp : 0; }

// Gives the last coded picture at the configured size, or an empty vector before the first frame.
std::vector<uint8_t> H264Encoder::reconstruction_yuy2() const {
    if (!core_ || !core_->have_output) return {};
    const auto& c = core_->config;
    std::vector<uint8_t> out(static_cast<size_t>(c.width) * c.height * 2);
    h264::picture_to_yuy2(core_->pictures[core_->current], c.width, c.height, 0, 0,
                          c.field_order != FieldOrder::progressive, out.data(), c.width * 2);
    return out;
}

std::vector<uint8_t> H264Encoder::reconstruction_i420() const {
    if (!core_ || !core_->have_output) return {};
    const auto& c = core_->config;
    const h264::Picture& p = core_->pictures[core_->current];
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(c.width) * c.height * 3 / 2);
    // Copies only the configured width and height, leaving out the macroblock padding. U and V
    // follow Y without gaps between rows.
    for (int y = 0; y < c.height; ++y) out.insert(out.end(), p.y.row(y), p.y.row(y) + c.width);
    for (const h264::Plane* pl : {&p.u, &p.v})
        for (int y = 0; y < c.height / 2; ++y) out.insert(out.end(), pl->row(y), pl->row(y) + c.width / 2);
    return out;
}

} // namespace kmedia
