/*
 * Walks a program stream through a sliding window over the source and turns its PES packets into
 * payloads with time stamps. parse_next() does the work for open(), read_packet() and seek(): it
 * handles one syntax element at a given offset, advances that offset, and scans for the next start
 * code when the bytes make no sense. open() has to run first, since it locates the first pack,
 * collects the streams and sets the time range. All these paths share the window, the stream list,
 * last_pts_ and the skipped-byte count, so open() and seek() put back what their scanning
 * disturbs.
 */
#include "media/mpegps/ps_demuxer.h"

#include "media/mpegps/ps_syntax.h"

#include <algorithm>

namespace kmedia {
namespace {

// Larger than the longest PES packet, 6 + 65535 bytes, so many packets are usually served from one
// read.
constexpr size_t kWindow = 256 * 1024;
constexpr uint64_t kProbeBytes = 2u << 20;
constexpr uint64_t kTailBytes = 1u << 20;

bool is_pes_with_payload(uint8_t id) {
    return id == ps::kPrivateStream1 || (id >= ps::kAudioFirst && id <= ps::kVideoLast);
}
// The upper range overlaps the PES ids, so callers must also test is_pes_with_payload().
bool is_length_prefixed(uint8_t id) { return id == ps::kSystemHeader || id >= ps::kProgramStreamMap; }

} // namespace

PsDemuxer::PsDemuxer(RandomAccessByteSource& source) : source_(source) {}

// Makes `need` bytes at pos available in window_. False means the source ended early or failed,
// and io_error_ tells which. A refill moves the window and may reallocate it, so pointers into
// window_ must be taken again after each call.
bool PsDemuxer::fill(uint64_t pos, size_t need) {
    if (pos >= window_pos_ && pos + need <= window_pos_ + window_.size()) return true;
    const size_t want = std::max(need, kWindow);
    window_.resize(want);
    int64_t read = source_.read_at(pos, window_);
    if (read < 0) {
        io_error_ = true;
        read = 0;
    }
    const size_t got = static_cast<size_t>(read);
    window_.resize(got);
    window_pos_ = pos;
    return got >= need;
}

// Finds the stream for an id pair or registers it. The kind is settled by the first packet and not
// revised later, and indices stay valid because streams are only appended until open() clears the
// list.
int PsDemuxer::stream_index(uint8_t id, uint8_t sub, const uint8_t* payload, size_t size) {
    for (size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i].stream_id == id && streams_[i].sub_stream_id == sub) return static_cast<int>(i);
    PsStreamInfo s;
    s.stream_id = id;
    s.sub_stream_id = sub;
    if (id >= ps::kVideoFirst) s.kind = PsElementaryKind::mpeg_video;
    else if (id >= ps::kAudioFirst) s.kind = PsElementaryKind::mpeg_audio;
    else if (sub >= 0xa0 && sub <= 0xa7) {
        s.kind = PsElementaryKind::lpcm_audio;
        // The LPCM parameters follow 4 bytes of sub-stream header, hence 7 bytes in all. A shorter
        // first payload leaves the default format in place.
        if (size >= 7 && parse_lpcm_header(payload + 4, s.lpcm) != LpcmStatus::ok) s.kind = PsElementaryKind::other;
    } else if (sub >= 0x80 && sub <= 0x87) {
        s.kind = PsElementaryKind::ac3_audio;
    }
    streams_.push_back(s);
    return static_cast<int>(streams_.size()) - 1;
}

// Handles one element at pos. Both `packet` and `skipped` results move pos forward, which is what
// lets the calling loops finish. A null packet skips the payload copy but still registers streams
// and updates last_pts_.
PsDemuxer::Parse PsDemuxer::parse_next(PsDemuxPacket* packet, uint64_t& pos) {
    if (!fill(pos, 6)) return io_error_ ? Parse::failed : Parse::end;
    const uint8_t* b = window_.data() + (pos - window_pos_);
    const uint8_t id = b[3];
    const bool start = b[0] == 0 && b[1] == 0 && b[2] == 1;
    auto resync = [&]() {
        // Scan for the next pack header or PES start code.
        uint64_t p = pos + 1;
        for (;;) {
            if (!fill(p, 4)) {
                skipped_ += p - pos;
                pos = p;
                return io_error_ ? Parse::failed : Parse::end;
            }
            const uint8_t* w = window_.data() + (p - window_pos_);
            const size_t avail = window_.size() - (p - window_pos_);
            for (size_t i = 0; i + 4 <= avail; ++i) {
                if (w[i] == 0 && w[i + 1] == 0 && w[i + 2] == 1 && w[i + 3] >= ps::kProgramEnd) {
                    skipped_ += p + i - pos;
                    pos = p + i;
                    return Parse::skipped;
                }
            }
            // Keeps the last 3 bytes for the next round, since a start code may straddle the
            // window's end. fill() guaranteed at least 4 bytes, so p still advances.
            p += avail - 3;
        }
    };
    // Lower codes occur inside video payloads, such as slice and picture headers, and do not mark
    // a container element.
    if (!start || id < ps::kProgramEnd) return resync();

    if (id == ps::kProgramEnd) {
        pos += 4;
        return Parse::skipped;
    }
    if (id == ps::kPackStart) {
        if (!fill(pos, 14)) return Parse::end;
        b = window_.data() + (pos - window_pos_);
        size_t size;
        // The low three bits of byte 13 give the number of stuffing bytes after the 14-byte MPEG-2
        // pack header.
        if ((b[4] & 0xc0) == 0x40) size = 14 + (b[13] & 7);  // MPEG-2
        else if ((b[4] & 0xf0) == 0x20) size = 12;           // MPEG-1
        else return resync();
        pos += size;
        return Parse::skipped;
    }
    const size_t length = (size_t{b[4]} << 8) | b[5];
    // These elements carry a 16-bit length but no payload of interest, so they are stepped over
    // without being read.
    if (is_length_prefixed(id) && !is_pes_with_payload(id)) {
        pos += 6 + length;
        return Parse::skipped;
    }
    if (!is_pes_with_payload(id)) return resync();
    if (!fill(pos, 6 + length)) return io_error_ ? Parse::failed : Parse::end;  // truncated at the end
    b = window_.data() + (pos - window_pos_);
    const size_t end = 6 + length;
    size_t p = 6;
    int64_t pts = -1, dts = -1;
    // The bits 10 at the top mark an MPEG-2 PES header. Byte 8 counts the header bytes after it:
    // 10 puts the payload at 19, just enough for a PTS at 9 and a DTS at 14.
    if (length >= 3 && (b[6] & 0xc0) == 0x80) {
        const uint8_t flags = b[7];
        p = 9 + size_t{b[8]};
        // A header longer than its packet means damage.
        if (p > end) return resync();
        int64_t v;
        if ((flags & 0x80) && 9 + 5 <= p && ps::read_timestamp(b + 9, v)) pts = v;
        if ((flags & 0xc0) == 0xc0 && 14 + 5 <= p && ps::read_timestamp(b + 14, v)) dts = v;
    } else {
        // MPEG-1 packet header: stuffing, STD buffer, time stamps.
        while (p < end && b[p] == 0xff && p < 6 + 16) ++p;
        // The bits 01 introduce the two-byte STD buffer field, which comes before any time stamp.
        if (p + 2 <= end && (b[p] & 0xc0) == 0x40) p += 2;
        int64_t v;
        if (p < end && (b[p] & 0xf0) == 0x20 && p + 5 <= end) {
            if (ps::read_timestamp(b + p, v)) pts = v;
            p += 5;
        } else if (p < end && (b[p] & 0xf0) == 0x30 && p + 10 <= end) {
            if (ps::read_timestamp(b + p, v)) pts = v;
            if (ps::read_timestamp(b + p + 5, v)) dts = v;
            p += 10;
        } else if (p < end && b[p] == 0x0f) {
            ++p;
        } else {
            return resync();
        }
    }
    uint8_t sub = 0;
    if (id == ps::kPrivateStream1) {
        // Without a payload byte there is no sub-stream id to classify.
        if (p >= end) {
            pos += end;
            return Parse::skipped;
        }
        sub = b[p];
    }
    const int index = stream_index(id, sub, b + p, end - p);
    size_t skip = 0;
    if (id == ps::kPrivateStream1) {
        const auto kind = streams_[index].kind;
        // LPCM drops its 4-byte sub-stream header and 3 parameter bytes, AC-3 its 4-byte header,
        // and other kinds just the id byte.
        skip = kind == PsElementaryKind::lpcm_audio ? 7 : kind == PsElementaryKind::ac3_audio ? 4 : 1;
    }
    if (packet) {
        packet->stream = index;
        packet->pts = pts;
        packet->dts = dts;
        packet->position = pos;
        // The min() turns a payload shorter than its sub-header into empty data instead of a
        // reversed range.
        packet->data.assign(b + std::min(end, p + skip), b + end);
    }
    // Takes the maximum because time stamps need not rise in file order: reordered video pictures
    // and interleaved streams step back.
    if (pts >= 0) last_pts_ = std::max(last_pts_, pts);
    pos += end;
    return Parse::packet;
}

PsDemuxStatus PsDemuxer::open() {
    streams_.clear();
    skipped_ = 0;
    window_.clear();
    window_pos_ = 0;
    io_error_ = false;
    // A program stream starts with a pack header, perhaps after some garbage.
    uint64_t pos = 0;
    bool pack = false;
    while (pos < kProbeBytes) {
        if (!fill(pos, 14)) break;
        const uint8_t* b = window_.data() + (pos - window_pos_);
        if (b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == ps::kPackStart &&
            ((b[4] & 0xc0) == 0x40 || (b[4] & 0xf0) == 0x20)) {
            pack = true;
            break;
        }
        ++pos;
    }
    if (io_error_) return PsDemuxStatus::read_failed;
    if (!pack) return PsDemuxStatus::not_program_stream;
    const uint64_t begin = pos;
    int64_t first = -1;
    last_pts_ = 0;
    PsDemuxPacket pkt;
    // Streams that first appear beyond this probe are added when a later parse meets them. The
    // smallest time stamp is kept as the start, not the first one found.
    while (pos < begin + kProbeBytes) {
        const Parse r = parse_next(&pkt, pos);
        if (r == Parse::end) break;
        if (r == Parse::failed) return PsDemuxStatus::read_failed;
        if (r == Parse::packet && pkt.pts >= 0 && (first < 0 || pkt.pts < first)) first = pkt.pts;
    }
    first_pts_ = first < 0 ? 0 : first;
    // The last time stamp lives near the end.
    const uint64_t size = source_.size();
    uint64_t tail = size > kTailBytes ? size - kTailBytes : begin;
    // Never begins before the first pack, so a short file is simply scanned again from there.
    tail = std::max(tail, begin);
    while (tail < size) {
        const Parse r = parse_next(nullptr, tail);
        if (r == Parse::end || r == Parse::failed) break;
    }
    last_pts_ = std::max(last_pts_, first_pts_);
    pos_ = begin;
    // The tail scan usually lands in the middle of a packet, and the bytes it passes over to
    // resynchronise are not damage.
    skipped_ = 0;
    return io_error_ ? PsDemuxStatus::read_failed : PsDemuxStatus::ok;
}

PsDemuxStatus PsDemuxer::read_packet(PsDemuxPacket& packet) {
    for (;;) {
        const Parse r = parse_next(&packet, pos_);
        if (r == Parse::packet) return PsDemuxStatus::ok;
        if (r == Parse::end) return PsDemuxStatus::end_of_stream;
        if (r == Parse::failed) return PsDemuxStatus::read_failed;
    }
}

// Returns the first usable time stamp at or after pos, or -1 if none turns up within limit bytes.
// With video present only video stamps count, so that the search does not compare streams
// interleaved at different times.
int64_t PsDemuxer::first_pts_after(uint64_t pos, uint64_t limit, uint64_t* packet_pos) {
    const bool have_video = std::any_of(streams_.begin(), streams_.end(), [](const PsStreamInfo& s) {
        return s.kind == PsElementaryKind::mpeg_video;
    });
    PsDemuxPacket pkt;
    const uint64_t stop = pos + limit;
    while (pos < stop) {
        const Parse r = parse_next(&pkt, pos);
        if (r == Parse::end || r == Parse::failed) return -1;
        if (r != Parse::packet || pkt.pts < 0) continue;
        if (have_video && streams_[pkt.stream].kind != PsElementaryKind::mpeg_video) continue;
        *packet_pos = pkt.position;
        return pkt.pts;
    }
    return -1;
}

// Bisects the file by byte offset, which relies on time stamps broadly rising through it, and
// stops once the range is 16 KiB or less.
PsDemuxStatus PsDemuxer::seek(int64_t pts) {
    const uint64_t skipped = skipped_;
    uint64_t lo = 0, hi = source_.size(), lo_packet = 0;
    while (hi - lo > 16 * 1024) {
        const uint64_t mid = lo + (hi - lo) / 2;
        uint64_t at = 0;
        const int64_t t = first_pts_after(mid, 4u << 20, &at);
        if (io_error_) return PsDemuxStatus::read_failed;
        // No time stamp found counts as too late, which pulls the search back from the end of the
        // file.
        if (t < 0 || t > pts) {
            hi = mid;
        } else {
            lo = mid;
            // Remembers the packet's own offset, not mid, so that reading resumes exactly on a
            // start code. If no probe qualifies it stays 0, the start of the source.
            lo_packet = at;
        }
    }
    pos_ = lo_packet;
    skipped_ = skipped;  // searching is not damage
    return PsDemuxStatus::ok;
}

} // namespace kmedia
