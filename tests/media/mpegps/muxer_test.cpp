/*
 * Tests PsMuxer by checking the bytes it writes and by letting ffmpeg judge the result. Each
 * MuxOracle case encodes video, prepares one kind of audio, and writes both in time order between
 * start() and finish(). The output is then checked for its pack layout and clock values, probed
 * and decoded by the ffmpeg tools, and for LPCM compared sample by sample with the input. The
 * remaining tests cover calls in the wrong order, bad arguments and a sink that stops accepting
 * data.
 */
#include "media/mpegps/ps_muxer.h"
#include "media/mpegps/ps_syntax.h"
#include "tests/media/mpegps/ps_test_support.h"

#include <gtest/gtest.h>

namespace {

using kmedia::PsMuxer;
using kmedia::PsMuxStatus;
using kmedia::PsStreamKind;

struct FileSink : kmedia::MemoryByteSink {};

// Every pack is 2048 bytes and starts with a pack start code; the program end
// code closes the stream.
void expect_pack_structure(const std::vector<uint8_t>& b) {
    // The smallest valid output is one pack followed by the four bytes of the end code.
    ASSERT_GE(b.size(), 2048u + 4);
    EXPECT_EQ((b.size() - 4) % 2048, 0u);
    // The condition leaves out the end code: with two packs the size is 4100, and p = 4096 stops
    // the loop.
    for (size_t p = 0; p + 4 < b.size(); p += 2048) {
        ASSERT_EQ(b[p], 0);
        ASSERT_EQ(b[p + 1], 0);
        ASSERT_EQ(b[p + 2], 1);
        ASSERT_EQ(b[p + 3], 0xba) << "pack at " << p;
    }
    const uint8_t end[4] = {0, 0, 1, 0xb9};
    EXPECT_TRUE(std::equal(end, end + 4, b.end() - 4));
}

// A decoder's buffer is fed by SCR: every pack must arrive (SCR) before the
// time stamp it carries, and the clock must never run backwards.
void expect_scr_before_timestamps(const std::vector<uint8_t>& b) {
    // Starting below zero lets a first clock value of 0 pass.
    int64_t previous = -1;
    for (size_t p = 0; p + 2048 <= b.size(); p += 2048) {
        const uint8_t* h = &b[p + 4];
        // The 33 bits of the clock base are spread over five bytes with marker bits in between,
        // which the masks remove. The 27 MHz extension is left out, so the result is in the same
        // 90 kHz ticks as the time stamps.
        const int64_t scr = (int64_t(h[0] & 0x38) << 27) | (int64_t(h[0] & 3) << 28) | (int64_t(h[1]) << 20) |
                            (int64_t(h[2] & 0xf8) << 12) | (int64_t(h[2] & 3) << 13) | (int64_t(h[3]) << 5) |
                            (h[4] >> 3);
        EXPECT_GE(scr, previous) << "pack at " << p;
        previous = scr;
        // The pack header takes 14 bytes when it carries no stuffing, so q then points at the
        // first start code after it.
        size_t q = p + 14;
        // A system header is skipped by its own length plus the 6 bytes before its content; a
        // length of 12 moves q by 18.
        if (b[q + 3] == 0xbb) q += 6 + ((b[q + 4] << 8) | b[q + 5]);
        // The top bit of this flag byte says that a presentation time is present, which then
        // starts at byte 9 of the packet. Only the first packet after the headers is looked at in
        // each pack.
        if (b[q + 7] & 0x80) {
            int64_t pts = 0;
            ASSERT_TRUE(kmedia::ps::read_timestamp(&b[q + 9], pts));
            EXPECT_LE(scr, pts) << "pack at " << p;
        }
    }
}

// audio_codec is the codec name expected in the probe output. lpcm_bits chooses the packing
// function and has no such role for the MP2 case.
struct MuxCase {
    const char* name;
    PsStreamKind audio;
    int lpcm_bits;
    const char* audio_codec;
};

class MuxOracle : public ::testing::TestWithParam<MuxCase> {};

TEST_P(MuxOracle, FfmpegSeesBothStreamsAndDecodesCleanly) {
    const MuxCase& c = GetParam();
    ktest::ScratchDir dir(std::string("mpegps_") + c.name);
    const int frames = 45, rate = 48000;
    const auto video = pstest::encode_video(720, 480, frames, 30000, 1001);
    // 45 frames last 1.5015 s.
    const double seconds = frames * 1001.0 / 30000;

    kmedia::MemoryByteSink sink;
    PsMuxer mux(sink);
    const int v = mux.add_stream({PsStreamKind::mpeg_video, 16'000'000, {}});
    kmedia::PsStreamConfig ac;
    ac.kind = c.audio;
    ac.lpcm = {rate, 2, c.lpcm_bits};
    const int a = mux.add_stream(ac);
    ASSERT_GE(v, 0);
    ASSERT_GE(a, 0);
    ASSERT_EQ(mux.start(), PsMuxStatus::ok);

    // Audio packets of the right kind with their times, interleaved with video
    // in the order a capture graph delivers them: roughly by time.
    struct AudioUnit {
        std::vector<uint8_t> data;
        int64_t pts;
    };
    std::vector<AudioUnit> audio;
    std::vector<int16_t> pcm;
    if (c.audio == PsStreamKind::lpcm_audio) {
        const int total = static_cast<int>(seconds * rate);
        pcm = pstest::make_tone(rate, total);
        const int chunk = 1600;  // 1/30 s
        // Only whole chunks are sent: about 72072 samples give 45 chunks of 1600, and the few left
        // over stay out of the file.
        for (int s = 0; s + chunk <= total; s += chunk) {
            AudioUnit u;
            // Sample 1600 falls at tick 3000. The product needs 64 bits, since 70400 * 90000 is
            // over six thousand million.
            u.pts = int64_t(s) * 90000 / rate;
            if (c.lpcm_bits == 16) {
                kmedia::pack_lpcm_16(ac.lpcm, {pcm.data() + 2 * s, size_t(2 * chunk)}, u.data);
            } else {
                std::vector<int32_t> wide(pcm.begin() + 2 * s, pcm.begin() + 2 * (s + chunk));
                // Multiplying by 256 moves a 16 bit sample into the upper bits of a 24 bit one and
                // leaves the low byte zero, so going back to 16 bits returns the original value.
                for (auto& x : wide) x *= 256;
                kmedia::pack_lpcm_24(ac.lpcm, wide, u.data);
            }
            audio.push_back(std::move(u));
        }
    } else {
        auto mp2 = pstest::ffmpeg_mp2_frames(dir.path(), rate, seconds);
        ASSERT_GT(mp2.size(), 10u);
        // A Layer II frame holds 1152 samples per channel, so at 48 kHz the stamps advance by 2160
        // ticks.
        for (size_t i = 0; i < mp2.size(); ++i) audio.push_back({mp2[i], int64_t(i) * 1152 * 90000 / rate});
    }
    size_t ai = 0;
    for (const auto& pic : video) {
        // Audio that starts at the same time as a picture goes in ahead of it.
        while (ai < audio.size() && audio[ai].pts <= pic.pts) {
            ASSERT_EQ(mux.write(a, {audio[ai].data, audio[ai].pts, -1}), PsMuxStatus::ok);
            ++ai;
        }
        ASSERT_EQ(mux.write(v, {pic.data, pic.pts, pic.pts}), PsMuxStatus::ok);
    }
    // Audio later than the last picture still has to be written before finish().
    for (; ai < audio.size(); ++ai)
        ASSERT_EQ(mux.write(a, {audio[ai].data, audio[ai].pts, -1}), PsMuxStatus::ok);
    ASSERT_EQ(mux.finish(), PsMuxStatus::ok);

    expect_pack_structure(sink.bytes());
    expect_scr_before_timestamps(sink.bytes());
    const auto file = dir / "out.mpg";
    ktest::write_file(file, sink.bytes());
    const std::string probe = ktest::probe(file);
    if (getenv("PS_VERBOSE")) std::printf("%s\n", probe.c_str());
    EXPECT_NE(probe.find("format_name=mpeg"), std::string::npos) << probe;
    EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("codec_name=") + c.audio_codec), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    const auto check = ktest::decode_check(file);
    EXPECT_EQ(check.exit_code, 0);
    // A decoder can report errors and still exit with 0, so its output has to be empty as well.
    EXPECT_EQ(check.output, "");

    const auto count = ktest::run("ffprobe -v error -count_frames -select_streams v -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 " + ktest::quote(file.string()));
    EXPECT_EQ(std::stoi(count.output), frames);

    if (c.audio == PsStreamKind::lpcm_audio) {
        // LPCM is lossless: the decoded samples are the ones we put in.
        const auto raw = dir / "audio.raw";
        ASSERT_EQ(ktest::run("ffmpeg -v error -i " + ktest::quote(file.string()) +
                             " -map 0:a -f s16le -y " + ktest::quote(raw.string()))
                      .exit_code,
                  0);
        const auto bytes = ktest::read_file(raw);
        // The count comes from the chunks sent, not from the tone's length, because the incomplete
        // last chunk was never written. 45 chunks make 144000 values, or 288000 bytes.
        const size_t sent = audio.size() * 1600 * 2;
        ASSERT_EQ(bytes.size(), sent * 2);
        for (size_t i = 0; i < sent; ++i) {
            // The raw file is little-endian, so the bytes are joined explicitly and the result
            // does not depend on the host's byte order.
            const int16_t got = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
            ASSERT_EQ(got, pcm[i]) << "sample " << i;
        }
    }
}

const MuxCase kMuxCases[] = {
    {"lpcm16", PsStreamKind::lpcm_audio, 16, "pcm_dvd"},
    {"lpcm24", PsStreamKind::lpcm_audio, 24, "pcm_dvd"},
    {"mp2", PsStreamKind::mpeg_audio, 16, "mp2"},
};
INSTANTIATE_TEST_SUITE_P(Audio, MuxOracle, ::testing::ValuesIn(kMuxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One multiplexer goes through the whole sequence, so the test also shows that a refused call
// leaves it usable: after the failed start() a stream can still be added, and after the refused
// writes a good one succeeds.
TEST(PsMuxer, RejectsMisuse) {
    kmedia::MemoryByteSink sink;
    PsMuxer mux(sink);
    const uint8_t byte[4] = {1, 2, 3, 4};
    EXPECT_EQ(mux.write(0, {byte, 0, -1}), PsMuxStatus::not_started);
    EXPECT_EQ(mux.start(), PsMuxStatus::invalid_argument);  // no streams
    kmedia::PsStreamConfig bad;
    bad.kind = PsStreamKind::lpcm_audio;
    // The rate of 22050 Hz is not among those that LPCM in a program stream can carry.
    bad.lpcm = {22050, 2, 16};
    EXPECT_EQ(mux.add_stream(bad), -1);
    kmedia::PsStreamConfig lpcm;
    lpcm.kind = PsStreamKind::lpcm_audio;
    const int s = mux.add_stream(lpcm);
    ASSERT_EQ(mux.start(), PsMuxStatus::ok);
    EXPECT_EQ(mux.add_stream(lpcm), -1);  // after start
    // A 16 bit stereo sample pair takes 4 bytes, so 3 bytes cannot be split into whole samples.
    EXPECT_EQ(mux.write(s, {{byte, 3}, 0, -1}), PsMuxStatus::invalid_argument);  // partial sample
    EXPECT_EQ(mux.write(7, {byte, 0, -1}), PsMuxStatus::invalid_argument);
    EXPECT_EQ(mux.write(s, {byte, 0, -1}), PsMuxStatus::ok);
    EXPECT_EQ(mux.finish(), PsMuxStatus::ok);
    expect_pack_structure(sink.bytes());
}

// Accepts two writes and refuses from the third on.
struct FailingSink : kmedia::SeekableByteSink {
    int writes_left = 2;
    bool write(std::span<const uint8_t>) override { return writes_left-- > 0; }
    bool seek(uint64_t) override { return false; }
    uint64_t position() const override { return 0; }
};

TEST(PsMuxer, ReportsWriteFailure) {
    FailingSink sink;
    PsMuxer mux(sink);
    const int v = mux.add_stream({PsStreamKind::mpeg_video, 0, {}});
    ASSERT_EQ(mux.start(), PsMuxStatus::ok);
    // 20000 bytes need at least ten packs of 2048, far more than the sink accepts, so the failure
    // shows within this one write.
    std::vector<uint8_t> big(20000, 0x55);
    EXPECT_EQ(mux.write(v, {big, 0, -1}), PsMuxStatus::write_failed);
    // The error must persist: later writes and finish() report it too, so a caller who checks only
    // the end still learns of it.
    EXPECT_EQ(mux.write(v, {big, 3000, -1}), PsMuxStatus::write_failed);
    EXPECT_EQ(mux.finish(), PsMuxStatus::write_failed);
}

} // namespace
