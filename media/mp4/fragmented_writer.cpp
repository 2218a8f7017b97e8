/*
 * Queues encoded samples per track and writes them to a seekable sink as a fragmented MP4. Each
 * accepted sample goes through add() into its track's queue, and pump() then looks for a cut time,
 * waits for the tracks to reach it and writes what lies before it. The first track, video if there
 * is one, leads the choice of cuts. The header goes out just before the first fragment, when the
 * starting timestamps are known, and finish() flushes the queues, adds the random access index and
 * patches the durations into the header. Cut decisions are in microseconds; queued times stay in
 * each track's own timescale.
 */
#include "media/mp4/fragmented_writer.h"

#include "media/mp4/avc_config.h"
#include "media/mp4/box_writer.h"
#include "media/mp4/header_boxes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kmedia {
namespace {

// A fragment waits this long for a lagging track before it is written without it.
constexpr int64_t kMaxLagUs = 3000000;
// A fragment is forced out when this much data is queued (no sync sample in sight).
constexpr size_t kMaxQueuedBytes = 64u << 20;
// Other tracks are written without video once video is this far behind.
constexpr int64_t kVideoStallUs = 2000000;

constexpr uint32_t kSyncSampleFlags = 0x02000000;     // sample_depends_on = 2
constexpr uint32_t kNonSyncSampleFlags = 0x01010000;  // depends_on = 1, is_non_sync
// As a cut time this lies beyond any sample, so the final fragment takes everything still queued.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Walks the 4-byte big-endian lengths and requires the last NAL unit to end exactly at the end of
// the data. For example 00 00 00 02 65 88 passes, while a zero length, a stray tail or empty data
// fails.
bool valid_length_prefixed(std::span<const uint8_t> au) {
    size_t pos = 0;
    while (pos < au.size()) {
        // Four length bytes and at least one payload byte must remain.
        if (au.size() - pos < 5) return false;
        uint64_t len = (uint64_t{au[pos]} << 24) | (au[pos + 1] << 16) | (au[pos + 2] << 8) | au[pos + 3];
        if (len == 0 || len > au.size() - pos - 4) return false;
        pos += 4 + len;
    }
    return pos == au.size() && pos > 0;
}

} // namespace

Mp4Status FragmentedMp4Writer::open(SeekableByteSink& sink, const FragmentedMp4Config& config) {
    // sequence_ counts written fragments and is not reset here, so a writer that has produced one
    // cannot be opened again.
    if (open_ || sequence_ > 0) return Mp4Status::bad_state;
    if (!config.video && !config.audio) return Mp4Status::invalid_argument;
    if (config.fragment_ms < 100 || config.fragment_ms > 60000) return Mp4Status::invalid_argument;
    if (config.video) {
        const auto& v = *config.video;
        // The avcC record is built here as a trial, so that unusable parameter sets are refused
        // before anything is written.
        if (v.width == 0 || v.height == 0 || v.timescale == 0 || make_avc_config(v.sps, v.pps).empty())
            return Mp4Status::invalid_argument;
    }
    if (config.audio) {
        const auto& a = *config.audio;
        if (a.sample_rate == 0 || a.sample_rate > 0xffff || a.channels == 0 || a.audio_specific_config.size() < 2 ||
            a.frame_samples == 0)
            return Mp4Status::invalid_argument;
    }
    sink_ = &sink;
    config_ = config;
    tracks_.clear();
    if (config.video) {
        Track t;
        t.video = true;
        t.timescale = config.video->timescale;
        // Stands in for a sample's duration when no later sample is there to measure it: 3000 at a
        // timescale of 90000. The lower bound of 1 serves timescales under 30.
        t.default_duration = std::max<int64_t>(1, t.timescale / 30);
        tracks_.push_back(std::move(t));
    }
    if (config.audio) {
        Track t;
        t.timescale = config.audio->sample_rate;
        t.default_duration = config.audio->frame_samples;
        tracks_.push_back(std::move(t));
    }
    // Video is pushed first when present, which is why write_video can use front() and write_audio
    // back().
    for (size_t i = 0; i < tracks_.size(); ++i) {
        tracks_[i].id = static_cast<uint32_t>(i + 1);
        tracks_[i].last_duration = tracks_[i].default_duration;
    }
    open_ = true;
    return Mp4Status::ok;
}

Mp4Status FragmentedMp4Writer::write_video(const Mp4Sample& sample) {
    if (!open_ || !config_.video) return Mp4Status::bad_state;
    if (!valid_length_prefixed(sample.data)) return Mp4Status::invalid_argument;
    return add(tracks_.front(), sample);
}

Mp4Status FragmentedMp4Writer::write_audio(const Mp4Sample& sample) {
    if (!open_ || !config_.audio) return Mp4Status::bad_state;
    if (sample.data.empty()) return Mp4Status::invalid_argument;
    return add(tracks_.back(), sample);
}

Mp4Status FragmentedMp4Writer::add(Track& t, const Mp4Sample& s) {
    // Decode times must strictly rise within a track, since durations are their differences and
    // pump() takes the samples before a cut as a prefix of the queue.
    if (t.last_dts && s.dts <= *t.last_dts) return Mp4Status::invalid_argument;
    // The shift is fixed once the header is out, and the decode time stored in the fragment is
    // unsigned, so a later sample cannot go below zero.
    if (header_written_ && s.dts + t.shift < 0) return Mp4Status::invalid_argument;
    // The composition offset is stored in 32 bits.
    int64_t cto = s.pts - s.dts;
    if (cto > std::numeric_limits<int32_t>::max() || cto < std::numeric_limits<int32_t>::min())
        return Mp4Status::invalid_argument;
    if (!t.started) {
        t.started = true;
        bool first_of_all = true;
        for (const Track& other : tracks_) first_of_all = first_of_all && (&other == &t || !other.started);
        // The first sample of any track sets the fragment start provisionally; the lead track's
        // first sample then replaces it, as long as no fragment has been written.
        if ((&t == &tracks_.front() || first_of_all) && sequence_ == 0) fragment_start_us_ = to_us(t, s.dts);
    }
    t.last_dts = s.dts;
    // The payload is copied, so the caller's buffer is free for reuse after the call. Audio
    // samples count as sync whatever the caller passed.
    t.queue.push_back(Pending{std::vector<uint8_t>(s.data.begin(), s.data.end()), s.dts, s.pts,
                              t.video ? s.sync : true});
    queued_bytes_ += s.data.size();
    return pump(false);
}

// Each pass picks a cut, waits if needed, writes one fragment and starts again, until no further
// cut can be made. A chosen cut stays in cut_us_ across calls while a slower track catches up.
Mp4Status FragmentedMp4Writer::pump(bool final) {
    Track& lead = tracks_.front();
    for (;;) {
        if (!cut_us_) {
            const int64_t due = fragment_start_us_ + int64_t{config_.fragment_ms} * 1000;
            // Takes the first sync sample at or after the due time. With a start of 0, fragment_ms
            // of 2000 and sync samples at 0, 1.5 and 3 s, the cut falls at 3 s. Index 0 is skipped
            // so that the cut comes after at least one lead sample.
            for (size_t i = 1; i < lead.queue.size(); ++i) {
                const auto& p = lead.queue[i];
                if (p.sync && to_us(lead, p.dts) >= due) {
                    cut_us_ = to_us(lead, p.dts);
                    break;
                }
            }
            // The newest lead sample stays queued and opens the next fragment, sync or not.
            if (!cut_us_ && queued_bytes_ > kMaxQueuedBytes && lead.queue.size() > 1)
                cut_us_ = to_us(lead, lead.queue.back().dts);
            // A stalled video track must not hold the others back without bound.
            for (size_t i = 1; !cut_us_ && i < tracks_.size(); ++i) {
                const Track& t = tracks_[i];
                // With a start of 0 and 2 s fragments, audio that reaches 4 s while video is still
                // short of 2 s forces a cut at 2 s.
                if (!t.queue.empty() && to_us(t, t.queue.back().dts) >= due + kVideoStallUs &&
                    (lead.queue.empty() || to_us(lead, lead.queue.back().dts) < due))
                    cut_us_ = due;
            }
            if (!cut_us_) {
                if (!final) return Mp4Status::ok;
                cut_us_ = kNever;
            }
        }
        // A fragment is complete for a track only when a sample at or past the cut has arrived.
        // The others get until the lead is kMaxLagUs past the cut. When video has stalled the lead
        // is short of the cut, so this wait is skipped.
        if (!final && !lead.queue.empty() && to_us(lead, lead.queue.back().dts) >= *cut_us_) {
            const int64_t lead_end = to_us(lead, lead.queue.back().dts);
            for (size_t i = 1; i < tracks_.size(); ++i) {
                const Track& t = tracks_[i];
                bool reached = !t.queue.empty() && to_us(t, t.queue.back().dts) >= *cut_us_;
                if (!reached && lead_end - *cut_us_ < kMaxLagUs) return Mp4Status::ok;
            }
        }
        std::vector<size_t> counts;
        bool any = false;
        // The comparison is strict: a sample exactly at the cut belongs to the next fragment.
        for (const Track& t : tracks_) {
            size_t n = 0;
            while (n < t.queue.size() && to_us(t, t.queue[n].dts) < *cut_us_) ++n;
            counts.push_back(n);
            any = any || n > 0;
        }
        if (any) {
            if (!header_written_) {
                if (Mp4Status st = write_header(); st != Mp4Status::ok) return st;
            }
            if (Mp4Status st = write_fragment(counts); st != Mp4Status::ok) return st;
        }
        fragment_start_us_ = *cut_us_;
        if (!any) {
            // Nothing before the cut: move on to where the queued samples are.
            for (const Track& t : tracks_)
                if (!t.queue.empty()) fragment_start_us_ = std::max(fragment_start_us_, to_us(t, t.queue.front().dts));
        }
        bool last = *cut_us_ == kNever;
        cut_us_.reset();
        if (last) return Mp4Status::ok;
    }
}

Mp4Status FragmentedMp4Writer::write_header() {
    std::vector<TrackHeaderParams> params;
    for (Track& t : tracks_) {
        // A negative first decode time is moved to zero: a start at -3000 gives a shift of 3000.
        // The same value is passed on as the edit's media time, so that presentation can still
        // begin at the original zero.
        if (!t.queue.empty() && t.queue.front().dts < 0) t.shift = -t.queue.front().dts;
        TrackHeaderParams p;
        p.id = t.id;
        p.video = t.video;
        p.timescale = t.timescale;
        p.edit_media_time = t.shift;
        if (t.video) {
            p.width = config_.video->width;
            p.height = config_.video->height;
            p.decoder_config = make_avc_config(config_.video->sps, config_.video->pps);
        } else {
            p.channels = config_.audio->channels;
            p.sample_rate = config_.audio->sample_rate;
            p.avg_bitrate = config_.audio->avg_bitrate;
            p.decoder_config = config_.audio->audio_specific_config;
        }
        params.push_back(std::move(p));
    }
    BoxWriter w;
    write_ftyp(w);
    // Offsets from write_moov are relative to this buffer, so the sink's position is added to make
    // them absolute for write_trailer(). It must be read before the write moves it.
    uint64_t base = sink_->position();
    HeaderOffsets off = write_moov(w, params);
    mvhd_duration_at_ = base + off.mvhd_duration;
    mehd_duration_at_ = base + off.mehd_duration;
    tkhd_duration_at_.clear();
    for (size_t at : off.tkhd_duration) tkhd_duration_at_.push_back(base + at);
    if (!sink_->write(w.data())) return Mp4Status::io_error;
    header_written_ = true;
    return Mp4Status::ok;
}

Mp4Status FragmentedMp4Writer::write_fragment(const std::vector<size_t>& counts) {
    const uint64_t moof_offset = sink_->position();
    BoxWriter w;
    size_t moof = w.open("moof");
    size_t mfhd = w.open_full("mfhd", 0, 0);
    w.u32(sequence_ + 1);  // sequence_number
    w.close(mfhd);

    // Remembers where each run's data_offset field lies and how far into the media data its
    // samples begin, because the final offset depends on the finished moof size.
    struct RunPatch {
        size_t at;
        uint64_t data_start;
    };
    std::vector<RunPatch> patches;
    uint64_t data_size = 0;
    uint8_t traf_number = 0;
    for (size_t ti = 0; ti < tracks_.size(); ++ti) {
        Track& t = tracks_[ti];
        const size_t n = counts[ti];
        // A track without samples gets no traf, and traf_number counts only those written,
        // starting at 1, as the index entries need.
        if (n == 0) continue;
        ++traf_number;
        bool negative_cto = false;
        // Version 1 of trun has signed composition offsets; it is needed when a sample is
        // presented before its decode time.
        for (size_t k = 0; k < n; ++k) negative_cto = negative_cto || t.queue[k].pts < t.queue[k].dts;

        size_t traf = w.open("traf");
        // 0x000020 announces default sample flags. Audio states them once here, while video
        // carries flags per sample in its run.
        const uint32_t tfhd_flags = 0x020000 | (t.video ? 0 : 0x000020);  // default-base-is-moof
        size_t tfhd = w.open_full("tfhd", 0, tfhd_flags);
        w.u32(t.id);                       // track_ID
        if (!t.video) w.u32(kSyncSampleFlags);  // default_sample_flags
        w.close(tfhd);
        size_t tfdt = w.open_full("tfdt", 1, 0);
        w.u64(static_cast<uint64_t>(t.queue.front().dts + t.shift));  // baseMediaDecodeTime
        w.close(tfdt);
        // The bits announce, in order, data offset, duration, size, and for video flags and
        // composition offset. They must match the fields written below, or a reader would misparse
        // the run.
        const uint32_t trun_flags = 0x000001 | 0x000100 | 0x000200 | (t.video ? 0x000400 | 0x000800 : 0);
        size_t trun = w.open_full("trun", negative_cto ? 1 : 0, trun_flags);
        w.u32(static_cast<uint32_t>(n));   // sample_count
        patches.push_back({w.size(), data_size});
        w.u32(0);                          // data_offset, patched below
        for (size_t k = 0; k < n; ++k) {
            const Pending& p = t.queue[k];
            // The duration reaches to the next queued sample even if that one belongs to the next
            // fragment, so fragments join without gaps. With nothing queued behind it, the sample
            // repeats the previous duration.
            int64_t dur = k + 1 < t.queue.size() ? t.queue[k + 1].dts - p.dts : t.last_duration;
            t.last_duration = dur;
            w.u32(static_cast<uint32_t>(dur));                  // sample_duration
            w.u32(static_cast<uint32_t>(p.data.size()));        // sample_size
            if (t.video) {
                w.u32(p.sync ? kSyncSampleFlags : kNonSyncSampleFlags);  // sample_flags
                w.u32(static_cast<uint32_t>(static_cast<int32_t>(p.pts - p.dts)));  // composition offset
            }
            data_size += p.data.size();
        }
        w.close(trun);
        w.close(traf);
        // The index holds the presentation time of the track's first sample and the moof's
        // absolute position, for write_trailer().
        t.index.push_back({static_cast<uint64_t>(t.queue.front().pts + t.shift), moof_offset, traf_number});
    }
    w.close(moof);
    // The media data size must fit 32 bits together with its 8-byte header; otherwise the 16-byte
    // form with a 64-bit size is used.
    const uint64_t mdat_header = data_size + 8 > 0xffffffffu ? 16 : 8;
    // Offsets count from the start of the moof, and at this point the buffer holds just the moof.
    // With a moof of 200 bytes, a run that follows 5000 bytes of video gets 200 + 8 + 5000 = 5208.
    // The mdat header must therefore be appended after this loop.
    for (const auto& p : patches) w.patch_u32(p.at, static_cast<uint32_t>(w.size() + mdat_header + p.data_start));
    if (mdat_header == 16) {
        w.u32(1);
        w.fourcc("mdat");
        w.u64(data_size + 16);
    } else {
        w.u32(static_cast<uint32_t>(data_size + 8));
        w.fourcc("mdat");
    }
    // The moof goes out labelled as free space and is relabelled once its mdat is
    // complete: a file cut off meanwhile ends in a box every reader skips.
    std::memcpy(w.data().data() + 4, "free", 4);
    if (!sink_->write(w.data())) return Mp4Status::io_error;
    // Payloads go out in the same track and sample order as the runs above, as data_offset relies
    // on it. Samples leave the queue only once written.
    for (size_t ti = 0; ti < tracks_.size(); ++ti) {
        Track& t = tracks_[ti];
        for (size_t k = 0; k < counts[ti]; ++k) {
            const Pending& p = t.queue.front();
            if (!sink_->write(p.data)) return Mp4Status::io_error;
            // The end is the next sample's start if one is queued; last_duration supplies it only
            // for the newest sample.
            t.end = p.dts + t.shift + t.last_duration;
            if (t.queue.size() > 1) t.end = t.queue[1].dts + t.shift;
            queued_bytes_ -= p.data.size();
            t.queue.pop_front();
        }
    }
    const uint64_t end = sink_->position();
    static constexpr uint8_t kMoof[4] = {'m', 'o', 'o', 'f'};
    // Only the type field is overwritten, then the position returns to the end so that the next
    // fragment is appended.
    if (!sink_->seek(moof_offset + 4) || !sink_->write(kMoof) || !sink_->seek(end)) return Mp4Status::io_error;
    ++sequence_;
    return Mp4Status::ok;
}

Mp4Status FragmentedMp4Writer::write_trailer() {
    BoxWriter w;
    size_t mfra = w.open("mfra");
    for (const Track& t : tracks_) {
        std::vector<TfraEntry> entries;
        for (const auto& e : t.index)
            entries.push_back({e.time, e.moof_offset, e.traf_number});
        if (!entries.empty()) write_tfra(w, t.id, entries);
    }
    size_t mfro = w.open_full("mfro", 0, 0);
    // The 4 added bytes are this field itself. With no index entries the buffer holds 8 + 12 bytes
    // here, giving 24, the full mfra size. Readers find the index by this value at the end of the
    // file.
    w.u32(static_cast<uint32_t>(w.size() - mfra + 4));  // size of the whole mfra
    w.close(mfro);
    w.close(mfra);
    if (!sink_->write(w.data())) return Mp4Status::io_error;

    // Durations in the header let players show the length without scanning.
    const uint64_t end = sink_->position();
    uint64_t movie = 0;
    std::vector<uint64_t> durations;
    for (const Track& t : tracks_) {
        // Subtracting the shift leaves out media before the original time zero. Multiplying before
        // dividing keeps the fraction of a second.
        uint64_t d = static_cast<uint64_t>(std::max<int64_t>(0, t.end - t.shift)) * kMovieTimescale / t.timescale;
        durations.push_back(d);
        movie = std::max(movie, d);
    }
    // Writes the low bytes of v big-endian at an absolute offset. It moves the sink's position,
    // which is why the end is restored afterwards.
    auto put = [&](uint64_t at, uint64_t v, int bytes) {
        uint8_t b[8];
        for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
        return sink_->seek(at) && sink_->write(std::span<const uint8_t>(b, static_cast<size_t>(bytes)));
    };
    // The 32-bit fields are capped at their maximum; only mehd has room for the full 64-bit value.
    bool ok = put(mvhd_duration_at_, std::min<uint64_t>(movie, 0xffffffffu), 4) && put(mehd_duration_at_, movie, 8);
    for (size_t i = 0; ok && i < tracks_.size(); ++i)
        ok = put(tkhd_duration_at_[i], std::min<uint64_t>(durations[i], 0xffffffffu), 4);
    ok = ok && sink_->seek(end);
    return ok ? Mp4Status::ok : Mp4Status::io_error;
}

Mp4Status FragmentedMp4Writer::finish() {
    if (!open_) return Mp4Status::bad_state;
    // Cleared before any writing, so that samples and a second finish() are refused even if this
    // one fails.
    open_ = false;
    Mp4Status st = pump(true);
    // With no samples at all the file still gets its header, and write_trailer() needs the offsets
    // that write_header() records.
    if (st == Mp4Status::ok && !header_written_) st = write_header();
    if (st == Mp4Status::ok) st = write_trailer();
    // After an error, samples that were not written are dropped here.
    for (Track& t : tracks_) t.queue.clear();
    queued_bytes_ = 0;
    return st;
}

} // namespace kmedia
