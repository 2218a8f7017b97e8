// Elementary streams made by ffmpeg, split into the access units a muxer takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace mp4test {

struct AvcStream {
    std::vector<uint8_t> sps, pps;
    struct AccessUnit {
        std::vector<uint8_t> data;  // 4-byte length-prefixed NAL units, parameter sets removed
        bool idr = false;
    };
    std::vector<AccessUnit> units;
};

// Splits an Annex B stream into access units (new unit at an AUD or a first slice).
AvcStream split_annex_b(const std::vector<uint8_t>& bytes);

// libx264, Annex B, no B-frames, keyframe every `gop` frames; empty on failure.
AvcStream make_x264_stream(const std::filesystem::path& dir, int width, int height, int fps, int frames, int gop);

struct AdtsStream {
    std::vector<uint8_t> audio_specific_config;
    uint32_t sample_rate = 0;
    int channels = 0;
    std::vector<std::vector<uint8_t>> frames;  // raw frames, headers removed
};

AdtsStream split_adts(const std::vector<uint8_t>& bytes);

// Top-level boxes of a file: (type, offset, size); stops at the first box that does not fit.
struct TopBox {
    char type[5];
    uint64_t offset, size;
};
std::vector<TopBox> top_level_boxes(const std::vector<uint8_t>& file);

} // namespace mp4test
