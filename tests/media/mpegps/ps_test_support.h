// Shared by the program stream suites: stream sources for the multiplexer.
#pragma once

#include "media/mpeg2v/encoder.h"
#include "media/mpegps/lpcm.h"
#include "tests/media/support/oracle.h"

#include <cmath>
#include <numbers>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pstest {

struct CodedPicture {
    std::vector<uint8_t> data;
    int64_t pts;
};

// Copies each picture's bytes, because the list has to outlive the encoder that delivered them.
struct PictureCollector : kmedia::EncodedPictureSink {
    std::vector<CodedPicture> pictures;
    bool on_picture(const kmedia::EncodedPicture& p) override {
        pictures.push_back({{p.data.begin(), p.data.end()}, p.pts});
        return true;
    }
};

// Returns the encoder's output in the order it was delivered. The list may hold more entries than
// frames, because the sequence end code can arrive as an entry of its own, so callers must not
// take its size as the number of pictures.
inline std::vector<CodedPicture> encode_video(int w, int h, int frames, int num, int den) {
    kmedia::Mpeg2EncoderConfig cfg;
    cfg.width = w;
    cfg.height = h;
    cfg.frame_rate_num = num;
    cfg.frame_rate_den = den;
    PictureCollector sink;
    kmedia::Mpeg2VideoEncoder enc;
    enc.open(cfg, sink);
    for (int i = 0; i < frames; ++i) {
        // The frame index goes into the pattern, so the pictures can differ from one another.
        auto f = ktest::make_yuy2_pattern(w, h, i);
        // YUY2 takes two bytes per pixel, hence a stride of w * 2.
        enc.encode(f.data(), w * 2);
    }
    // The encoder may hold pictures back, so the list is complete only after finish().
    enc.finish();
    return sink.pictures;
}

// Interleaved stereo: a 1 kHz tone left, 440 Hz right.
inline std::vector<int16_t> make_tone(int rate, int samples) {
    std::vector<int16_t> out;
    for (int i = 0; i < samples; ++i) {
        // samples counts per channel, so the result has twice as many values. Both amplitudes stay
        // well inside the 16 bit range.
        out.push_back(static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000 * i / rate)));
        out.push_back(static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * i / rate)));
    }
    return out;
}

// MPEG-1 Layer II frames of a file ffmpeg encodes (our own encoder lives
// elsewhere; the multiplexer only needs frames and their times).
inline std::vector<std::vector<uint8_t>> ffmpeg_mp2_frames(const std::filesystem::path& dir,
                                                           int rate, double seconds) {
    const auto file = dir / "tone.mp2";
    ktest::run("ffmpeg -v error -f lavfi -i sine=frequency=1000:sample_rate=" +
               std::to_string(rate) + ":duration=" + std::to_string(seconds) +
               " -ac 2 -c:a mp2 -b:a 256k -y " + ktest::quote(file.string()));
    const auto bytes = ktest::read_file(file);
    static constexpr int kRates[4] = {44100, 48000, 32000, 0};
    static constexpr int kLayer2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    // Frames are found by following their lengths from the start of the file; the walk stops where
    // the sync bits are missing or fewer than four header bytes remain.
    while (pos + 4 <= bytes.size() && bytes[pos] == 0xff && (bytes[pos + 1] & 0xf0) == 0xf0) {
        const int br = kLayer2[bytes[pos + 2] >> 4], sr = kRates[(bytes[pos + 2] >> 2) & 3];
        const int pad = (bytes[pos + 2] >> 1) & 1;
        // Zero in either table marks an index without a usable value; stopping here also avoids
        // dividing by a zero sample rate.
        if (!br || !sr) break;
        // 256 kbit/s at 48 kHz gives 144 * 256000 / 48000 = 768 bytes, plus one if the padding bit
        // is set.
        const size_t len = size_t(144) * br * 1000 / sr + pad;
        // A last frame that is cut short is left out rather than returned incomplete.
        if (pos + len > bytes.size()) break;
        frames.emplace_back(bytes.begin() + pos, bytes.begin() + pos + len);
        pos += len;
    }
    return frames;
}

} // namespace pstest
