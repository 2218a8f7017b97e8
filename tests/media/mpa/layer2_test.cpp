// Layer II against ffmpeg: ffmpeg decodes what we write cleanly and close to
// the input; we decode what ffmpeg writes close to ffmpeg's own decoding.
#include "media/mpa/layer2_decoder.h"
#include "media/mpa/layer2_encoder.h"
#include "tests/media/mpa/mpa_test_util.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace kmedia::mpa;
using namespace mpatest;

// Encodes 16-bit PCM and returns the whole stream, flushed. Failures are recorded with EXPECT, so
// the caller still gets whatever was produced.
std::vector<uint8_t> encode(const std::vector<int16_t>& pcm, EncoderConfig cfg) {
    Layer2Encoder enc;
    EXPECT_EQ(enc.configure(cfg), EncodeStatus::ok);
    CollectingSink sink;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2);
    // Odd chunk sizes: the encoder buffers across calls.
    const size_t chunk = 4 * 1000;
    // 4000 bytes is 1000 stereo samples: whole samples, but never a whole 1152-sample frame, so
    // frames have to be assembled from several calls.
    for (size_t i = 0; i < bytes.size(); i += chunk)
        EXPECT_EQ(enc.encode(bytes.subspan(i, std::min(chunk, bytes.size() - i)), sink), EncodeStatus::ok);
    EXPECT_EQ(enc.flush(sink), EncodeStatus::ok);
    return sink.bytes;
}

// Leaves a.mp2 in dir, where callers probe it afterwards. As ffmpeg runs with -v error, an empty
// log means it found nothing to complain about.
std::vector<int16_t> ffmpeg_decode(const ktest::ScratchDir& dir, const std::vector<uint8_t>& mp2, std::string* log = nullptr) {
    ktest::write_file(dir / "a.mp2", mp2);
    const auto r = ktest::run("ffmpeg -nostdin -v error -i " + ktest::quote((dir / "a.mp2").string()) +
                              " -f s16le -acodec pcm_s16le -y " + ktest::quote((dir / "a.pcm").string()));
    if (log) *log = r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const auto raw = ktest::read_file(dir / "a.pcm");
    std::vector<int16_t> pcm(raw.size() / 2);
    // Copies the s16le bytes straight into int16_t, which relies on a little-endian host.
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    return pcm;
}

// min_snr is in dB and is the floor for both ffmpeg's decoding and ours.
struct ToneCase {
    int rate, kbps;
    double min_snr;
};

class Layer2Tone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(Layer2Tone, FfmpegDecodesCleanlyAndClose) {
    const ToneCase c = GetParam();
    const auto pcm = stereo_tone(c.rate, 1.5, 1000, 0.5);
    const auto mp2 = encode(pcm, {c.rate, 2, c.kbps, 16});
    ktest::ScratchDir dir("mp2-tone");
    std::string log;
    const auto dec = ffmpeg_decode(dir, mp2, &log);
    EXPECT_EQ(log, "");
    const std::string info = ktest::probe(dir / "a.mp2");
    EXPECT_NE(info.find("codec_name=mp2"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=" + std::to_string(c.rate)), std::string::npos);
    EXPECT_NE(info.find("channels=2"), std::string::npos);
    // ffprobe reports bit/s, so 256 kbit/s must appear as 256000.
    EXPECT_NE(info.find("bit_rate=" + std::to_string(c.kbps * 1000)), std::string::npos) << info;
    int delay = 0;
    // The codec delays the sound, so input and output are lined up before they are compared; a
    // plain sample-by-sample difference would measure the shift.
    const double snr = snr_aligned(pcm, dec, 2, &delay);
    EXPECT_GE(snr, c.min_snr) << c.rate << " Hz " << c.kbps << " kbit/s";
    RecordProperty("snr_db", std::to_string(snr));

    // Our decoder gives the same sound.
    Layer2Decoder ours;
    std::vector<int16_t> mine;
    EXPECT_EQ(ours.decode(mp2, mine), DecodeStatus::ok);
    // The decoder holds the last frame until it sees the next header. At the end of the stream
    // none comes, so finish() has to release it before the output is measured.
    ours.finish(mine);
    EXPECT_EQ(ours.stats().bad_frames, 0);
    EXPECT_EQ(ours.stats().skipped_bytes, 0);
    EXPECT_GE(snr_aligned(pcm, mine, 2), c.min_snr);
}

// The floors follow the bit rate: 40 dB at 128 kbit/s, 50 at 192, 60 at 256 and 70 at 384. All
// three sample rates are covered.
INSTANTIATE_TEST_SUITE_P(Rates, Layer2Tone,
                         ::testing::Values(ToneCase{48000, 256, 60}, ToneCase{44100, 256, 60},
                                           ToneCase{32000, 256, 60}, ToneCase{48000, 128, 40},
                                           ToneCase{44100, 384, 70}, ToneCase{48000, 192, 50}));

TEST(Layer2Encoder, SpeechLikeSignalAt256) {
    const auto pcm = speech_like(48000, 2.0);
    const auto mp2 = encode(pcm, {48000, 2, 256, 16});
    ktest::ScratchDir dir("mp2-speech");
    std::string log;
    const auto dec = ffmpeg_decode(dir, mp2, &log);
    EXPECT_EQ(log, "");
    int delay = 0;
    const double snr = snr_aligned(pcm, dec, 2, &delay);
    EXPECT_GE(snr, 30.0);
    // An exact check, because the aligned SNR would stay high even if the delay changed.
    EXPECT_EQ(delay, 481);  // the filter bank pair's delay: 512 - 32 + 1
    RecordProperty("snr_db", std::to_string(snr));
}

TEST(Layer2Encoder, MonoStream) {
    const auto stereo = stereo_tone(44100, 1.0, 1000, 0.5);
    std::vector<int16_t> mono;
    // Takes the first channel of each interleaved pair.
    for (size_t i = 0; i < stereo.size(); i += 2) mono.push_back(stereo[i]);
    Layer2Encoder enc;
    ASSERT_EQ(enc.configure({44100, 1, 128, 16}), EncodeStatus::ok);
    CollectingSink sink;
    ASSERT_EQ(enc.encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(mono.data()), mono.size() * 2), sink),
              EncodeStatus::ok);
    ASSERT_EQ(enc.flush(sink), EncodeStatus::ok);
    ktest::ScratchDir dir("mp2-mono");
    std::string log;
    const auto dec = ffmpeg_decode(dir, sink.bytes, &log);
    EXPECT_EQ(log, "");
    EXPECT_NE(ktest::probe(dir / "a.mp2").find("channels=1"), std::string::npos);
    // 128 kbit/s for one channel gives the same share per channel as 256 for two, so the 60 dB
    // floor is the same.
    EXPECT_GE(snr_aligned(mono, dec, 1), 60.0);
}

TEST(Layer2Encoder, CrcProtectedFramesPassFfmpegsCheck) {
    const auto pcm = stereo_tone(48000, 0.5, 1000, 0.5);
    EncoderConfig cfg{48000, 2, 256, 16};
    cfg.crc = true;
    auto mp2 = encode(pcm, cfg);
    ktest::ScratchDir dir("mp2-crc");
    ktest::write_file(dir / "c.mp2", mp2);
    // With explode, ffmpeg treats a CRC mismatch as an error rather than only noting it, so a
    // clean exit and empty output show that the checksums match.
    auto r = ktest::run("ffmpeg -nostdin -v error -err_detect crccheck+explode -i " +
                        ktest::quote((dir / "c.mp2").string()) + " -f null -");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "");
    Layer2Decoder dec;
    std::vector<int16_t> out;
    dec.decode(mp2, out);
    dec.finish(out);
    EXPECT_EQ(dec.stats().bad_frames, 0);
    EXPECT_GE(snr_aligned(pcm, out, 2), 60.0);

    // A flipped allocation bit in frame 3 fails its CRC: that frame plays as silence.
    mp2[3 * 768 + 7] ^= 0x10;
    Layer2Decoder damaged;
    std::vector<int16_t> out2;
    damaged.decode(mp2, out2);
    damaged.finish(out2);
    EXPECT_EQ(damaged.stats().bad_frames, 1);
    // The bad frame must still take up its 1152 samples per channel, or everything after it would
    // play early.
    EXPECT_EQ(out2.size(), out.size());
    ktest::write_file(dir / "c.mp2", mp2);
    // Run without explode this time: only the presence of a complaint is checked, not the exit
    // code.
    r = ktest::run("ffmpeg -nostdin -v error -err_detect crccheck -i " + ktest::quote((dir / "c.mp2").string()) +
                   " -f null -");
    EXPECT_NE(r.output, "");  // ffmpeg sees the same damage
}

TEST(Layer2Encoder, TwentyFourBitInputMatchesSixteen) {
    const auto pcm16 = stereo_tone(48000, 0.5, 1000, 0.5);
    std::vector<uint8_t> pcm24;
    for (int16_t v : pcm16) {
        // Scaling by 256 puts the 16-bit value in the upper two of three little-endian bytes: 1
        // becomes 00 01 00 and -1 becomes 00 ff ff.
        const int32_t s = int32_t(v) * 256;
        pcm24.push_back(static_cast<uint8_t>(s));
        pcm24.push_back(static_cast<uint8_t>(s >> 8));
        pcm24.push_back(static_cast<uint8_t>(s >> 16));
    }
    Layer2Encoder enc;
    ASSERT_EQ(enc.configure({48000, 2, 256, 24}), EncodeStatus::ok);
    CollectingSink sink;
    // A 24-bit stereo sample is 6 bytes, so 7 is refused. The call must also leave nothing
    // buffered, since the stream that follows has to match the 16-bit one byte for byte.
    EXPECT_EQ(enc.encode(std::span<const uint8_t>(pcm24.data(), 7), sink), EncodeStatus::invalid_input);
    ASSERT_EQ(enc.encode(pcm24, sink), EncodeStatus::ok);
    ASSERT_EQ(enc.flush(sink), EncodeStatus::ok);
    EXPECT_EQ(sink.bytes, encode(pcm16, {48000, 2, 256, 16}));
}

TEST(Layer2Encoder, FrameSizesFollowTheRate) {
    // 44.1 kHz at 128 kbit/s: 417 or 418 bytes, averaging 417.96.
    const auto pcm = stereo_tone(44100, 2.0, 440, 0.3);
    Layer2Encoder enc;
    ASSERT_EQ(enc.configure({44100, 2, 128, 16}), EncodeStatus::ok);
    struct Sizes : PacketSink {
        std::vector<size_t> sizes;
        std::vector<int64_t> starts;
        bool on_packet(std::span<const uint8_t> f, int64_t first) override {
            sizes.push_back(f.size());
            starts.push_back(first);
            return true;
        }
    } sink;
    enc.encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2), sink);
    // Two seconds is 88200 samples, or 76 full frames. There is no flush, so the tail does not
    // count.
    ASSERT_GE(sink.sizes.size(), 70u);
    size_t total = 0;
    for (size_t i = 0; i < sink.sizes.size(); ++i) {
        EXPECT_TRUE(sink.sizes[i] == 417 || sink.sizes[i] == 418) << sink.sizes[i];
        // The sink is given the index of each frame's first sample, per channel: 0, 1152, 2304 and
        // so on.
        EXPECT_EQ(sink.starts[i], int64_t(i) * 1152);
        total += sink.sizes[i];
    }
    // Over some 76 frames one padding byte moves the mean by about 0.013, so the tolerance allows
    // for rounding at the end but not for padding that drifts.
    EXPECT_NEAR(double(total) / sink.sizes.size(), 144000.0 * 128 / 44100, 0.02);
}

TEST(Layer2Encoder, RejectsBadConfigurations) {
    Layer2Encoder enc;
    CollectingSink sink;
    // Encoding before any configure must be reported, even with empty input.
    EXPECT_EQ(enc.encode({}, sink), EncodeStatus::not_configured);
    // Each refused call changes one setting: a sample rate outside 32, 44.1 and 48 kHz, a bit rate
    // Layer II does not have, a rate too low for this stereo setup, three channels, and 20-bit
    // samples.
    EXPECT_EQ(enc.configure({22050, 2, 256, 16}), EncodeStatus::invalid_config);
    EXPECT_EQ(enc.configure({48000, 2, 250, 16}), EncodeStatus::invalid_config);
    EXPECT_EQ(enc.configure({48000, 2, 64, 16}), EncodeStatus::invalid_config);
    EXPECT_EQ(enc.configure({48000, 3, 256, 16}), EncodeStatus::invalid_config);
    EXPECT_EQ(enc.configure({48000, 2, 256, 20}), EncodeStatus::invalid_config);
    // A valid setup must still be accepted after the refusals, so a failed configure does not
    // leave the encoder stuck.
    EXPECT_EQ(enc.configure({48000, 1, 128, 16}), EncodeStatus::ok);
}

struct FfmpegCase {
    int rate, kbps, channels;
};

class Layer2FfmpegWritten : public ::testing::TestWithParam<FfmpegCase> {};

// ffmpeg writes the stream and also decodes it to the reference, so any difference comes from the
// two decoders and not from encoding loss.
TEST_P(Layer2FfmpegWritten, DecodesLikeFfmpeg) {
    const FfmpegCase c = GetParam();
    ktest::ScratchDir dir("mp2-ff");
    const std::string mp2 = (dir / "ff.mp2").string(), ref = (dir / "ref.pcm").string();
    // The channels carry different signals, so swapped or merged channels would show in the
    // comparison. For the mono case -ac 1 mixes them down.
    auto r = ktest::run("ffmpeg -nostdin -v error -f lavfi -i \"sine=frequency=700:sample_rate=" + std::to_string(c.rate) +
                        ",aeval=val(0)*0.6+0.1*sin(2*PI*5000*t)|val(0)*0.3:c=stereo\" -t 1 -ac " +
                        std::to_string(c.channels) + " -c:a mp2 -b:a " + std::to_string(c.kbps) + "k -y " +
                        ktest::quote(mp2));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = ktest::run("ffmpeg -nostdin -v error -i " + ktest::quote(mp2) + " -f s16le -y " + ktest::quote(ref));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto raw = ktest::read_file(ref);
    std::vector<int16_t> want(raw.size() / 2);
    std::memcpy(want.data(), raw.data(), want.size() * 2);

    Layer2Decoder dec;
    std::vector<int16_t> got;
    const auto bytes = ktest::read_file(mp2);
    // Fed in small pieces, as a demultiplexer would.
    for (size_t i = 0; i < bytes.size(); i += 333)
        ASSERT_EQ(dec.decode(std::span<const uint8_t>(bytes).subspan(i, std::min<size_t>(333, bytes.size() - i)), got),
                  DecodeStatus::ok);
    dec.finish(got);
    EXPECT_EQ(dec.sample_rate(), c.rate);
    EXPECT_EQ(dec.channels(), c.channels);
    EXPECT_EQ(dec.stats().bad_frames, 0);
    // Must hold before the loop below, which indexes both vectors by the same i. It also shows
    // that our decoder neither drops nor adds a frame.
    ASSERT_EQ(got.size(), want.size());
    int peak = 0;
    // The subtraction is done in int, so even 32767 - (-32768) = 65535 does not wrap.
    for (size_t i = 0; i < got.size(); ++i) peak = std::max(peak, std::abs(got[i] - want[i]));
    EXPECT_LE(peak, 2);  // ffmpeg's fixed-point synthesis against our float one
    RecordProperty("peak_lsb", std::to_string(peak));
}

// 44100 Hz at 192 kbit/s averages 626.94 bytes a frame, so that case also covers padded frames;
// the last case covers mono.
INSTANTIATE_TEST_SUITE_P(Streams, Layer2FfmpegWritten,
                         ::testing::Values(FfmpegCase{48000, 256, 2}, FfmpegCase{44100, 192, 2},
                                           FfmpegCase{32000, 384, 2}, FfmpegCase{48000, 128, 1}));

} // namespace
