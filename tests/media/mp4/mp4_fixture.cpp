/*
 * Builds the audio and video that the MP4 tests share and offers helpers to mux them and to
 * question the result through ffmpeg. The sources are encoded once, then fed to a writer with
 * audio slightly ahead of video, as an interleaved recording would arrive. Audio timestamps are
 * not stored with the frames but computed from the frame index, so frames must stay in encoder
 * order from the first one on.
 */
#include "tests/media/mp4/mp4_fixture.h"

#include "media/aac/encoder.h"
#include "tests/media/aac/signals.h"

#include <gtest/gtest.h>

#include <sstream>

namespace mp4test {

using namespace kmedia;
using ktest::quote;


Sources::Sources() {
        video = mp4test::make_x264_stream(dir.path(), 320, 240, kFps, kFrames, kFps);
        // Our own AAC encoder, so the file is what a recording writes.
        kmedia::aac::AacEncoder enc;
        enc.open({48000, 2, 128000, kmedia::aac::PcmFormat::s16});
        std::vector<kmedia::aac::AacPacket> packets;
        enc.encode(aactest::to_s16_bytes(aactest::make_speech_like(48000, 3.0)), packets);
        enc.flush(packets);
        audio.sample_rate = 48000;
        audio.channels = 2;
        audio.audio_specific_config = enc.audio_specific_config();
        // Only the payload is moved out; the packets' timestamps are dropped and audio_pts
        // rebuilds them from the index.
        for (auto& p : packets) audio.frames.push_back(std::move(p.data));
}

// Each frame spans 1024 samples and the first is encoder priming, so frame 0 starts at -1024,
// frame 1 at 0 and frame 48 at 48128.
int64_t audio_pts(size_t frame) { return int64_t(frame) * 1024 - 1024; }

// Encoded on the first call and kept until the process ends. Tests share the one object, so it is
// handed out as const.
const Sources& sources() {
    static Sources s;
    return s;
}

FragmentedMp4Config av_config(const Sources& s) {
    FragmentedMp4Config c;
    c.video = Mp4VideoTrackConfig{320, 240, 90000, s.video.sps, s.video.pps};
    c.audio = Mp4AudioTrackConfig{s.audio.sample_rate, static_cast<uint16_t>(s.audio.channels),
                                  s.audio.audio_specific_config, 128000, 1024};
    return c;
}

// Failures are recorded with EXPECT because gtest's ASSERT cannot be used in a function that
// returns a value.
std::vector<uint8_t> mux_av(const Sources& s, uint32_t* fragments) {
    MemoryByteSink sink;
    FragmentedMp4Writer w;
    EXPECT_EQ(w.open(sink, av_config(s)), Mp4Status::ok);
    size_t a = 0;
    for (size_t v = 0; v < s.video.units.size(); ++v) {
        const double vt = double(v) / kFps;
        // Audio may run up to 50 ms ahead. Before the first picture the limit is 2400 samples,
        // which lets through the frames at -1024, 0, 1024 and 2048.
        while (a < s.audio.frames.size() && audio_pts(a) / double(s.audio.sample_rate) <= vt + 0.05) {
            Mp4Sample as{s.audio.frames[a], audio_pts(a), audio_pts(a), true};
            EXPECT_EQ(w.write_audio(as), Mp4Status::ok);
            ++a;
        }
        int64_t t = int64_t(v) * kVideoTicks;
        Mp4Sample vs{s.video.units[v].data, t, t, s.video.units[v].idr};
        EXPECT_EQ(w.write_video(vs), Mp4Status::ok);
    }
    while (a < s.audio.frames.size() && audio_pts(a) / double(s.audio.sample_rate) < double(kFrames) / kFps) {
        Mp4Sample as{s.audio.frames[a], audio_pts(a), audio_pts(a), true};
        EXPECT_EQ(w.write_audio(as), Mp4Status::ok);
        ++a;
    }
    EXPECT_EQ(w.finish(), Mp4Status::ok);
    // Read after finish so that the last fragment is counted; callers that don't need the number
    // pass null.
    if (fragments) *fragments = w.fragments_written();
    return sink.bytes();
}

// framecrc prints one line per frame, with header lines starting with '#'. The exit code is
// ignored, so a file without readable frames simply counts as 0, which the cut-off tests rely on.
int count_frames(const std::filesystem::path& f, const char* stream) {
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v quiet -i " + quote(f.string()) + " -map 0:" + stream +
                        ":0 -f framecrc -");
    std::istringstream in(r.output);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') ++n;
    return n;
}

std::string probe_value(const std::string& probe, const std::string& key, int nth) {
    size_t pos = 0;
    for (int i = 0; i <= nth; ++i) {
        // Each round resumes one past the previous match, so nth 0 is the first occurrence and nth
        // 2 the third. A missing key gives an empty string.
        pos = probe.find("\n" + key + "=", pos ? pos + 1 : 0);
        if (pos == std::string::npos) return {};
    }
    // The 2 covers the newline before the key and the '=' after it.
    size_t s = pos + key.size() + 2;
    return probe.substr(s, probe.find('\n', s) - s);
}

// Interleaves like mux_av, but ignores write results and never calls finish, so it can imitate a
// recording that is cut short. The writer must already be open.
void feed_av(const Sources& s, FragmentedMp4Writer& w) {
    size_t a = 0;
    for (size_t v = 0; v < s.video.units.size(); ++v) {
        while (a < s.audio.frames.size() && audio_pts(a) / double(s.audio.sample_rate) <= double(v) / kFps + 0.05) {
            w.write_audio(Mp4Sample{s.audio.frames[a], audio_pts(a), audio_pts(a), true});
            ++a;
        }
        int64_t t = int64_t(v) * kVideoTicks;
        w.write_video(Mp4Sample{s.video.units[v].data, t, t, s.video.units[v].idr});
    }
}

} // namespace mp4test
