/*
 * Turns H.264 NAL units into cropped YUY2 frames for a sink. The H264Decoder methods split their
 * input and feed DecoderCore::nal, which stores parameter sets or decodes slices into the current
 * picture. That picture stays open until a unit that cannot belong to it arrives or end_of_unit is
 * called; finish_picture then completes the filtering, updates the reference marks and outputs the
 * frame. cur_ is null between pictures. The row deblocker works on the same picture and grid, so
 * it has to be settled or finished before other code takes them over.
 */
#include "media/h264/h264_decoder.h"

#include <algorithm>
#include <new>
#include <thread>

#include "media/h264/deblock.h"
#include "media/h264/fast_bits.h"
#include "media/h264/decoder_core.h"
#include "media/h264/nal.h"
#include "media/h264/slice_decoder.h"
#include "media/h264/yuy2.h"

namespace kmedia {
namespace h264 {

namespace {
// The decoded picture buffer never needs more than the largest allowed
// reference count plus the picture being decoded.
constexpr size_t kMaxPictures = 18;
}

DecoderCore::DecoderCore() = default;

// Stores the text and hands the code back, so callers can record and return an error in one
// statement. The text stays until the next failure, or until a decode or configure call clears it.
H264Error DecoderCore::fail(H264Error e, std::string why) {
    message = std::move(why);
    return e;
}

// Zero until a picture has been started: a stored SPS does not count before a slice makes it
// active.
int DecoderCore::width() const {
    return have_active_ ? active_sps_.mb_width * 16 - active_sps_.crop_left - active_sps_.crop_right : 0;
}
int DecoderCore::height() const {
    return have_active_ ? active_sps_.mb_height * 16 - active_sps_.crop_top - active_sps_.crop_bottom : 0;
}

H264Error DecoderCore::nal(std::span<const uint8_t> nal, int64_t pts) {
    if (nal.empty()) return H264Error::none;
    if (nal[0] & 0x80) return fail(H264Error::corrupt, "forbidden bit set in a NAL unit header");
    // The header byte holds the forbidden bit, two bits of ref_idc and five of type: 0x67 gives
    // ref_idc 3 and type 7.
    const int type = nal[0] & 0x1f;
    const int ref_idc = nal[0] >> 5 & 3;
    switch (type) {
    case 1:
    case 5:
        return slice(nal, type, ref_idc, pts);
    case 2: case 3: case 4:
        return fail(H264Error::unsupported, "data partitioning is not supported");
    case 7: {
        // The open picture is closed before the stored set is replaced, so its slices are not
        // decoded under two different sets.
        if (H264Error e = finish_picture(); e != H264Error::none) return e;
        auto s = std::make_unique<Sps>();
        // The parser reports only text, and the words "not supported" in it choose the error code.
        // Rewording such a message changes what callers receive; the PPS and slice cases work the
        // same way.
        if (std::string why = parse_sps(extract_rbsp(nal), *s); !why.empty())
            return fail(why.find("not supported") != std::string::npos ? H264Error::unsupported : H264Error::corrupt, why);
        const int id = s->id;
        // sps_ owns the set, while sps_view_ holds the plain pointer that the parsers take. Both
        // have to change together, or the view would point at a freed set.
        sps_[id] = std::move(s);
        sps_view_[id] = sps_[id].get();
        return H264Error::none;
    }
    case 8: {
        if (H264Error e = finish_picture(); e != H264Error::none) return e;
        auto p = std::make_unique<Pps>();
        if (std::string why = parse_pps(extract_rbsp(nal), sps_view_, *p); !why.empty())
            return fail(why.find("not supported") != std::string::npos ? H264Error::unsupported : H264Error::corrupt, why);
        const int id = p->id;
        pps_[id] = std::move(p);
        pps_view_[id] = pps_[id].get();
        return H264Error::none;
    }
    case 6: {
        // SEI starts a new access unit; only the picture structure matters here
        const H264Error e = finish_picture();
        // Read even if closing the last picture failed, because its pic_struct is held for the
        // picture that follows.
        sei(nal);
        return e;
    }
    case 9: case 10: case 11:
        // Delimiters and end markers carry nothing used here, but they can only stand between
        // pictures.
        return finish_picture();
    case 14: case 15: case 20:
        return fail(H264Error::unsupported, "scalable and multiview extensions are not supported");
    default:
        return H264Error::none;  // reserved units carry nothing we need
    }
}

void DecoderCore::sei(std::span<const uint8_t> nal) {
    const std::vector<uint8_t> rbsp = extract_rbsp(nal);
    size_t p = 0;
    // Type and size are each a run of 0xff bytes worth 255 plus one smaller byte, so ff 05 means
    // 260. A 0x80 byte where a type would start is the trailing bits and ends the list.
    while (p + 2 <= rbsp.size() && rbsp[p] != 0x80) {
        int type = 0, size = 0;
        while (p < rbsp.size() && rbsp[p] == 0xff) type += rbsp[p++];
        if (p >= rbsp.size()) return;
        type += rbsp[p++];
        while (p < rbsp.size() && rbsp[p] == 0xff) size += rbsp[p++];
        if (p >= rbsp.size()) return;
        size += rbsp[p++];
        // Compares with the bytes left, so the payload read and the step to the next message stay
        // inside rbsp.
        if (static_cast<size_t>(size) > rbsp.size() - p) return;
        if (type == 1 && size >= 1) {  // pic_timing
            // without HRD delays in front, pic_struct is the payload's first four bits
            const Sps* s = nullptr;
            // Before the first picture the stored SPS with the lowest id decides how to read the
            // payload; after that the active one does.
            for (const Sps* c : sps_view_)
                if (c) s = s ? s : c;
            if (have_active_) s = &active_sps_;
            if (s && s->vui.pic_struct_present && !s->vui.hrd_present) {
                const int pic_struct = rbsp[p] >> 4;
                pending_field_order_ = pic_struct == 3 ? FieldOrder::top_field_first
                                     : pic_struct == 4 ? FieldOrder::bottom_field_first
                                                       : FieldOrder::progressive;
            }
        }
        p += static_cast<size_t>(size);
    }
}

// Reuses a picture that is neither a reference nor current, and grows the pool only when there is
// none. The pool holds unique_ptrs, so earlier pointers stay valid when the vector grows. Null
// means that all kMaxPictures are in use.
DecodedPicture* DecoderCore::free_picture() {
    for (auto& p : pool_)
        if (!p->reference && p.get() != cur_) return p.get();
    if (pool_.size() >= kMaxPictures) return nullptr;
    pool_.push_back(std::make_unique<DecodedPicture>());
    return pool_.back().get();
}

// Decodes one slice into the current picture, closing the old picture and opening a new one where
// the header calls for it. Errors found once the picture is open set picture_failed_, which keeps
// finish_picture from showing it.
H264Error DecoderCore::slice(std::span<const uint8_t> nal, int nal_type, int nal_ref_idc, int64_t pts) {
    const std::vector<uint8_t> rbsp = extract_rbsp(nal);
    BitReader br(rbsp);
    SliceHeader h;
    if (std::string why = parse_slice_header(br, nal_type, nal_ref_idc, sps_view_, pps_view_, h); !why.empty()) {
        const bool unsupported = why.find("not supported") != std::string::npos;
        return fail(unsupported ? H264Error::unsupported : (why.find("missing") != std::string::npos
                                                                ? H264Error::missing_parameters : H264Error::corrupt),
                    why);
    }
    const Pps& pps = *pps_view_[h.pps_id];
    const Sps& sps = *sps_view_[pps.sps_id];
    // a new picture starts with macroblock 0 or a different frame_num
    if (cur_ && (h.first_mb == 0 || h.frame_num != cur_header_.frame_num || h.idr != cur_header_.idr)) {
        if (H264Error e = finish_picture(); e != H264Error::none) return e;
    }
    if (!cur_) {
        if (H264Error e = start_picture(h, sps, pts); e != H264Error::none) return e;
    }
    std::vector<const Picture*> refs;
    if (h.type == SliceType::p) {
        // Built anew for each P slice, since every header has its own entry count and reorderings.
        if (H264Error e = build_ref_list(h, refs); e != H264Error::none) {
            picture_failed_ = true;
            return e;
        }
    }
    // the RBSP stop bit ends slice_data
    size_t last = rbsp.size();
    while (last > 0 && rbsp[last - 1] == 0) --last;
    // Without this check the search for the stop bit would read in front of the first byte.
    if (!last) {
        picture_failed_ = true;
        return fail(H264Error::corrupt, "slice has no data");
    }
    // tz counts the zero bits below the stop bit. If the last nonzero byte is 0x50 at index 9, tz
    // is 4 and stop is 9 * 8 + 3 = 75, the stop bit's position from the start.
    int tz = 0;
    while (!((rbsp[last - 1] >> tz) & 1)) ++tz;
    const size_t stop = (last - 1) * 8 + static_cast<size_t>(7 - tz);

    // The job holds plain pointers to locals of this call and to stored state, so it must not be
    // used after the call returns.
    SliceDecodeJob job;
    job.sps = &sps;
    job.pps = &pps;
    job.header = &h;
    job.rec = &cur_->pic;
    job.grid = &grid_;
    job.refs = &refs;
    job.slice_index = slice_count_++;
    // Rows are reported only while the slices follow on from each other.
    if (h.first_mb != mbs_decoded_ && rows_in_order_) {
        rows_in_order_ = false;
        deblocker_.settle();  // the thread leaves the grid alone from now to the end
    }
    job.progress = rows_in_order_ ? &deblocker_ : nullptr;
    int decoded = 0;
    // Slice data begins at the bit where the header parser stopped, which need not be a byte
    // boundary.
    FastBitReader data_reader(rbsp, br.bit_position());
    const std::string why = decode_slice_data(data_reader, stop, job, &decoded);
    mbs_decoded_ += decoded;
    if (!why.empty()) {
        // rows_in_order_ is false only if the deblocker was already settled for this picture, so
        // it is settled once.
        if (rows_in_order_) deblocker_.settle();
        rows_in_order_ = false;
        picture_failed_ = true;
        return fail(H264Error::corrupt, why);
    }
    return H264Error::none;
}

// Checks that the picture can be decoded from what is at hand, then resets the per-picture state.
// The tests for lost data come before any change, so a slice they reject leaves the earlier
// references as they were.
H264Error DecoderCore::start_picture(const SliceHeader& h, const Sps& sps, int64_t pts) {
    // After construction or reset, other pictures could refer to ones that were never decoded.
    if (!h.idr && need_idr_) return fail(H264Error::corrupt, "stream does not start with an IDR picture");
    if (h.first_mb != 0) {
        // the start of the picture was lost
        return fail(H264Error::corrupt, "picture does not start at its first macroblock");
    }
    const bool size_change = !have_active_ || sps.mb_width != active_sps_.mb_width || sps.mb_height != active_sps_.mb_height;
    if (h.idr) {
        // Nothing after an IDR predicts from earlier pictures, so all are released. cur_ is null
        // here and so cannot point into the pool when it is cleared.
        for (auto& p : pool_) p->reference = false;
        if (size_change) pool_.clear();
    } else if (size_change) {
        return fail(H264Error::corrupt, "picture size changed without an IDR picture");
    } else {
        // frame_num may repeat the previous value or be the next one modulo max: with
        // log2_max_frame_num 8, max is 256 and 0 follows 255.
        const int max = 1 << sps.log2_max_frame_num;
        if (h.frame_num != prev_ref_frame_num_ && h.frame_num != (prev_ref_frame_num_ + 1) % max)
            return fail(H264Error::corrupt, "frames are missing (frame_num gap)");
    }
    active_sps_ = sps;
    have_active_ = true;
    cur_ = free_picture();
    if (!cur_) return fail(H264Error::corrupt, "no free picture buffer");
    if (cur_->pic.width() != sps.mb_width * 16 || cur_->pic.height() != sps.mb_height * 16)
        cur_->pic.allocate(sps.mb_width * 16, sps.mb_height * 16);
    // Ids run from 1 to 30000 and start again at 1, so 0 is never given to a picture.
    cur_->pic.id = next_id_;
    next_id_ = next_id_ % 30000 + 1;
    cur_->frame_num = h.frame_num;
    cur_->reference = false;
    cur_header_ = h;
    grid_.reset(sps.mb_width, sps.mb_height);
    // Comes after the grid reset and before any slice reports rows to the deblocker. The last
    // argument tells it whether the picture will serve as a reference.
    deblocker_.begin(&cur_->pic, &grid_, h.nal_ref_idc != 0);
    rows_in_order_ = true;
    slice_count_ = 0;
    mbs_decoded_ = 0;
    picture_failed_ = false;
    pts_ = pts;
    need_idr_ = false;
    // The SEI value counts for one picture. Setting it back makes a following picture without its
    // own SEI progressive.
    field_order_ = pending_field_order_;
    pending_field_order_ = FieldOrder::progressive;
    return H264Error::none;
}

// Orders the references from newest to oldest, then applies the header's reorderings. Places with
// no picture come out as null pointers in the list.
H264Error DecoderCore::build_ref_list(const SliceHeader& h, std::vector<const Picture*>& list) {
    const int max = 1 << active_sps_.log2_max_frame_num;
    std::vector<DecodedPicture*> shorts;
    for (auto& p : pool_) {
        if (!p->reference || p.get() == cur_) continue;
        // Numbers above the current one date from before the counter wrapped: with max 256 and
        // current 2, picture 250 becomes -6 and sorts behind picture 1.
        p->frame_num_wrap = p->frame_num > h.frame_num ? p->frame_num - max : p->frame_num;
        shorts.push_back(p.get());
    }
    std::sort(shorts.begin(), shorts.end(),
              [](const DecodedPicture* a, const DecodedPicture* b) { return a->frame_num_wrap > b->frame_num_wrap; });
    std::vector<DecodedPicture*> l(shorts);
    // Padded with nulls when there are fewer references than active entries; surplus references
    // are cut off by the last loop.
    l.resize(static_cast<size_t>(std::max<int>(h.num_ref_idx_active, static_cast<int>(shorts.size()))), nullptr);
    int pred = h.frame_num;
    int idx = 0;
    for (const auto& m : h.ref_list_mods) {
        // Each step counts from the previous result, starting at the current frame_num. With max
        // 256, frame_num 2, idc 0 and value 4, 2 - 5 = -3 wraps to 253. That is above 2, so
        // pic_num is -3 again, the frame_num_wrap of picture 253.
        const int diff = m.value + 1;
        if (diff > max) return fail(H264Error::corrupt, "invalid reference list modification");
        int no_wrap = m.idc == 0 ? pred - diff : pred + diff;
        if (no_wrap < 0) no_wrap += max;
        if (no_wrap >= max) no_wrap -= max;
        pred = no_wrap;
        const int pic_num = no_wrap > h.frame_num ? no_wrap - max : no_wrap;
        DecodedPicture* target = nullptr;
        for (auto* p : shorts)
            if (p->frame_num_wrap == pic_num) target = p;
        if (!target) return fail(H264Error::corrupt, "reference list modification names a missing picture");
        if (idx >= h.num_ref_idx_active) return fail(H264Error::corrupt, "too many reference list modifications");
        // Inserting pushes the rest back, and the target's old entry behind it is then erased: A B
        // C with C named first becomes C A B.
        l.insert(l.begin() + idx, target);
        ++idx;
        // drop the later duplicate
        for (size_t k = static_cast<size_t>(idx); k < l.size(); ++k)
            if (l[k] == target) {
                l.erase(l.begin() + static_cast<long>(k));
                break;
            }
    }
    list.clear();
    for (int i = 0; i < h.num_ref_idx_active; ++i)
        list.push_back(i < static_cast<int>(l.size()) && l[static_cast<size_t>(i)] ? &l[static_cast<size_t>(i)]->pic : nullptr);
    return H264Error::none;
}

// Decides which pictures remain available for prediction. It needs cur_, so finish_picture calls
// it before clearing that pointer. An IDR takes neither branch below, as start_picture has already
// released the older pictures.
void DecoderCore::mark_references(const SliceHeader& h) {
    if (!h.nal_ref_idc) return;
    const int max = 1 << active_sps_.log2_max_frame_num;
    if (!h.idr && h.adaptive_marking) {
        for (const auto& m : h.mmcos) {
            if (m.op == 5) {
                for (auto& p : pool_)
                    if (p.get() != cur_) p->reference = false;
            } else if (m.op == 1) {
                // Counted back from the current picture: frame_num 2 and value 3 give -2, which is
                // picture 254 when max is 256.
                int pic_num = h.frame_num - (m.value + 1);
                for (auto& p : pool_) {
                    if (!p->reference || p.get() == cur_) continue;
                    const int wrap = p->frame_num > h.frame_num ? p->frame_num - max : p->frame_num;
                    if (wrap == pic_num) p->reference = false;
                }
            }
        }
    } else if (!h.idr) {
        // sliding window
        int count = 0;
        for (auto& p : pool_) count += p->reference && p.get() != cur_;
        // Makes room for the current picture: with num_ref_frames 4 and four references held, the
        // oldest goes and three remain beside the new one. The lower bound of 1 covers an SPS that
        // declares 0.
        while (count >= std::max(1, active_sps_.num_ref_frames)) {
            DecodedPicture* oldest = nullptr;
            for (auto& p : pool_) {
                if (!p->reference || p.get() == cur_) continue;
                p->frame_num_wrap = p->frame_num > h.frame_num ? p->frame_num - max : p->frame_num;
                if (!oldest || p->frame_num_wrap < oldest->frame_num_wrap) oldest = p.get();
            }
            if (!oldest) break;
            oldest->reference = false;
            --count;
        }
    }
    cur_->reference = true;
    prev_ref_frame_num_ = h.frame_num;
}

// Returns at once when no picture is open, so callers can use it at every boundary. A damaged
// reference picture is still marked and completed for prediction, but it is not shown.
H264Error DecoderCore::finish_picture() {
    if (!cur_) return H264Error::none;
    DecodedPicture* done = cur_;
    const int total = grid_.width() * grid_.height();
    const bool complete = !picture_failed_ && mbs_decoded_ == total;
    // Has to come before the borders are extended and the picture is copied out, as both read
    // filtered samples.
    deblocker_.finish();
    mark_references(cur_header_);
    // mark_references returns early for these pictures, so the number for the next gap check is
    // noted here.
    if (!cur_header_.nal_ref_idc) prev_ref_frame_num_ = cur_header_.frame_num;
    // Cleared before any later return, so no picture stays open even when the sink refuses the
    // frame.
    cur_ = nullptr;
    const bool show = complete && sink;
    const int w = width(), hgt = height();
    if (show) yuy2_.resize(static_cast<size_t>(w) * hgt * 2);
    // The deblocking thread gave a reference picture its side borders and most half-sample
    // rows; the top and bottom borders and the rows by them are left.
    if (done->reference) done->pic.extend_top_bottom();
    const int subpel_from = RowDeblocker::kSubpelFrom, subpel_end = deblocker_.subpel_end();
    if (done->reference || show) {
        if (!worker_count_) {
            const int cores = static_cast<int>(std::thread::hardware_concurrency());
            // The caller counts as one worker: eight cores are clamped to four, and three threads
            // are requested. Using the number that start returns means that fewer threads only
            // make the bands larger.
            worker_count_ = 1 + workers_.start(std::clamp(cores, 1, 4) - 1);
            scratch_.resize(static_cast<size_t>(worker_count_));
        }
        // Bands of rows: each thread builds its share of the half-sample planes (the edges
        // are extended already) and copies its share of the picture out.
        Picture& pic = done->pic;
        const int pad = pic.y.pad, n = worker_count_;
        const bool reference = done->reference, interlaced = field_order_ != FieldOrder::progressive;
        // Captures locals by reference, so every thread must be done with it before this function
        // goes on.
        auto work = [&](int t) {
            if (reference) {
                auto& scratch = scratch_[static_cast<size_t>(t)];
                // The top border and the first rows go to thread 0 alone. The rows from subpel_end
                // to the bottom border are shared: 40 rows on 4 threads give thread 1 the rows 10
                // to 19 of that rest.
                if (t == 0) pic.build_subpel_rows(-pad, subpel_from, scratch);
                const int rest = pic.height() + pad - subpel_end;
                const int a = subpel_end + rest * t / n, b = subpel_end + rest * (t + 1) / n;
                if (b > a) pic.build_subpel_rows(a, b, scratch);
            }
            if (show) {
                // Bands of whole 4-line groups keep the field pairs of chroma lines together.
                const int groups = (hgt + 3) / 4;
                const int y0 = std::min(hgt, groups * t / n * 4), y1 = std::min(hgt, groups * (t + 1) / n * 4);
                if (y1 > y0)
                    picture_to_yuy2(pic, w, y1 - y0, active_sps_.crop_left, active_sps_.crop_top + y0, interlaced,
                                    yuy2_.data() + static_cast<size_t>(y0) * w * 2, w * 2);
            }
        };
        if (n == 1) work(0);
        else workers_.run(n, work);
    }
    if (!complete) {
        // A failure noted earlier keeps its own message; only missing macroblocks need a new one.
        if (!picture_failed_) return fail(H264Error::corrupt, "picture is missing macroblocks");
        return H264Error::corrupt;
    }
    if (!sink) return H264Error::none;
    Yuy2Frame f;
    f.data = yuy2_;
    f.width = w;
    f.height = hgt;
    f.stride = w * 2;
    f.pts = pts_;
    f.field_order = field_order_;
    return sink->on_frame(f) ? H264Error::none : fail(H264Error::sink_failed, "the frame sink refused a picture");
}

H264Error DecoderCore::end_of_unit() { return finish_picture(); }

// Drops the open picture without showing it. The deblocker finishes first, because its picture
// becomes free for reuse. Parameter sets are kept, so decoding can resume at the next IDR without
// new ones.
void DecoderCore::reset() {
    deblocker_.finish();
    for (auto& p : pool_) p->reference = false;
    cur_ = nullptr;
    need_idr_ = true;
    picture_failed_ = false;
    pending_field_order_ = FieldOrder::progressive;
}

} // namespace h264

H264Decoder::H264Decoder() : core_(std::make_unique<h264::DecoderCore>()) {}
H264Decoder::~H264Decoder() = default;

void H264Decoder::set_sink(Yuy2FrameSink* sink) { core_->sink = sink; }

void H264Decoder::reset() { core_->reset(); }

const std::string& H264Decoder::error_message() const { return core_->message; }
int H264Decoder::width() const { return core_->width(); }
int H264Decoder::height() const { return core_->height(); }

// The public calls wrap private ones so that a failed allocation comes back as an error code and
// not as an exception.
H264Error H264Decoder::decode_annexb(std::span<const uint8_t> data, int64_t pts) {
    try {
        return annexb(data, pts);
    } catch (const std::bad_alloc&) {
        return core_->fail(H264Error::out_of_memory, "out of memory");
    }
}

H264Error H264Decoder::decode_length_prefixed(std::span<const uint8_t> data, int length_size, int64_t pts) {
    try {
        return length_prefixed(data, length_size, pts);
    } catch (const std::bad_alloc&) {
        return core_->fail(H264Error::out_of_memory, "out of memory");
    }
}

H264Error H264Decoder::configure_avcc(std::span<const uint8_t> avcc) {
    try {
        return avcc_record(avcc);
    } catch (const std::bad_alloc&) {
        return core_->fail(H264Error::out_of_memory, "out of memory");
    }
}

// Goes on after an error and returns the first one, with its message put back because later
// failures overwrite it. A frame refused by the sink ends the call at once.
H264Error H264Decoder::annexb(std::span<const uint8_t> data, int64_t pts) {
    core_->message.clear();
    H264Error first = H264Error::none;
    std::string first_message;
    for (auto nal : h264::split_annexb(data)) {
        const H264Error e = core_->nal(nal, pts);
        if (e == H264Error::sink_failed) return e;
        if (first == H264Error::none && e != H264Error::none) {
            first = e;
            first_message = core_->message;
        }
    }
    // The input is taken as complete: its last picture is closed here and cannot continue in the
    // next call.
    const H264Error e = core_->end_of_unit();
    if (first == H264Error::none) return e;
    core_->message = first_message;
    return first;
}

H264Error H264Decoder::length_prefixed(std::span<const uint8_t> data, int length_size, int64_t pts) {
    core_->message.clear();
    if (length_size != 1 && length_size != 2 && length_size != 4)
        return core_->fail(H264Error::invalid_config, "NAL length size must be 1, 2 or 4");
    std::vector<std::span<const uint8_t>> nals;
    const bool whole = h264::split_length_prefixed(data, length_size, nals);
    // A sample that is cut short counts as the first error, but the units placed in nals are still
    // decoded.
    H264Error first = whole ? H264Error::none : core_->fail(H264Error::corrupt, "NAL unit length runs past the sample");
    std::string first_message = core_->message;
    for (auto nal : nals) {
        const H264Error e = core_->nal(nal, pts);
        if (e == H264Error::sink_failed) return e;
        if (first == H264Error::none && e != H264Error::none) {
            first = e;
            first_message = core_->message;
        }
    }
    const H264Error e = core_->end_of_unit();
    if (first == H264Error::none) return e;
    core_->message = first_message;
    return first;
}

H264Error H264Decoder::avcc_record(std::span<const uint8_t> a) {
    core_->message.clear();
    // The shortest record has five leading bytes, an SPS count and a PPS count.
    if (a.size() < 7 || a[0] != 1) return core_->fail(H264Error::corrupt, "invalid avcC record");
    size_t p = 5;
    const int nsps = a[p++] & 0x1f;
    for (int pass = 0; pass < 2; ++pass) {
        // The PPS count lies behind the SPS data, so it can only be read once the first pass has
        // moved p there. -1 marks a record that ends before it.
        const int n = pass == 0 ? nsps : (p < a.size() ? a[p++] : -1);
        if (n < 0) return core_->fail(H264Error::corrupt, "avcC record is truncated");
        for (int i = 0; i < n; ++i) {
            if (p + 2 > a.size()) return core_->fail(H264Error::corrupt, "avcC record is truncated");
            // Big-endian: the bytes 01 20 mean 288.
            const size_t len = size_t{a[p]} << 8 | a[p + 1];
            p += 2;
            // The check above keeps p within the record, so this subtraction cannot wrap.
            if (len > a.size() - p) return core_->fail(H264Error::corrupt, "avcC record is truncated");
            // Unlike the sample methods, this stops at the first unit that fails.
            if (H264Error e = core_->nal(a.subspan(p, len), 0); e != H264Error::none) return e;
            p += len;
        }
    }
    return H264Error::none;
}

} // namespace kmedia
