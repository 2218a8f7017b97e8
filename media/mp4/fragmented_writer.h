// Writes fragmented MP4: ftyp and an empty-sample moov (with mvex) first, then a
// moof + mdat pair about every second, so a file cut off at any moment plays up
// to its last complete fragment (a moof is labelled free until its mdat is fully
// written). finish() adds an mfra index (tfra per track, one entry per fragment,
// mfro last) for fast seeking and patches the durations into mvhd, mehd and tkhd.
#pragma once

#include "media/core/byte_sink.h"
#include "media/mp4/mp4_status.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kmedia {

struct Mp4VideoTrackConfig {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t timescale = 90000;   // ticks per second of this track's timestamps
    std::vector<uint8_t> sps;     // one SPS NAL unit (header byte included, no start code)
    std::vector<uint8_t> pps;     // one PPS NAL unit
};

struct Mp4AudioTrackConfig {
    uint32_t sample_rate = 48000;  // also the track's timescale
    uint16_t channels = 2;
    std::vector<uint8_t> audio_specific_config;
    uint32_t avg_bitrate = 0;      // bits per second, 0 when unknown
    uint32_t frame_samples = 1024; // duration of one access unit, for the last one
};

struct FragmentedMp4Config {
    std::optional<Mp4VideoTrackConfig> video;
    std::optional<Mp4AudioTrackConfig> audio;
    uint32_t fragment_ms = 1000;   // fragments are cut at the first video sync sample after this
};

// One access unit. Video: length-prefixed NAL units (4-byte big-endian lengths).
// Audio: one raw AAC frame. Times are in the track's timescale; dts rises strictly.
struct Mp4Sample {
    std::span<const uint8_t> data;
    int64_t dts = 0;
    int64_t pts = 0;
    bool sync = true;
};

class FragmentedMp4Writer {
public:
    // Checks the configuration; nothing is written until the first fragment is due.
    Mp4Status open(SeekableByteSink& sink, const FragmentedMp4Config& config);
    // Queues a sample; writes every fragment that is complete on both tracks.
    Mp4Status write_video(const Mp4Sample& sample);
    Mp4Status write_audio(const Mp4Sample& sample);
    // Writes what is queued, the mfra index and the final durations. The writer is
    // closed afterwards, whatever the result.
    Mp4Status finish();

    uint32_t fragments_written() const { return sequence_; }

private:
    struct Pending {
        std::vector<uint8_t> data;
        int64_t dts, pts;
        bool sync;
    };
    struct IndexEntry {
        uint64_t time, moof_offset;
        uint8_t traf_number;
    };
    struct Track {
        bool video = false;
        uint32_t id = 0;
        uint32_t timescale = 0;
        int64_t default_duration = 0;
        std::deque<Pending> queue;
        std::optional<int64_t> last_dts;
        int64_t last_duration = 0;
        int64_t shift = 0;   // added to every dts/pts so that decode times start at >= 0
        int64_t end = 0;     // end of the last written sample, shifted
        bool started = false;
        std::vector<IndexEntry> index;
    };

    Mp4Status add(Track& t, const Mp4Sample& s);
    Mp4Status pump(bool final);
    Mp4Status write_header();
    Mp4Status write_fragment(const std::vector<size_t>& counts);
    Mp4Status write_trailer();
    int64_t to_us(const Track& t, int64_t ticks) const { return ticks * 1000000 / t.timescale; }

    SeekableByteSink* sink_ = nullptr;
    FragmentedMp4Config config_;
    std::vector<Track> tracks_;
    bool open_ = false;
    bool header_written_ = false;
    uint32_t sequence_ = 0;
    int64_t fragment_start_us_ = 0;
    std::optional<int64_t> cut_us_;   // the next fragment ends before this time
    size_t queued_bytes_ = 0;
    uint64_t mvhd_duration_at_ = 0, mehd_duration_at_ = 0;
    std::vector<uint64_t> tkhd_duration_at_;
};

} // namespace kmedia
