// Reads ordinary and fragmented MP4 files with avc1 and mp4a tracks through a
// random-access source: track descriptions, a sample table per track (from stbl
// and from every complete moof), duration and seeking by time. A file cut off
// short is read up to its last complete fragment; garbage yields errors.
#pragma once

#include "media/core/byte_source.h"
#include "media/mp4/mp4_status.h"

#include <cstdint>
#include <vector>

namespace kmedia {

struct Mp4SampleInfo {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t duration = 0;     // track timescale
    int64_t dts = 0;           // track timescale, edit list applied
    int64_t pts = 0;
    bool sync = false;
};

struct Mp4TrackInfo {
    enum class Kind { video, audio };
    uint32_t id = 0;
    Kind kind = Kind::video;
    uint32_t timescale = 0;
    int64_t duration = 0;                         // track timescale, from the samples
    // video (avc1)
    uint16_t width = 0, height = 0;
    int nal_length_size = 4;
    std::vector<std::vector<uint8_t>> sps, pps;
    std::vector<uint8_t> avc_config;              // avcC payload
    // audio (mp4a)
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    std::vector<uint8_t> audio_specific_config;
    std::vector<Mp4SampleInfo> samples;           // decode order
};

class Mp4Reader {
public:
    // Reads the structure. ok when at least one avc1 or mp4a track was found;
    // tracks of other kinds are left out.
    Mp4Status open(RandomAccessByteSource& source);

    const std::vector<Mp4TrackInfo>& tracks() const { return tracks_; }
    double duration_seconds() const;
    bool fragmented() const { return fragmented_; }

    // Copies one sample's bytes.
    Mp4Status read_sample(size_t track, size_t index, std::vector<uint8_t>& out) const;
    // Index of the last sync sample presented at or before the time (the first sync
    // sample when the time lies before it); end_of_stream for an empty track.
    Mp4Status seek(size_t track, double seconds, size_t& index) const;

private:
    struct Trex {
        uint32_t track_id, description, duration, size, flags;
    };
    Mp4Status parse_moov(std::span<const uint8_t> moov);
    Mp4Status parse_trak(std::span<const uint8_t> trak);
    Mp4Status parse_moof(std::span<const uint8_t> moof, uint64_t moof_offset);

    RandomAccessByteSource* source_ = nullptr;
    std::vector<Mp4TrackInfo> tracks_;
    std::vector<int64_t> edit_shift_;   // media time at presentation zero, per track
    std::vector<int64_t> next_dts_;     // per track, for fragments without tfdt
    std::vector<Trex> trex_;
    uint32_t movie_timescale_ = 0;
    uint64_t movie_duration_ = 0;
    bool fragmented_ = false;
};

} // namespace kmedia
