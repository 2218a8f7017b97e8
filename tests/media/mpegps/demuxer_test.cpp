/*
 * Tests reading program streams back, from two sources: files built in memory by PsMuxer and files
 * written by ffmpeg. mux_video_and_lpcm keeps the elementary data it fed in beside the finished
 * file, so that a test can compare what PsDemuxer returns with what went in. The tests open the
 * demuxer first, then read packets until the status is no longer ok, and look up each packet's
 * stream index in streams() to tell video from audio. Where whole frames matter, the video packets
 * go on through Mpeg2VideoDecoder into a FrameCounter.
 */
#include "media/mpeg2v/decoder.h"
#include "media/mpegps/ps_demuxer.h"
#include "media/mpegps/ps_muxer.h"
#include "tests/media/mpegps/ps_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using kmedia::PsDemuxStatus;
using kmedia::PsElementaryKind;

// The comma operator counts the frame and then returns true, so the sink accepts whatever the
// decoder delivers.
struct FrameCounter : kmedia::DecodedFrameSink {
    int frames = 0;
    bool on_frame(const kmedia::DecodedFrame&) override { return ++frames, true; }
};

// The finished file together with the expected result of demultiplexing it: both payloads joined
// end to end, and the time stamps of the pictures as they should read in the file.
struct MuxedFile {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> video_es;
    std::vector<int64_t> video_pts;
    std::vector<uint8_t> lpcm;
};

MuxedFile mux_video_and_lpcm(int frames) {
    MuxedFile out;
    // At 30000/1001 frames a second one picture lasts 3003 ticks of the 90 kHz clock, the step
    // used for the audio stamps below.
    const auto pictures = pstest::encode_video(720, 480, frames, 30000, 1001);
    kmedia::MemoryByteSink sink;
    kmedia::PsMuxer mux(sink);
    const int v = mux.add_stream({kmedia::PsStreamKind::mpeg_video, 8'000'000, {}});
    kmedia::PsStreamConfig ac;
    ac.kind = kmedia::PsStreamKind::lpcm_audio;
    const int a = mux.add_stream(ac);
    mux.start();
    // 1600 samples per channel last 3000 ticks, close to the 3003 of a picture, so one chunk is
    // paired with each picture.
    const int chunk = 1600;
    const auto pcm = pstest::make_tone(48000, chunk * frames);
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> samples;
        // The tone is interleaved stereo, so chunk i starts at value 2 * 1600 * i and holds 3200
        // values; for i = 2 that is 6400.
        kmedia::pack_lpcm_16(ac.lpcm, {pcm.data() + 2 * chunk * i, size_t(2 * chunk)}, samples);
        mux.write(a, {samples, int64_t(i) * 3003, -1});
        out.lpcm.insert(out.lpcm.end(), samples.begin(), samples.end());
        const auto& pic = pictures[i];
        mux.write(v, {pic.data, pic.pts, pic.pts});
        out.video_es.insert(out.video_es.end(), pic.data.begin(), pic.data.end());
        // The multiplexer moves the time stamps later by kStartDelay, so the expected values must
        // include it.
        out.video_pts.push_back(pic.pts + kmedia::PsMuxer::kStartDelay);
    }
    // These entries add bytes to the video stream but are no pictures, so they get no audio chunk
    // and no entry in video_pts.
    for (size_t i = frames; i < pictures.size(); ++i) {  // the sequence end code
        mux.write(v, {pictures[i].data, pictures[i].pts, -1});
        out.video_es.insert(out.video_es.end(), pictures[i].data.begin(), pictures[i].data.end());
    }
    mux.finish();
    out.bytes = sink.bytes();
    return out;
}

TEST(PsDemuxer, ReadsBackWhatTheMultiplexerWrote) {
    const int frames = 45;
    const MuxedFile f = mux_video_and_lpcm(frames);
    kmedia::MemoryByteSource src(f.bytes);
    kmedia::PsDemuxer demux(src);
    ASSERT_EQ(demux.open(), PsDemuxStatus::ok);
    ASSERT_EQ(demux.streams().size(), 2u);
    std::vector<uint8_t> video, lpcm;
    std::vector<int64_t> pts;
    kmedia::PsDemuxPacket p;
    while (demux.read_packet(p) == PsDemuxStatus::ok) {
        const auto& s = demux.streams()[p.stream];
        if (s.kind == PsElementaryKind::mpeg_video) {
            video.insert(video.end(), p.data.begin(), p.data.end());
            // A negative pts marks a packet without a time stamp.
            if (p.pts >= 0) pts.push_back(p.pts);
        } else {
            ASSERT_EQ(s.kind, PsElementaryKind::lpcm_audio);
            EXPECT_EQ(s.lpcm.sample_rate, 48000);
            EXPECT_EQ(s.lpcm.channels, 2);
            EXPECT_EQ(s.lpcm.bits, 16);
            lpcm.insert(lpcm.end(), p.data.begin(), p.data.end());
        }
    }
    // Comparing the joined payloads leaves the multiplexer free to cut the data into packets
    // wherever it likes.
    EXPECT_EQ(video, f.video_es);
    EXPECT_EQ(lpcm, f.lpcm);
    // A packet's time stamp is that of the first picture starting in it; small
    // pictures can share a pack and leave the second unstamped.
    ASSERT_GE(pts.size(), f.video_pts.size() / 2);
    for (auto t : pts) EXPECT_TRUE(std::count(f.video_pts.begin(), f.video_pts.end(), t)) << t;
    EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end()));
    EXPECT_EQ(demux.start_time(), kmedia::PsMuxer::kStartDelay);
    // From the first to the last of 45 pictures there are 44 * 3003 = 132132 ticks; the tolerance
    // is one picture, since the last one may or may not count.
    EXPECT_NEAR(double(demux.duration()), (frames - 1) * 3003.0, 3003.0);
    EXPECT_EQ(demux.skipped_bytes(), 0u);
}

TEST(PsDemuxer, ResynchronisesAfterGarbage) {
    const int frames = 30;
    MuxedFile f = mux_video_and_lpcm(frames);
    // A fixed seed gives the same noise on each run, so the bounds at the end are tested against
    // the same file.
    std::mt19937 rng(3);
    std::vector<uint8_t> damaged(777);
    for (auto& b : damaged) b = uint8_t(rng());
    // Offset 20000 lies inside a pack: nine packs of 2048 bytes end at 18432, so the noise splits
    // the tenth after 1568 bytes.
    damaged.insert(damaged.end(), f.bytes.begin(), f.bytes.begin() + 20000);
    for (int i = 0; i < 5000; ++i) damaged.push_back(uint8_t(rng()));
    damaged.insert(damaged.end(), f.bytes.begin() + 20000, f.bytes.end());
    kmedia::MemoryByteSource src(damaged);
    kmedia::PsDemuxer demux(src);
    ASSERT_EQ(demux.open(), PsDemuxStatus::ok);
    kmedia::Mpeg2VideoDecoder dec;
    FrameCounter counter;
    kmedia::PsDemuxPacket p;
    size_t video_bytes = 0;
    while (demux.read_packet(p) == PsDemuxStatus::ok)
        if (demux.streams()[p.stream].kind == PsElementaryKind::mpeg_video) {
            video_bytes += p.data.size();
            dec.decode(p.data, p.pts, counter);
        }
    // The decoder can still hold pictures when the packets end, so the count is complete only
    // after flush.
    dec.flush(counter);
    // 5777 bytes of noise went in, but the split packet can take some of them as payload, so the
    // lower bound is smaller. The upper bound leaves room for the real data that is dropped before
    // the next pack is found.
    EXPECT_GE(demux.skipped_bytes(), 4000u);
    EXPECT_LE(demux.skipped_bytes(), 5000u + 2048u);
    // No more than one pack's worth of video may be missing.
    EXPECT_GE(video_bytes + 2048, f.video_es.size());
    EXPECT_GE(counter.frames, frames - 2);
}

TEST(PsDemuxer, SeeksByPresentationTime) {
    const int frames = 120;
    const MuxedFile f = mux_video_and_lpcm(frames);
    kmedia::MemoryByteSource src(f.bytes);
    kmedia::PsDemuxer demux(src);
    ASSERT_EQ(demux.open(), PsDemuxStatus::ok);
    for (double seconds : {0.0, 1.0, 2.5, 3.9}) {
        // Targets count from the start time, which is not zero. The largest offset, 3.9 s or
        // 351000 ticks, still lies before the last of the 120 pictures at 119 * 3003 = 357357.
        const int64_t target = demux.start_time() + int64_t(seconds * 90000);
        ASSERT_EQ(demux.seek(target), PsDemuxStatus::ok);
        kmedia::PsDemuxPacket p;
        int64_t first = -1;
        // Audio packets and unstamped video packets are passed over, since only a stamped video
        // packet shows where the seek landed.
        while (first < 0 && demux.read_packet(p) == PsDemuxStatus::ok)
            if (demux.streams()[p.stream].kind == PsElementaryKind::mpeg_video && p.pts >= 0) first = p.pts;
        EXPECT_LE(first, target) << seconds;
        EXPECT_GE(first, target - 30000) << seconds;  // within a third of a second before
    }
}

// Going back to a packet's offset reads the same packets again from there, and the start
// offset open() leaves is where the first packet is.
TEST(PsDemuxer, ReturnsToAPacketItGaveOut) {
    const MuxedFile f = mux_video_and_lpcm(30);
    kmedia::MemoryByteSource src(f.bytes);
    kmedia::PsDemuxer demux(src);
    ASSERT_EQ(demux.open(), PsDemuxStatus::ok);
    const uint64_t begin = demux.position();
    std::vector<kmedia::PsDemuxPacket> packets;
    kmedia::PsDemuxPacket p;
    while (demux.read_packet(p) == PsDemuxStatus::ok) packets.push_back(p);
    ASSERT_GT(packets.size(), 20u);
    for (size_t i : {size_t{0}, packets.size() / 2, packets.size() - 1}) {
        // The first round goes through the offset saved right after open(), the others through the
        // offset stored in the packet itself.
        demux.set_position(i == 0 ? begin : packets[i].position);
        // Up to three packets are read after each jump, which shows that reading carries on
        // correctly and not just that one packet is found. The last round has one packet left,
        // which puts the reader at the end of the file for the check after the loop.
        for (size_t k = i; k < std::min(packets.size(), i + 3); ++k) {
            ASSERT_EQ(demux.read_packet(p), PsDemuxStatus::ok);
            EXPECT_EQ(p.position, packets[k].position);
            EXPECT_EQ(p.stream, packets[k].stream);
            EXPECT_EQ(p.pts, packets[k].pts);
            EXPECT_EQ(p.data, packets[k].data);
        }
    }
    EXPECT_EQ(demux.read_packet(p), PsDemuxStatus::end_of_stream);
}

TEST(PsDemuxer, RejectsWhatIsNoProgramStream) {
    std::vector<uint8_t> noise(100000);
    std::mt19937 rng(5);
    for (auto& b : noise) b = uint8_t(rng() & 0xfe);  // never 00 00 01 BA by chance
    for (size_t i = 0; i < noise.size(); i += 3) noise[i] |= 1;
    kmedia::MemoryByteSource src(noise);
    kmedia::PsDemuxer demux(src);
    EXPECT_EQ(demux.open(), PsDemuxStatus::not_program_stream);
    // A source without a single byte gets the same answer as noise.
    kmedia::MemoryByteSource empty({});
    kmedia::PsDemuxer d2(empty);
    EXPECT_EQ(d2.open(), PsDemuxStatus::not_program_stream);
}

// One file for ffmpeg to write. The name is used for the scratch directory and as the test's
// suffix, so it must keep to characters that googletest accepts there.
struct FfmpegPs {
    const char* name;
    const char* audio;    // ffmpeg audio options
    const char* format;
    PsElementaryKind kind;
};

class DemuxFfmpeg : public ::testing::TestWithParam<FfmpegPs> {};

TEST_P(DemuxFfmpeg, FindsStreamsAndDecodesEveryFrame) {
    const FfmpegPs& c = GetParam();
    ktest::ScratchDir dir(std::string("psdemux_") + c.name);
    const auto file = dir / "in.mpg";
    const int frames = 40;
    // The sine source has no end of its own, so -shortest stops the audio once the 40 video frames
    // are written. With -bf 2 the file has B pictures, whose coded order differs from the display
    // order.
    const auto r = ktest::run(std::string("ffmpeg -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                                          "-i sine=frequency=1000:sample_rate=48000 -frames:v ") +
                              std::to_string(frames) + " -shortest -c:v mpeg2video -b:v 6M -bf 2 " + c.audio +
                              " -ac 2 -f " + c.format + " -y " + ktest::quote(file.string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    kmedia::MemoryByteSource src(ktest::read_file(file));
    kmedia::PsDemuxer demux(src);
    ASSERT_EQ(demux.open(), PsDemuxStatus::ok);
    bool video = false, audio = false;
    for (const auto& s : demux.streams()) {
        // The flags accumulate over the streams, so the order in which the demuxer lists them does
        // not matter.
        video |= s.kind == PsElementaryKind::mpeg_video;
        audio |= s.kind == c.kind;
        if (s.kind == PsElementaryKind::lpcm_audio) {
            EXPECT_EQ(s.lpcm.sample_rate, 48000);
            EXPECT_EQ(s.lpcm.channels, 2);
        }
    }
    EXPECT_TRUE(video);
    EXPECT_TRUE(audio);
    kmedia::Mpeg2VideoDecoder dec;
    FrameCounter counter;
    kmedia::PsDemuxPacket p;
    size_t audio_bytes = 0;
    while (demux.read_packet(p) == PsDemuxStatus::ok) {
        if (demux.streams()[p.stream].kind == PsElementaryKind::mpeg_video) {
            // Packets end at arbitrary points of the video stream, so the decoder has to accept
            // partial pictures without an error.
            EXPECT_EQ(dec.decode(p.data, p.pts, counter), kmedia::VideoDecodeStatus::ok);
        } else {
            audio_bytes += p.data.size();
        }
    }
    dec.flush(counter);
    EXPECT_EQ(counter.frames, frames);
    EXPECT_GT(audio_bytes, 1000u);
    const double ff_duration = std::stod(ktest::run("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                                    ktest::quote(file.string())).output);
    // duration() is in 90 kHz ticks and ffprobe prints seconds, hence the division.
    EXPECT_NEAR(demux.duration() / 90000.0, ff_duration, 0.1);
}

// Two of ffmpeg's program stream formats, each with a different kind of audio, so both audio paths
// of the demuxer are used.
const FfmpegPs kFfmpegPs[] = {
    {"vob_mp2", "-c:a mp2 -b:a 224k", "vob", PsElementaryKind::mpeg_audio},
    {"dvd_lpcm", "-c:a pcm_dvd", "dvd", PsElementaryKind::lpcm_audio},
};
INSTANTIATE_TEST_SUITE_P(Files, DemuxFfmpeg, ::testing::ValuesIn(kFfmpegPs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
