/*
 * Queues the bytes of several streams and cuts them into packs, taking the stream with the
 * earliest decoding time next. Streams are added first and start() fixes the mux rate; from then
 * on write(), end_stream() and finish() run pump(), which picks a stream and has write_pack()
 * build and send one pack. Unit offsets count from the first byte a stream ever queued, so they
 * stay comparable with consumed while the queue shrinks. A refused sink write sets failed_, after
 * which write() takes no more packets.
 */
#include "media/mpegps/ps_muxer.h"

#include "media/mpegps/ps_syntax.h"

#include <algorithm>

namespace kmedia {
namespace {

constexpr size_t kLpcmPrivateHeader = 7;  // sub_stream_id, frame count, pointer, 3-byte header
constexpr size_t kHoldLimit = 16u << 20;  // queued bytes after which nobody is waited for

int default_bitrate(const PsStreamConfig& c) {
    switch (c.kind) {
    case PsStreamKind::mpeg_video: return 40'000'000;
    case PsStreamKind::mpeg_audio: return 384'000;
    case PsStreamKind::lpcm_audio: return c.lpcm.sample_rate * c.lpcm.channels * c.lpcm.bits;
    }
    return 0;
}

} // namespace

PsMuxer::PsMuxer(SeekableByteSink& sink) : sink_(sink) { pack_.reserve(kPackSize); }

// Ids come from counting the streams of the same kind already added, so a third LPCM stream
// becomes sub-stream 0xa2. The limits of 16, 32 and 8 keep each id inside its range; a refused
// config leaves streams_ unchanged.
int PsMuxer::add_stream(const PsStreamConfig& config) {
    if (started_) return -1;
    int video = 0, audio = 0, lpcm = 0;
    for (const auto& s : streams_) {
        video += s.config.kind == PsStreamKind::mpeg_video;
        audio += s.config.kind == PsStreamKind::mpeg_audio;
        lpcm += s.config.kind == PsStreamKind::lpcm_audio;
    }
    Stream s;
    s.config = config;
    switch (config.kind) {
    case PsStreamKind::mpeg_video:
        if (video >= 16) return -1;
        s.stream_id = static_cast<uint8_t>(ps::kVideoFirst + video);
        break;
    case PsStreamKind::mpeg_audio:
        if (audio >= 32) return -1;
        s.stream_id = static_cast<uint8_t>(ps::kAudioFirst + audio);
        break;
    case PsStreamKind::lpcm_audio:
        if (lpcm >= 8 || !lpcm_format_supported(config.lpcm)) return -1;
        s.stream_id = ps::kPrivateStream1;
        s.sub_stream_id = static_cast<uint8_t>(0xa0 + lpcm);
        break;
    }
    streams_.push_back(std::move(s));
    return static_cast<int>(streams_.size()) - 1;
}

PsMuxStatus PsMuxer::start() {
    if (streams_.empty()) return PsMuxStatus::invalid_argument;
    double bits = 0;
    for (const auto& s : streams_)
        bits += s.config.bitrate > 0 ? s.config.bitrate : default_bitrate(s.config);
    // Pack and PES headers cost about 2%; leave headroom for bursts.
    bits *= 1.25;
    // Dividing by 400 turns bits/s into units of 50 bytes/s. The + 1 keeps the later division by
    // mux_rate_ off zero, and the cap fits the 22-bit header field. Default video plus MPEG audio
    // give 40,384,000 x 1.25 / 400 + 1 = 126,201.
    mux_rate_ = static_cast<uint32_t>(std::min(bits / 400.0 + 1, double((1u << 22) - 1)));
    started_ = true;
    return PsMuxStatus::ok;
}

PsMuxStatus PsMuxer::write(int stream, const PsPacket& packet) {
    if (!started_) return PsMuxStatus::not_started;
    if (failed_) return PsMuxStatus::write_failed;
    if (stream < 0 || stream >= static_cast<int>(streams_.size()) || packet.data.empty() ||
        packet.pts < 0)
        return PsMuxStatus::invalid_argument;
    Stream& s = streams_[stream];
    if (s.ended) return PsMuxStatus::invalid_argument;
    if (s.config.kind == PsStreamKind::lpcm_audio &&
        packet.data.size() % lpcm_group_bytes(s.config.lpcm))
        return PsMuxStatus::invalid_argument;
    const int64_t dts = packet.dts < 0 ? packet.pts : packet.dts;
    // The offset is the place of the unit's first byte in the whole stream: with 2020 bytes sent
    // and 500 queued it is 2520. It must be taken before the insert below lengthens the queue.
    s.units.push_back({s.consumed + s.queue.size(), packet.pts + kStartDelay, dts + kStartDelay});
    s.queue.insert(s.queue.end(), packet.data.begin(), packet.data.end());
    return pump(false);
}

PsMuxStatus PsMuxer::end_stream(int stream) {
    if (stream < 0 || stream >= static_cast<int>(streams_.size())) return PsMuxStatus::invalid_argument;
    streams_[stream].ended = true;
    // Other streams may have been held back only by this one's empty queue, so pumping is tried
    // again at once.
    return started_ ? pump(false) : PsMuxStatus::ok;
}

PsMuxStatus PsMuxer::finish() {
    if (!started_) return PsMuxStatus::not_started;
    for (auto& s : streams_) s.ended = true;
    if (auto st = pump(true); st != PsMuxStatus::ok) return st;
    static constexpr uint8_t kEnd[4] = {0, 0, 1, ps::kProgramEnd};
    if (!sink_.write(kEnd)) {
        failed_ = true;
        return PsMuxStatus::write_failed;
    }
    started_ = false;
    return PsMuxStatus::ok;
}

std::vector<ps::SystemStreamBound> PsMuxer::system_bounds() const {
    std::vector<ps::SystemStreamBound> bounds;
    bool private1 = false;
    for (const auto& st : streams_) {
        if (st.config.kind == PsStreamKind::mpeg_video) {
            bounds.push_back({st.stream_id, true, 1194});  // 1.2 MB: the largest VBV of MP@HL
        } else if (st.stream_id == ps::kPrivateStream1) {
            if (!private1) bounds.push_back({st.stream_id, true, 58});
            private1 = true;
        } else {
            bounds.push_back({st.stream_id, false, 32});
        }
    }
    return bounds;
}

size_t PsMuxer::payload_capacity(const Stream& s, bool with_pts) const {
    // The first pack also carries the system header, 12 bytes plus 3 per bound; the packs_ == 0
    // test must match the one in write_pack(). A later MPEG pack with a PTS leaves 2048 - 14 - 14
    // = 2020 bytes, an LPCM one 2013.
    size_t used = ps::kPackHeaderSize + (packs_ == 0 ? 12 + 3 * system_bounds().size() : 0);
    used += ps::pes_header_size(with_pts ? 0 : ps::kNoTimestamp, ps::kNoTimestamp, 0);
    if (s.config.kind == PsStreamKind::lpcm_audio) used += kLpcmPrivateHeader;
    return kPackSize - used;
}

bool PsMuxer::ready(const Stream& s, bool flushing) const {
    if (s.queue.empty()) return false;
    return flushing || s.ended || s.queue.size() >= payload_capacity(s, true);
}

PsMuxStatus PsMuxer::pump(bool flushing) {
    for (;;) {
        size_t held = 0;
        for (const auto& s : streams_) held += s.queue.size();
        const bool force = flushing || held > kHoldLimit;
        Stream* next = nullptr;
        bool waiting = false;
        for (auto& s : streams_) {
            if (s.queue.empty()) {
                if (!s.ended) waiting = true;  // its next time is unknown
                continue;
            }
            if (!next || s.units.front().dts < next->units.front().dts) next = &s;
        }
        if (!next || (waiting && !force)) return PsMuxStatus::ok;
        // The earliest stream is not passed over when it lacks data for a pack: sending a later
        // one instead would break the decoding order.
        if (!ready(*next, force)) return PsMuxStatus::ok;
        if (auto st = write_pack(*next); st != PsMuxStatus::ok) return st;
    }
}

PsMuxStatus PsMuxer::write_pack(Stream& s) {
    const bool lpcm = s.config.kind == PsStreamKind::lpcm_audio;
    // The first access unit that starts inside this pack gives its timestamps.
    const Unit* first = nullptr;
    size_t n = std::min(s.queue.size(), payload_capacity(s, true));
    for (const auto& u : s.units)
        if (u.offset >= s.consumed && u.offset < s.consumed + n) {
            first = &u;
            break;
        }
    if (!first) {
        // Without a PTS the header is 5 bytes shorter, so n may grow and reach a unit the search
        // above missed. If one starts 2022 bytes ahead, the search over 2020 bytes finds nothing
        // and the new limit of 2025 is cut to 2022.
        n = std::min(s.queue.size(), payload_capacity(s, false));
        for (const auto& u : s.units)
            if (u.offset > s.consumed) {
                n = std::min(n, u.offset - s.consumed);  // keep the next unit's start for a stamped packet
                break;
            }
    }
    if (lpcm) n -= n % lpcm_group_bytes(s.config.lpcm);

    const int64_t head_dts = s.units.front().dts;
    const int64_t pack_ticks = static_cast<int64_t>(kPackSize) * 27'000'000 / (int64_t{mux_rate_} * 50);
    // The SCR moves on by at least the time one pack takes at the mux rate (8763 ticks at
    // 126,201). It jumps further, to the head unit's DTS less the start delay, when the streams
    // need less than that rate.
    scr_ = std::max(packs_ == 0 ? 0 : scr_ + pack_ticks, (head_dts - kStartDelay) * 300);

    pack_.clear();
    ps::write_pack_header(pack_, scr_, mux_rate_);
    if (packs_ == 0) {
        int audio = 0, video = 0;
        for (const auto& st : streams_) (st.config.kind == PsStreamKind::mpeg_video ? video : audio)++;
        ps::write_system_header(pack_, mux_rate_, audio, video, system_bounds());
    }
    const int64_t pts = first ? first->pts : ps::kNoTimestamp;
    const int64_t dts = first ? first->dts : ps::kNoTimestamp;
    const size_t private_header = lpcm ? kLpcmPrivateHeader : 0;
    size_t used = pack_.size() + ps::pes_header_size(pts, dts, 0) + private_header + n;
    size_t rest = kPackSize > used ? kPackSize - used : 0;
    // A padding packet needs 6 bytes for its own start code and length, so a gap of 1 to 5 bytes
    // is filled inside the PES header instead.
    const int stuffing = rest < 6 ? static_cast<int>(rest) : 0;
    const bool aligned = first && first->offset == s.consumed;
    ps::write_pes_header(pack_, s.stream_id, private_header + n, pts, dts, aligned, stuffing);
    if (lpcm) {
        const size_t fb = lpcm_frame_bytes(s.config.lpcm);
        // Rounds up to the first frame boundary at or after the payload start. With 320-byte
        // frames, consumed 2000 and n 2000 this is 2240; six frames start in the pack and the
        // pointer is 244. A pointer of 4 means the first sample byte, as three header bytes follow
        // the pointer.
        const size_t first_frame = (s.consumed + fb - 1) / fb * fb;
        size_t frames = 0, pointer = 0;
        if (first_frame < s.consumed + n) {
            frames = (s.consumed + n - 1 - first_frame) / fb + 1;
            pointer = first_frame - s.consumed + 4;
        }
        pack_.push_back(s.sub_stream_id);
        pack_.push_back(static_cast<uint8_t>(frames));
        pack_.push_back(static_cast<uint8_t>(pointer >> 8));
        pack_.push_back(static_cast<uint8_t>(pointer));
        uint8_t h[3];
        write_lpcm_header(s.config.lpcm, static_cast<int>(first_frame / fb), h);
        pack_.insert(pack_.end(), h, h + 3);
    }
    pack_.insert(pack_.end(), s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(n));
    if (rest >= 6) ps::write_padding_packet(pack_, rest);

    if (!sink_.write(pack_)) {
        failed_ = true;
        return PsMuxStatus::write_failed;
    }
    ++packs_;
    // Bytes leave the queue only after the sink took the pack. Units already passed are dropped
    // too, but one stays while data remains, because pump() and the SCR read the front unit's dts.
    s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(n));
    s.consumed += n;
    while (s.units.size() > 1 && s.units[1].offset <= s.consumed) s.units.pop_front();
    if (s.queue.empty()) s.units.clear();
    return PsMuxStatus::ok;
}

} // namespace kmedia
