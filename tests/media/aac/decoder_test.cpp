/*
 * Checks the AAC decoder mainly against ffmpeg: both decode the same stream, and the 16-bit
 * results may differ only by a small RMS and peak error. decode_adts and ffmpeg_pcm produce the
 * two sides and difference measures them. The streams come from ffmpeg's encoder, as ADTS or
 * inside an MP4, and from the project's own encoder; substituted noise is compared by level
 * instead. The remaining tests feed damaged frames, bad configurations and a stored corpus.
 */
#include "media/aac/adts.h"
#include "media/aac/decoder.h"
#include "media/aac/encoder.h"
#include "media/mp4/mp4_reader.h"
#include "tests/media/aac/decoder_fuzz_input.h"
#include "tests/media/aac/signals.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace kmedia::aac;
using ktest::quote;

// Decodes a whole ADTS stream; counts frames that failed.
std::vector<int16_t> decode_adts(const std::vector<uint8_t>& bytes, int* failures = nullptr, int* channels = nullptr) {
    AacDecoder dec;
    std::vector<int16_t> pcm;
    size_t pos = 0;
    int bad = 0;
    while (pos < bytes.size()) {
        size_t size = 0;
        AacStatus st = dec.decode_adts_frame(std::span<const uint8_t>(bytes).subspan(pos), pcm, size);
        if (st != AacStatus::ok) ++bad;
        // Without a usable frame length there is no next position, so decoding stops here; a bad
        // frame whose size is known is counted and stepped over.
        if (size == 0 || size > bytes.size() - pos) break;
        pos += size;
    }
    if (failures) *failures = bad;
    if (channels) *channels = dec.channels();
    return pcm;
}

// Has ffmpeg write headerless little-endian 16-bit samples next to the input, then joins each byte
// pair: 0x34 0x12 becomes 0x1234.
std::vector<int16_t> ffmpeg_pcm(const std::filesystem::path& f, int channels) {
    auto raw = f.string() + ".pcm";
    ktest::run("ffmpeg -nostdin -v error -y -i " + quote(f.string()) + " -f s16le -ac " + std::to_string(channels) +
               " " + quote(raw));
    auto b = ktest::read_file(raw);
    std::vector<int16_t> out(b.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return out;
}

// Error between two sample sequences, in steps of the 16-bit output.
struct Difference {
    double rms = 0;
    int peak = 0;
};

// Compares the common prefix, with interleaved channels taken together. Errors of 0, 1, 1 and 2
// give a peak of 2 and an RMS of sqrt(6 / 4), about 1.22.
Difference difference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    Difference d;
    const size_t n = std::min(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        int e = std::abs(int(a[i]) - int(b[i]));
        d.peak = std::max(d.peak, e);
        sum += double(e) * e;
    }
    // With nothing to compare, the RMS is set far over the limit, so that empty output cannot pass
    // as a perfect match.
    d.rms = n ? std::sqrt(sum / double(n)) : 1e9;
    return d;
}

// The conformance bound for 16-bit output: RMS error under 2^-15 of full scale
// divided by sqrt(12) times two, and no sample more than a few steps off.
// Measured: 0.02-0.03 LSB RMS, 1 LSB peak against ffmpeg on every stream here.
constexpr double kMaxRms = 2.0 / 3.4641;
// The RMS limit is about 0.577, and this one catches lone bad samples that the average hides: a
// single error of 100 in 176400 samples gives an RMS of only 0.24.
constexpr int kMaxPeak = 4;

// For each case ffmpeg synthesises and encodes two seconds of sound chosen to bring out certain
// coding tools. Noise substitution is off throughout, because substituted noise would not match
// sample by sample.
TEST(AacDecoder, MatchesFfmpegOnFfmpegsOwnStreams) {
    struct Case {
        const char* name;
        const char* source;  // lavfi input
        int channels;
        const char* options;
    };
    const Case cases[] = {
        {"stereo 44.1k tones and noise, M/S", "sine=f=440:r=44100,aeval=val(0)+0.2*random(0)|0.5*val(0)", 2,
         "-b:a 128k -aac_pns 0"},
        // At 48 kbit/s ffmpeg codes the high bands of this one in intensity stereo.
        {"stereo 44.1k intensity stereo, all windows",
         "aevalsrc=if(lt(mod(t\\,0.3)\\,0.01)\\,0.8*random(0)*exp(-300*mod(t\\,0.3))\\,0)+0.3*sin(2*PI*300*t)+0.1*random(1)|"
         "0.3*sin(2*PI*300*t)+0.08*random(1)+0.1*sin(2*PI*9000*t):s=44100",
         2, "-b:a 48k -aac_is 1 -aac_pns 0"},
        {"mono 48k", "sine=f=1000:r=48000", 1, "-b:a 96k -aac_pns 0"},
        // Decaying noise bursts: ffmpeg codes these with TNS in short windows.
        {"stereo 44.1k bursts, TNS", "aevalsrc=random(0)*exp(-200*mod(t\\,0.02)):s=44100", 2, "-b:a 128k -aac_tns 1 -aac_pns 0"},
        {"stereo 32k clicks (short windows)", "aevalsrc=if(lt(mod(t\\,0.3)\\,0.003)\\,0.8*random(0)\\,0.05*sin(2*PI*300*t))|0.4*sin(2*PI*700*t):s=32000",
         2, "-b:a 128k -aac_pns 0"},
    };
    ktest::ScratchDir dir("aac_dec");
    for (const auto& c : cases) {
        auto path = dir / "ff.aac";
        auto made = ktest::run("ffmpeg -nostdin -v error -y -f lavfi -i \"" + std::string(c.source) + "\" -t 2 -ac " +
                               std::to_string(c.channels) + " -c:a aac " + c.options + " -f adts " + quote(path.string()));
        ASSERT_EQ(made.exit_code, 0) << made.output;
        // Both start at values the checks below reject, so a result that was never filled in
        // cannot pass.
        int failures = -1, channels = 0;
        auto ours = decode_adts(ktest::read_file(path), &failures, &channels);
        EXPECT_EQ(failures, 0) << c.name;
        EXPECT_EQ(channels, c.channels) << c.name;
        auto theirs = ffmpeg_pcm(path, c.channels);
        // difference looks only at the common prefix, so missing or extra samples have to be
        // caught here.
        ASSERT_EQ(ours.size(), theirs.size()) << c.name;
        auto d = difference(ours, theirs);
        std::printf("%-45s rms %.3f LSB, peak %d LSB\n", c.name, d.rms, d.peak);
        EXPECT_LT(d.rms, kMaxRms) << c.name;
        EXPECT_LE(d.peak, kMaxPeak) << c.name;
    }
}

// Decodes our encoder's packets twice, bare and with ADTS headers, and expects identical samples
// before measuring the result against ffmpeg's decode of the same bytes.
TEST(AacDecoder, DecodesOurEncoderAsFfmpegDoes) {
    ktest::ScratchDir dir("aac_dec_ours");
    const uint32_t rate = 48000;
    auto pcm = aactest::make_speech_like(rate, 2.0);
    AacEncoder enc;
    ASSERT_EQ(enc.open({rate, 2, 192000, PcmFormat::s16}), AacStatus::ok);
    std::vector<AacPacket> packets;
    enc.encode(aactest::to_s16_bytes(pcm), packets);
    enc.flush(packets);
    std::vector<uint8_t> adts;
    AacDecoder raw;
    ASSERT_EQ(raw.open(enc.audio_specific_config()), AacStatus::ok);
    std::vector<int16_t> from_raw;
    for (const auto& p : packets) {
        auto a = enc.to_adts(p);
        adts.insert(adts.end(), a.begin(), a.end());
        // decode_frame appends to its output, so from_raw grows into the whole stream.
        ASSERT_EQ(raw.decode_frame(p.data, from_raw), AacStatus::ok);
    }
    auto path = dir / "ours.aac";
    ktest::write_file(path, adts);
    auto ours = decode_adts(adts);
    EXPECT_EQ(ours, from_raw);
    auto d = difference(ours, ffmpeg_pcm(path, 2));
    std::printf("our stream: rms %.3f LSB, peak %d LSB\n", d.rms, d.peak);
    EXPECT_LT(d.rms, kMaxRms);
    EXPECT_LE(d.peak, kMaxPeak);
}

// Here the configuration comes from the MP4 track and the frames are bare samples, without ADTS
// headers.
TEST(AacDecoder, DecodesAacFromFfmpegsMp4) {
    ktest::ScratchDir dir("aac_dec_mp4");
    auto path = dir / "ff.m4a";
    ASSERT_EQ(ktest::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=600:r=44100 -t 1.5 -ac 2 -c:a aac -aac_pns 0 " +
                         quote(path.string()))
                  .exit_code,
              0);
    auto file = ktest::read_file(path);
    kmedia::MemorySource src(file);
    kmedia::Mp4Reader reader;
    ASSERT_EQ(reader.open(src), kmedia::Mp4Status::ok);
    const auto& t = reader.tracks()[0];
    AacDecoder dec;
    ASSERT_EQ(dec.open(t.audio_specific_config), AacStatus::ok);
    std::vector<int16_t> pcm;
    std::vector<uint8_t> frame;
    for (size_t i = 0; i < t.samples.size(); ++i) {
        ASSERT_EQ(reader.read_sample(0, i, frame), kmedia::Mp4Status::ok);
        ASSERT_EQ(dec.decode_frame(frame, pcm), AacStatus::ok) << i;
    }
    // ffmpeg trims the priming frame of an ordinary MP4; so do we, here, by hand.
    auto theirs = ffmpeg_pcm(path, 2);
    // One frame is 1024 samples in each of two channels, hence 2048 values.
    std::vector<int16_t> trimmed(pcm.begin() + 2 * 1024, pcm.end());
    // Our output consists of whole frames and may run past the end of ffmpeg's, so the surplus
    // tail is cut before comparing.
    ASSERT_GE(trimmed.size(), theirs.size());
    trimmed.resize(theirs.size());
    auto d = difference(trimmed, theirs);
    EXPECT_LT(d.rms, kMaxRms);
    EXPECT_LE(d.peak, kMaxPeak);
}

TEST(AacDecoder, NoiseSubstitutionKeepsTheLevel) {
    ktest::ScratchDir dir("aac_dec_pns");
    auto path = dir / "pns.aac";
    ASSERT_EQ(ktest::run("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=c=pink:r=44100:a=0.3 -t 2 -ac 2 -c:a aac "
                         "-b:a 64k -aac_pns 1 -f adts " + quote(path.string()))
                  .exit_code,
              0);
    int failures = -1;
    auto ours = decode_adts(ktest::read_file(path), &failures);
    EXPECT_EQ(failures, 0);
    auto theirs = ffmpeg_pcm(path, 2);
    ASSERT_EQ(ours.size(), theirs.size());
    // Substituted noise differs sample by sample; its level must not.
    for (size_t s = 4096 * 2; s + 8192 <= ours.size(); s += 8192) {
        // Energies are summed over 8192 interleaved values, 4096 per channel. The first such block
        // and any short remainder at the end are left out.
        double eo = 0, et = 0;
        for (size_t i = s; i < s + 8192; ++i) {
            eo += double(ours[i]) * ours[i];
            et += double(theirs[i]) * theirs[i];
        }
        // Half a decibel either way allows energy ratios from about 0.89 to 1.12.
        EXPECT_NEAR(10 * std::log10(eo / et), 0.0, 0.5) << s;
    }
}

// Damages good frames in three ways by turns. A failed decode must append nothing and an accepted
// one exactly one frame. The same decoder meets all of them, and the fixed seed makes a failure
// repeatable.
TEST(AacDecoder, BrokenFramesFailCleanly) {
    const uint32_t rate = 44100;
    AacEncoder enc;
    ASSERT_EQ(enc.open({rate, 2, 128000, PcmFormat::s16}), AacStatus::ok);
    std::vector<AacPacket> packets;
    enc.encode(aactest::to_s16_bytes(aactest::make_speech_like(rate, 1.0)), packets);
    enc.flush(packets);
    std::mt19937 rng(99);
    AacDecoder dec;
    ASSERT_EQ(dec.open(enc.audio_specific_config()), AacStatus::ok);
    std::vector<int16_t> pcm;
    int errors = 0;
    for (int n = 0; n < 3000; ++n) {
        // This is a copy, so the packets stay intact for the good-frame check after the loop.
        auto frame = packets[size_t(n) % packets.size()].data;
        switch (n % 3) {
        case 0: frame.resize(rng() % frame.size()); break;  // cut short
        case 1:
            // Flips one to five bits; a bit picked twice is restored.
            for (int k = 0; k < 1 + n % 5; ++k) frame[rng() % frame.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        default:
            for (auto& b : frame) b = static_cast<uint8_t>(rng());
        }
        const size_t before = pcm.size();
        AacStatus st = dec.decode_frame(frame, pcm);
        if (st != AacStatus::ok) {
            ++errors;
            EXPECT_EQ(pcm.size(), before);
        } else {
            // Stereo output is 1024 samples per channel, 2048 values.
            EXPECT_EQ(pcm.size(), before + 2048);
        }
        pcm.clear();
    }
    // Some damaged frames still parse as valid ones, so not every decode has to fail, but more
    // than half must.
    EXPECT_GT(errors, 1500);
    // And a good frame still decodes after all that.
    EXPECT_EQ(dec.decode_frame(packets[3].data, pcm), AacStatus::ok);

    // The object type is the top five bits: 0x0a is 00001 010.
    std::vector<uint8_t> asc = {0x0a, 0x10};  // object type 1 (Main)
    EXPECT_EQ(dec.open(asc), AacStatus::unsupported);
    // Object type, rate index and channel configuration take 5 + 4 + 4 bits, more than one byte
    // holds.
    EXPECT_EQ(dec.open(std::vector<uint8_t>{0x12}), AacStatus::malformed);
    AacDecoder closed;
    EXPECT_EQ(closed.decode_frame(packets[0].data, pcm), AacStatus::bad_state);
    size_t size = 0;
    // ADTS decoding needs no open, since each header carries the configuration; three bytes are
    // simply too short for a 7-byte header.
    EXPECT_EQ(closed.decode_adts_frame(std::vector<uint8_t>(3, 0xff), pcm, size), AacStatus::malformed);
}

TEST(AacDecoder, FuzzFindingsStayFixed) {
    // Each once made the decoder write NaN into 16-bit output.
    size_t cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(AAC_CORPUS)) {
        auto bytes = ktest::read_file(entry.path());
        aactest::decode_fuzz_input(bytes.data(), bytes.size());
        ++cases;
    }
    // An empty corpus directory would otherwise pass without decoding anything.
    EXPECT_GE(cases, 3u);
}

} // namespace
