/*
 * Splits an MPEG-2 video stream at its start codes, rebuilds the pictures and hands them to a sink
 * in display order as packed 4:2:2. decode buffers input and passes complete units to handle_unit,
 * which updates the sequence state, opens a picture or stores slices. A unit that is neither
 * slice, extension nor user data closes the picture through finish_picture, which decodes the
 * stored slices in a worker pool. A reference picture is held back until the next one is complete,
 * so that B pictures come out first. flush must follow the last input to release what is still
 * held.
 */
#include "media/mpeg2v/decoder.h"

#include "media/core/bits.h"
#include "media/mpeg2v/headers.h"
#include "media/mpeg2v/picture.h"
#include "media/mpeg2v/slice_decoder.h"
#include "media/mpeg2v/tables.h"
#include "media/mpeg2v/worker_pool.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace kmedia {

using namespace mpeg2;

namespace {

constexpr size_t kMaxUnit = 8u << 20;  // no legal start code unit comes near this
constexpr double kFrameRates[16] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50,
                                    60000.0 / 1001, 60, 0, 0, 0, 0, 0, 0, 0};

// What holds from one sequence header to the next. Pictures are decoded only once both flags are
// set, and a new header clears have_extension until its own extension arrives.
struct SequenceState {
    bool have_header = false, have_extension = false;
    int width = 0, height = 0;
    int frame_rate_code = 0;
    bool progressive_sequence = true;
    int chroma_format = 1;
    std::array<uint8_t, 64> intra{}, non_intra{};
};

// Two references and the picture in work need three of these. Timestamp, size and damage travel
// with the picture because a reference is output later than it is decoded.
struct PictureSlot {
    Picture420 picture;
    PictureInfo info;
    int64_t pts = -1;
    int width = 0, height = 0;  // display size when it was decoded
    bool damaged = false;
};

void read_matrix(BitReader& r, std::array<uint8_t, 64>& m) {
    for (int i = 0; i < 64; ++i) m[kZigzag[i]] = static_cast<uint8_t>(r.get_bits(8));
}

// Rows [y_begin, y_end) of the 4:2:2 picture; `out` already sized.
void upsample_rows(const Picture420& p, int width, int y_begin, int y_end, bool progressive,
                   std::vector<uint8_t>& out) {
    const int ch = p.cb.height;
    for (int y = y_begin; y < y_end; ++y) {
        int c0, c1;
        if (progressive) {
            // Each luma row takes 3/4 of its nearest chroma row and 1/4 of the next nearest: row 4
            // uses chroma rows 2 and 1, row 5 uses rows 2 and 3.
            c0 = y >> 1;
            c1 = (y & 1) ? std::min(c0 + 1, ch - 1) : std::max(c0 - 1, 0);
        } else {
            const int f = y & 1, k = y >> 1, m = k >> 1;
            // Chroma rows of the two fields alternate, so neighbours in one field are two apart.
            // Row 5 is bottom field with k = 2 and m = 1, and blends chroma rows 3 and 1.
            c0 = 2 * m + f;
            c1 = (k & 1) ? 2 * (m + 1) + f : 2 * (m - 1) + f;
            // Using the same row twice gives (3c + c + 2) >> 2 = c, so chroma passes through
            // unchanged at the edge.
            if (c1 < 0 || c1 >= ch) c1 = c0;
        }
        const uint8_t* ly = p.y.row(y);
        const uint8_t *b0 = p.cb.row(c0), *b1 = p.cb.row(c1), *r0 = p.cr.row(c0), *r1 = p.cr.row(c1);
        uint8_t* d = out.data() + static_cast<size_t>(y) * width * 2;
        for (int x = 0; x < width / 2; ++x) {
            d[4 * x] = ly[2 * x];
            d[4 * x + 1] = static_cast<uint8_t>((3 * b0[x] + b1[x] + 2) >> 2);
            d[4 * x + 2] = ly[2 * x + 1];
            d[4 * x + 3] = static_cast<uint8_t>((3 * r0[x] + r1[x] + 2) >> 2);
        }
    }
}

} // namespace

struct Mpeg2VideoDecoder::Impl {
    SequenceState seq;
    std::array<PictureSlot, 3> slots;
    int older = -1, newer = -1;  // reference slots (older = forward ref of B)
    bool newer_output = true;    // the newer reference has been output already
    int current = -1;            // slot being decoded
    bool current_valid = false;  // its slices may be decoded
    bool awaiting_extension = false;
    std::vector<uint8_t> buffer;
    size_t scan = 0;             // buffer offset searched for start codes so far
    int64_t buffer_base = 0;     // absolute offset of buffer[0]
    std::deque<std::pair<int64_t, int64_t>> pts_marks;  // absolute offset, pts
    int64_t last_pts = -1;
    int64_t clock_rate = 90000;
    std::vector<uint8_t> yuy2;
    VideoDecodeStats stats;
    bool damaged = false, unsupported = false;
    // Slices of the current picture, decoded together when it is complete.
    struct PendingSlice {
        int code;
        // An offset rather than a pointer, since slice_bytes may reallocate as it grows.
        size_t offset, size;
    };
    std::vector<PendingSlice> slices;
    std::vector<uint8_t> slice_bytes;
    std::vector<std::vector<int>> rows;  // slice indices per macroblock row
    std::unique_ptr<WorkerPool> pool;

    void decode_slices();

    int mb_width() const { return (seq.width + 15) / 16; }
    int mb_height() const { return (seq.height + 15) / 16; }
    int64_t frame_ticks() const {
        const double r = kFrameRates[seq.frame_rate_code & 15];
        // At 90000 ticks and 30000/1001 Hz this is 3003. Codes without a rate fall back to
        // 30000/1001, avoiding a division by zero.
        return static_cast<int64_t>(clock_rate / (r > 0 ? r : 30000.0 / 1001) + 0.5);
    }

    bool output(int slot, DecodedFrameSink& sink);
    bool finish_picture(DecodedFrameSink& sink);
    bool handle_unit(const uint8_t* unit, size_t size, int64_t abs_offset, DecodedFrameSink& sink);
    void parse_sequence_header(BitReader& r);
    void parse_extension(BitReader& r);
    void begin_picture(BitReader& r, int64_t abs_offset);
};

bool Mpeg2VideoDecoder::Impl::output(int slot, DecodedFrameSink& sink) {
    PictureSlot& s = slots[slot];
    int64_t pts = s.pts;
    // Without a timestamp of its own a picture follows the previous output by one frame duration;
    // the very first one starts at 0.
    if (pts < 0) pts = last_pts < 0 ? 0 : last_pts + frame_ticks();
    last_pts = pts;
    // Sized before the jobs start, because they write into the vector concurrently and must not
    // see it move.
    yuy2.resize(static_cast<size_t>(s.width) * s.height * 2);
    constexpr int kBand = 64;  // rows per job
    const int bands = (s.height + kBand - 1) / kBand;
    pool->run(bands, [&](int band) {
        upsample_rows(s.picture, s.width, band * kBand, std::min(s.height, (band + 1) * kBand),
                      s.info.progressive_frame, yuy2);
    });
    DecodedFrame f;
    // The frame points into yuy2 and the slot's planes, which later pictures overwrite, so the
    // sink has to use or copy the data inside on_frame.
    f.yuy2 = yuy2.data();
    f.stride = static_cast<size_t>(s.width) * 2;
    f.width = s.width;
    f.height = s.height;
    f.pts = pts;
    f.type = " IPB"[s.info.coding_type & 3];
    f.damaged = s.damaged;
    f.progressive_frame = s.info.progressive_frame;
    f.top_field_first = s.info.top_field_first;
    f.y = s.picture.y.data.data();
    f.cb = s.picture.cb.data.data();
    f.cr = s.picture.cr.data.data();
    f.luma_stride = s.picture.y.stride;
    f.chroma_stride = s.picture.cb.stride;
    return sink.on_frame(f);
}

void Mpeg2VideoDecoder::Impl::decode_slices() {
    PictureSlot& s = slots[current];
    // Sizes come from the buffers themselves; a reference of another size (a
    // size change without a new sequence) cannot be predicted from.
    const Plane& y = s.picture.y;
    // P pictures predict from newer, B pictures from both references; -1 marks one this type does
    // not use.
    for (int ref : {s.info.coding_type >= 2 ? newer : -1, s.info.coding_type == 3 ? older : -1})
        if (ref >= 0 && (slots[ref].picture.y.width != y.width || slots[ref].picture.y.height != y.height)) {
            damaged = true;
            s.damaged = true;
            ++stats.damaged_slices;
            return;
        }
    SliceContext ctx;
    ctx.mb_width = y.width / 16;
    ctx.mb_height = y.height / 16;
    ctx.picture = &s.info;
    ctx.intra_matrix = seq.intra.data();
    ctx.non_intra_matrix = seq.non_intra.data();
    ctx.current = &slots[current].picture;
    if (s.info.coding_type == 2) ctx.forward = &slots[newer].picture;
    if (s.info.coding_type == 3) {
        ctx.forward = &slots[older].picture;
        ctx.backward = &slots[newer].picture;
    }
    // Slices are grouped by row so that each row is one job and slices of the same row run in
    // stream order.
    rows.assign(ctx.mb_height, {});
    for (size_t i = 0; i < slices.size(); ++i) {
        const int row = slices[i].code - 1;
        if (row < ctx.mb_height) rows[row].push_back(static_cast<int>(i));
        else ++stats.damaged_slices, s.damaged = true;
    }
    // A row no slice covers keeps whatever the buffer held before.
    for (const auto& r : rows)
        if (r.empty()) s.damaged = true;
    // One result per slice lets the jobs report without locking; the shared stats and flags are
    // updated afterwards on the calling thread.
    std::vector<SliceResult> results(slices.size(), SliceResult::ok);
    pool->run(ctx.mb_height, [&](int row) {
        for (int i : rows[row])
            results[i] = decode_slice(ctx, slices[i].code, slice_bytes.data() + slices[i].offset, slices[i].size);
    });
    for (auto r : results) {
        if (r == SliceResult::ok) continue;
        ++stats.damaged_slices;
        s.damaged = true;
        (r == SliceResult::damaged ? damaged : unsupported) = true;
    }
    slices.clear();
    slice_bytes.clear();
}

// Called when a picture's last slice has been seen.
bool Mpeg2VideoDecoder::Impl::finish_picture(DecodedFrameSink& sink) {
    if (current < 0) return true;
    if (current_valid) decode_slices();
    slices.clear();
    slice_bytes.clear();
    const int slot = current;
    const bool valid = current_valid;
    current = -1;
    current_valid = false;
    // A picture whose coding extension was absent, cut short or unsupported is dropped here and
    // leaves the references untouched.
    if (!valid) return true;
    ++stats.pictures;
    // B pictures do not become references here, so they go out at once and their slot is free
    // again.
    if (slots[slot].info.coding_type == 3) return output(slot, sink);
    // A new reference: the previous one is now due for display.
    bool ok = true;
    // For decode order I0 P3 B1 B2, finishing P3 outputs I0, B1 and B2 follow directly, and P3
    // waits for the next reference, a sequence end or flush.
    if (newer >= 0 && !newer_output) ok = output(newer, sink);
    older = newer;
    newer = slot;
    newer_output = false;
    return ok;
}

void Mpeg2VideoDecoder::Impl::parse_sequence_header(BitReader& r) {
    const int w = static_cast<int>(r.get_bits(12)), h = static_cast<int>(r.get_bits(12));
    r.get_bits(4);  // aspect_ratio_information
    const int rate = static_cast<int>(r.get_bits(4));
    r.get_bits(18);  // bit_rate_value
    r.get_bits(1);   // marker
    r.get_bits(10);  // vbv_buffer_size_value
    r.get_bits(1);   // constrained_parameters_flag
    // Read into locals first, so a truncated header leaves the sequence state as it was.
    std::array<uint8_t, 64> intra, non_intra;
    for (int i = 0; i < 64; ++i) intra[i] = kDefaultIntraMatrix[i];
    non_intra.fill(16);
    if (r.get_bits(1)) read_matrix(r, intra);
    if (r.get_bits(1)) read_matrix(r, non_intra);
    if (r.overrun() || w == 0 || h == 0) {
        damaged = true;
        return;
    }
    // Repeated headers with an unchanged size must keep the references, or the P and B pictures
    // that follow would be dropped.
    if (w != seq.width || h != seq.height) {
        // New picture size: references are of no further use.
        older = newer = -1;
        newer_output = true;
    }
    seq.width = w;
    seq.height = h;
    seq.frame_rate_code = rate;
    seq.intra = intra;
    seq.non_intra = non_intra;
    seq.have_header = true;
    // Pictures are skipped until a sequence extension follows, which is what tells MPEG-2 from
    // MPEG-1.
    seq.have_extension = false;
}

void Mpeg2VideoDecoder::Impl::parse_extension(BitReader& r) {
    const int id = static_cast<int>(r.get_bits(4));
    if (id == kSequenceExtension && seq.have_header) {
        r.get_bits(8);  // profile_and_level_indication
        seq.progressive_sequence = r.get_bits(1);
        seq.chroma_format = static_cast<int>(r.get_bits(2));
        const int hx = static_cast<int>(r.get_bits(2)), vx = static_cast<int>(r.get_bits(2));
        // The header supplied the low 12 bits and these two are the top ones, so hx = 1 adds 4096.
        // Repeating the OR with the same extension changes nothing.
        seq.width |= hx << 12;
        seq.height |= vx << 12;
        seq.have_extension = !r.overrun();
    } else if (id == kQuantMatrixExtension && seq.have_header) {
        // New matrices stay in force until another extension or sequence header replaces them.
        if (r.get_bits(1)) read_matrix(r, seq.intra);
        if (r.get_bits(1)) read_matrix(r, seq.non_intra);
    } else if (id == kPictureCodingExtension && current >= 0 && awaiting_extension) {
        // Only the first coding extension after a picture header counts, and slices are ignored
        // until it has been accepted.
        awaiting_extension = false;
        PictureInfo& p = slots[current].info;
        p.f_code[0][0] = static_cast<int>(r.get_bits(4));
        p.f_code[0][1] = static_cast<int>(r.get_bits(4));
        p.f_code[1][0] = static_cast<int>(r.get_bits(4));
        p.f_code[1][1] = static_cast<int>(r.get_bits(4));
        p.intra_dc_precision = static_cast<int>(r.get_bits(2));
        p.picture_structure = static_cast<int>(r.get_bits(2));
        p.top_field_first = r.get_bits(1);
        p.frame_pred_frame_dct = r.get_bits(1);
        p.concealment_motion_vectors = r.get_bits(1);
        p.q_scale_type = r.get_bits(1);
        p.intra_vlc_format = r.get_bits(1);
        p.alternate_scan = r.get_bits(1);
        p.repeat_first_field = r.get_bits(1);
        r.get_bits(1);  // chroma_420_type
        p.progressive_frame = r.get_bits(1);
        if (r.overrun()) {
            current_valid = false;
            damaged = true;
        } else if (p.picture_structure != 3 || p.intra_dc_precision == 3) {
            // Field pictures and 11-bit DC are outside what we decode.
            current_valid = false;
            unsupported = true;
            ++stats.skipped_pictures;
        } else {
            current_valid = true;
        }
    }
}

void Mpeg2VideoDecoder::Impl::begin_picture(BitReader& r, int64_t abs_offset) {
    current = -1;
    current_valid = false;
    awaiting_extension = false;
    int64_t pts = -1;
    // Takes the latest timestamp whose data began at or before this picture. Marks are used up
    // even if the picture is dropped below, so they cannot pass to the next one.
    while (!pts_marks.empty() && pts_marks.front().first <= abs_offset) {
        pts = pts_marks.front().second;
        pts_marks.pop_front();
    }
    if (!seq.have_header || !seq.have_extension) return;  // MPEG-1 or no sequence yet
    if (seq.chroma_format != 1 || seq.width > 1920 || seq.height > 1088) {
        unsupported = true;
        ++stats.skipped_pictures;
        return;
    }
    const int tr = static_cast<int>(r.get_bits(10));
    const int type = static_cast<int>(r.get_bits(3));
    if (type < 1 || type > 3 || r.overrun()) {
        damaged = true;
        return;
    }
    // Missing references (stream starting at an open GOP or after a seek):
    // such pictures cannot be rebuilt and are dropped.
    if ((type == 2 && newer < 0) || (type == 3 && (older < 0 || newer < 0))) {
        ++stats.skipped_pictures;
        return;
    }
    // At most two slots hold references, so the search ends at slot 2 at the latest.
    int slot = 0;
    while (slot == older || slot == newer) ++slot;
    PictureSlot& s = slots[slot];
    const int cw = mb_width() * 16, chh = mb_height() * 16;
    if (s.picture.y.width != cw || s.picture.y.height != chh) s.picture.allocate(cw, chh);
    s.info = {};
    s.width = seq.width;
    s.height = seq.height;
    s.info.temporal_reference = tr;
    s.info.coding_type = type;
    s.pts = pts;
    s.damaged = false;
    current = slot;
    awaiting_extension = true;
}

bool Mpeg2VideoDecoder::Impl::handle_unit(const uint8_t* unit, size_t size, int64_t abs_offset,
                                          DecodedFrameSink& sink) {
    // The unit starts with 00 00 01 and its code byte, so size must be at least 4.
    const uint8_t code = unit[3];
    const uint8_t* body = unit + 4;
    const size_t body_size = size - 4;
    if (code >= kSliceStartFirst && code <= kSliceStartLast) {
        if (current < 0 || !current_valid) return true;
        slices.push_back({code, slice_bytes.size(), body_size});
        // Copied, because decode trims the buffer between calls while the picture may still be
        // incomplete.
        slice_bytes.insert(slice_bytes.end(), body, body + body_size);
        return true;
    }
    // Any other start code ends the picture being decoded.
    if (code != kExtensionStart && code != kUserDataStart) {
        // Must come before the parsing below: decode_slices still needs the old sequence's
        // matrices and the slot in current.
        if (!finish_picture(sink)) return false;
    }
    BitReader r(std::span<const uint8_t>(body, body_size));
    switch (code) {
    case kSequenceHeader: parse_sequence_header(r); break;
    case kExtensionStart: parse_extension(r); break;
    case kPictureStart: begin_picture(r, abs_offset); break;
    case kSequenceEnd:
        if (newer >= 0 && !newer_output) {
            // newer stays in place as a reference, so without the flag the next reference would
            // output it a second time.
            newer_output = true;
            return output(newer, sink);
        }
        break;
    default: break;  // GOP, user data, anything else
    }
    return true;
}

Mpeg2VideoDecoder::Mpeg2VideoDecoder(int threads) : impl_(std::make_unique<Impl>()) {
    // hardware_concurrency may return 0, which the clamp turns into one thread. The automatic
    // choice stops at 8, an explicit one at 16.
    if (threads <= 0) threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    impl_->pool = std::make_unique<WorkerPool>(std::min(threads, 16));
}
Mpeg2VideoDecoder::~Mpeg2VideoDecoder() = default;

const VideoDecodeStats& Mpeg2VideoDecoder::stats() const { return impl_->stats; }
int Mpeg2VideoDecoder::width() const { return impl_->seq.width; }
int Mpeg2VideoDecoder::height() const { return impl_->seq.height; }
double Mpeg2VideoDecoder::frame_rate() const { return kFrameRates[impl_->seq.frame_rate_code & 15]; }

void Mpeg2VideoDecoder::set_clock_rate(int64_t ticks_per_second) {
    if (ticks_per_second > 0) impl_->clock_rate = ticks_per_second;
}

void Mpeg2VideoDecoder::reset() {
    Impl& m = *impl_;
    m.buffer.clear();
    m.scan = 0;
    m.pts_marks.clear();
    m.older = m.newer = m.current = -1;
    m.newer_output = true;
    m.current_valid = false;
    m.last_pts = -1;
    m.slices.clear();
    m.slice_bytes.clear();
}

namespace {

// Offset of the next 00 00 01 at or after `from`, or size when none.
size_t find_start_code(const std::vector<uint8_t>& b, size_t from) {
    for (size_t i = from; i + 3 <= b.size(); ++i) {
        // A byte above 1 fits no place in 00 00 01, so no code starts at i, i + 1 or i + 2;
        // together with ++i the scan moves three bytes.
        if (b[i + 2] > 1) {
            i += 2;
            continue;
        }
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
    }
    return b.size();
}

} // namespace

VideoDecodeStatus Mpeg2VideoDecoder::decode(std::span<const uint8_t> data, int64_t pts,
                                            DecodedFrameSink& sink) {
    Impl& m = *impl_;
    m.damaged = m.unsupported = false;
    // Must precede the insert, as the buffer's old size is where this data begins. A negative pts
    // means none.
    if (pts >= 0) m.pts_marks.emplace_back(m.buffer_base + static_cast<int64_t>(m.buffer.size()), pts);
    if (m.pts_marks.size() > 1024) m.pts_marks.pop_front();
    m.buffer.insert(m.buffer.end(), data.begin(), data.end());

    // Units run from one start code to the next; the last stays buffered.
    size_t start = find_start_code(m.buffer, 0);
    if (start == m.buffer.size() && m.buffer.size() > 3) {
        // Garbage without any start code: keep only a possible partial prefix.
        const size_t keep = 3;
        m.buffer_base += static_cast<int64_t>(m.buffer.size() - keep);
        m.buffer.erase(m.buffer.begin(), m.buffer.end() - keep);
        return VideoDecodeStatus::ok;
    }
    // Starting four bytes on skips the current start code and guarantees handle_unit its four
    // bytes, while m.scan avoids searching old data again.
    size_t search = std::max(start + 4, m.scan);
    for (;;) {
        const size_t next = find_start_code(m.buffer, search);
        if (next >= m.buffer.size()) {
            // Steps back three bytes so that a start code split between two calls is still found.
            m.scan = next > 3 ? next - 3 : 0;
            break;
        }
        if (!m.handle_unit(m.buffer.data() + start, next - start, m.buffer_base + static_cast<int64_t>(start), sink))
            return VideoDecodeStatus::sink_failed;
        start = next;
        search = next + 4;
    }
    if (start > 0) {
        m.buffer_base += static_cast<int64_t>(start);
        m.buffer.erase(m.buffer.begin(), m.buffer.begin() + static_cast<ptrdiff_t>(start));
        // Keeps scan relative to the shortened buffer: with 1000 bytes, start 600 and scan 997 it
        // becomes 397.
        m.scan = m.scan > start ? m.scan - start : 0;
    }
    if (m.buffer.size() > kMaxUnit) {
        // A unit this long is damage; drop it rather than grow without bound.
        m.damaged = true;
        m.buffer_base += static_cast<int64_t>(m.buffer.size());
        m.buffer.clear();
        m.scan = 0;
    }
    return m.unsupported ? VideoDecodeStatus::unsupported
           : m.damaged   ? VideoDecodeStatus::damaged
                         : VideoDecodeStatus::ok;
}

VideoDecodeStatus Mpeg2VideoDecoder::flush(DecodedFrameSink& sink) {
    Impl& m = *impl_;
    m.damaged = m.unsupported = false;
    // The last unit has no following start code to end it, so it is handled here.
    if (m.buffer.size() >= 4 && m.buffer[0] == 0 && m.buffer[1] == 0 && m.buffer[2] == 1) {
        if (!m.handle_unit(m.buffer.data(), m.buffer.size(), m.buffer_base, sink))
            return VideoDecodeStatus::sink_failed;
    }
    m.buffer_base += static_cast<int64_t>(m.buffer.size());
    m.buffer.clear();
    m.scan = 0;
    // The open picture comes first: a B picture is displayed before newer, and a reference becomes
    // newer itself and goes out last.
    if (!m.finish_picture(sink)) return VideoDecodeStatus::sink_failed;
    if (m.newer >= 0 && !m.newer_output) {
        m.newer_output = true;
        if (!m.output(m.newer, sink)) return VideoDecodeStatus::sink_failed;
    }
    return m.unsupported ? VideoDecodeStatus::unsupported
           : m.damaged   ? VideoDecodeStatus::damaged
                         : VideoDecodeStatus::ok;
}

} // namespace kmedia
