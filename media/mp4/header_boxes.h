// The boxes of a fragmented file's header (ftyp, moov) and of its index (mfra).
#pragma once

#include "media/mp4/box_writer.h"

#include <cstdint>
#include <vector>

namespace kmedia {

struct TrackHeaderParams {
    uint32_t id = 0;
    bool video = false;
    uint32_t timescale = 0;
    uint16_t width = 0, height = 0;           // video
    uint16_t channels = 0;                    // audio
    uint32_t sample_rate = 0;                 // audio
    uint32_t avg_bitrate = 0;                 // audio
    std::vector<uint8_t> decoder_config;      // avcC payload or AudioSpecificConfig
    int64_t edit_media_time = 0;              // > 0: an edit list skips this much media time
};

struct HeaderOffsets {
    size_t mvhd_duration = 0;                 // u32, movie timescale
    size_t mehd_duration = 0;                 // u64, movie timescale
    std::vector<size_t> tkhd_duration;        // u32 each, movie timescale
};

constexpr uint32_t kMovieTimescale = 1000;

void write_ftyp(BoxWriter& w);
HeaderOffsets write_moov(BoxWriter& w, const std::vector<TrackHeaderParams>& tracks);

struct TfraEntry {
    uint64_t time, moof_offset;
    uint8_t traf_number;
};
void write_tfra(BoxWriter& w, uint32_t track_id, const std::vector<TfraEntry>& entries);

// The esds payload for an AAC AudioSpecificConfig.
std::vector<uint8_t> make_es_descriptor(const std::vector<uint8_t>& asc, uint32_t avg_bitrate);

} // namespace kmedia
