// The shared material of the MP4 suites: libx264 video and our AAC, muxed by our
// writer the way a recording feeds it, and ffmpeg/ffprobe helpers.
#pragma once

#include "media/mp4/fragmented_writer.h"
#include "tests/media/mp4/stream_fixtures.h"
#include "tests/media/support/oracle.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mp4test {

constexpr int kFps = 25;
constexpr int kFrames = 75;  // three one-second fragments
constexpr uint32_t kVideoTicks = 90000 / kFps;

// Streams made once per process: ffmpeg runs are the slow part.
struct Sources {
    ktest::ScratchDir dir{"mp4_sources"};
    AvcStream video;
    AdtsStream audio;
    Sources();
};
const Sources& sources();

// The encoder's first frame is priming: it starts 1024 samples before the input.
int64_t audio_pts(size_t frame);

kmedia::FragmentedMp4Config av_config(const Sources& s);
// Feeds both tracks interleaved by time, as a capture graph delivers them.
std::vector<uint8_t> mux_av(const Sources& s, uint32_t* fragments = nullptr);
// Same feeding into any sink, without finishing.
void feed_av(const Sources& s, kmedia::FragmentedMp4Writer& w);

// Frames ffmpeg decodes from the first stream of a kind ("v" or "a").
int count_frames(const std::filesystem::path& f, const char* stream);
// A key's value in ffprobe's key=value output (nth occurrence); text starts with a newline.
std::string probe_value(const std::string& probe, const std::string& key, int nth = 0);

} // namespace mp4test
