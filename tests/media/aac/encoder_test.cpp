/*
 * Checks the AAC encoder from outside: ffmpeg must accept its streams without complaint, and the
 * decoded sound must stay close to the input. encode_adts builds whole ADTS streams, while
 * encode_raw returns bare frames whose window bits the attack test reads directly. Inputs are
 * generated, streams go through a scratch directory, and decoded sound is lined up with the input
 * by the encoder's priming delay. The last test covers configuration limits, call order and packet
 * times without ffmpeg.
 */
#include "media/aac/adts.h"
#include "media/aac/encoder.h"
#include "tests/media/aac/signals.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using namespace kmedia::aac;

// Feeds the PCM in chunks, flushes, and joins the packets with their headers. The default of 4000
// bytes does not match the 4096 bytes of a 16-bit stereo frame, so the encoder has to carry input
// over between calls.
std::vector<uint8_t> encode_adts(const AacEncoderConfig& c, const std::vector<uint8_t>& pcm, size_t chunk = 4000) {
    AacEncoder enc;
    EXPECT_EQ(enc.open(c), AacStatus::ok);
    std::vector<AacPacket> packets;
    for (size_t pos = 0; pos < pcm.size(); pos += chunk)
        EXPECT_EQ(enc.encode(std::span<const uint8_t>(pcm).subspan(pos, std::min(chunk, pcm.size() - pos)), packets),
                  AacStatus::ok);
    EXPECT_EQ(enc.flush(packets), AacStatus::ok);
    std::vector<uint8_t> out;
    for (const auto& p : packets) {
        auto f = enc.to_adts(p);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// The SNR limits are floors and the NMR limit is a ceiling, all in dB. They sit roughly 2 to 4 dB
// from the measured values, so a real loss of quality fails while small changes pass.
struct QualityCase {
    const char* name;
    uint32_t rate;
    uint32_t bitrate;
    bool speech;
    bool s24;
    double min_snr, min_seg_snr;
    double max_nmr;  // mean noise-to-mask ratio against our own model
};

// Encodes generated sound, checks that ffmpeg decodes it quietly, and holds the result to each
// case's limits. The figures for ffmpeg's own encoder are only printed; no check depends on them.
TEST(AacEncoder, FfmpegDecodesCleanlyWithHighFidelity) {
    const QualityCase cases[] = {
        // Measured SNR/segmental SNR/NMR: 37.8/41.8/-22.2, 17.6/20.2/+1.3, 14.5/14.6/+7.1,
        // 44.0/47.1/-25.0 dB; ffmpeg's aac at the same rates: 32.4/35.2/+17.5,
        // 12.5/17.4/+5.4, 8.3/9.9/+14.3, 32.2/54.4/+14.1 dB.
        {"tones 48k 192k", 48000, 192000, false, false, 35, 39, -18},
        {"speech 44.1k 192k", 44100, 192000, true, false, 15.5, 18, 3.5},
        {"speech 32k 96k", 32000, 96000, true, false, 12.5, 12.5, 9.5},
        {"tones 44.1k 256k s24", 44100, 256000, false, true, 41, 44, -21},
    };
    ktest::ScratchDir dir("aac_quality");
    for (const auto& c : cases) {
        auto pcm = c.speech ? aactest::make_speech_like(c.rate, 2.0) : aactest::make_tones(c.rate, 2.0);
        AacEncoderConfig cfg{c.rate, 2, c.bitrate, c.s24 ? PcmFormat::s24 : PcmFormat::s16};
        auto adts = encode_adts(cfg, c.s24 ? aactest::to_s24_bytes(pcm) : aactest::to_s16_bytes(pcm));
        auto path = dir / "out.aac";
        ktest::write_file(path, adts);
        auto r = ktest::run("ffmpeg -nostdin -hide_banner -v warning -i " + ktest::quote(path.string()) + " -f null -");
        EXPECT_EQ(r.exit_code, 0) << c.name;
        // ffmpeg says this of every raw ADTS file, its own included: there is no index.
        std::string said = r.output;
        // Cuts just that warning, from the bracket that opens it through its newline, so any other
        // message still fails the check below.
        if (auto at = said.find("Estimating duration from bitrate"); at != std::string::npos)
            said.erase(said.rfind('[', at), said.find('\n', at) - said.rfind('[', at) + 1);
        EXPECT_EQ(said, "") << c.name;
        auto dec = aactest::ffmpeg_decode(path, c.rate);
        auto fig = aactest::compare(pcm, dec, AacEncoder::kPriming);
        // Bytes to bits, over the two seconds of input, in thousands.
        double kbps = adts.size() * 8.0 / 2.0 / 1000.0;
        // ffmpeg's own encoder on the same input, for scale.
        auto wav = dir / "in.s16";
        ktest::write_file(wav, aactest::to_s16_bytes(pcm));
        auto theirs = dir / "theirs.aac";
        ktest::run("ffmpeg -nostdin -v error -y -f s16le -ar " + std::to_string(c.rate) + " -ac 2 -i " +
                   ktest::quote(wav.string()) + " -c:a aac -b:a " + std::to_string(c.bitrate) + " " +
                   ktest::quote(theirs.string()));
        auto theirs_pcm = aactest::ffmpeg_decode(theirs, c.rate);
        auto ref = aactest::compare(pcm, theirs_pcm, AacEncoder::kPriming);
        auto mask = aactest::noise_to_mask(pcm, dec, AacEncoder::kPriming, c.rate);
        auto ref_mask = aactest::noise_to_mask(pcm, theirs_pcm, AacEncoder::kPriming, c.rate);
        std::printf("%-22s ours: snr %.1f dB seg %.1f dB nmr %.1f dB (p99 %.1f) gain %.2f dB %.1f kbit/s | "
                    "ffmpeg aac: snr %.1f seg %.1f nmr %.1f (p99 %.1f)\n",
                    c.name, fig.snr_db, fig.seg_snr_db, mask.mean_nmr_db, mask.worst_band_db, fig.gain_db, kbps,
                    ref.snr_db, ref.seg_snr_db, ref_mask.mean_nmr_db, ref_mask.worst_band_db);
        EXPECT_GE(fig.snr_db, c.min_snr) << c.name;
        EXPECT_NEAR(fig.gain_db, 0.0, 0.3) << c.name;
        EXPECT_LE(mask.mean_nmr_db, c.max_nmr) << c.name;
        // Constant rate: payload plus 7-byte headers, about 47 frames a second.
        EXPECT_GT(kbps, c.bitrate * 0.98 / 1000) << c.name;
        // At 192 kbit/s the allowed range is 188.2 to 203.5. Headers alone add about 2.6 kbit/s at
        // 48 kHz, so the room above is larger than the room below.
        EXPECT_LT(kbps, c.bitrate * 1.06 / 1000) << c.name;
        EXPECT_GE(fig.seg_snr_db, c.min_seg_snr) << c.name;
    }
}

// Takes all the PCM in one call and keeps each frame separate and without a header, so the frame
// index gives its place in time.
std::vector<std::vector<uint8_t>> encode_raw(const AacEncoderConfig& c, const std::vector<uint8_t>& pcm) {
    AacEncoder enc;
    EXPECT_EQ(enc.open(c), AacStatus::ok);
    std::vector<AacPacket> packets;
    EXPECT_EQ(enc.encode(pcm, packets), AacStatus::ok);
    EXPECT_EQ(enc.flush(packets), AacStatus::ok);
    std::vector<std::vector<uint8_t>> out;
    for (auto& p : packets) out.push_back(std::move(p.data));
    return out;
}

// window_sequence of a stereo frame: CPE id, tag, common_window, reserved bit, then two bits.
int window_sequence(const std::vector<uint8_t>& frame) { return (frame[1] >> 5) & 3; }

// Puts three clicks over a quiet tone, then checks the order of window sequences, that short
// blocks fall on the clicks and are rare elsewhere, and that little error spreads ahead of each
// click.
TEST(AacEncoder, SwitchesToShortBlocksAroundAttacksAndKeepsPreEchoLow) {
    const uint32_t rate = 48000;
    std::vector<int16_t> pcm(2 * rate * 2, 0);
    // The last two clicks land in neighbouring frames, 59 and 60, so the encoder must go from one
    // short frame straight to another.
    const size_t clicks[] = {30000, 60000, 61600};
    for (size_t at : clicks)
        for (size_t i = 0; i < 64; ++i) {
            // Alternates in sign and fades linearly: -20000 at i = 0, 19687 at i = 1, 312 at i =
            // 63.
            int16_t v = static_cast<int16_t>((i % 2 ? 1 : -1) * 20000 * (64 - i) / 64);
            pcm[2 * (at + i)] = v;
            pcm[2 * (at + i) + 1] = v;
        }
    // A quiet tone underneath, so that pre-echo is not just silence coded as zero.
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
        // The tone peaks at 300, so added to a click of 20000 it stays within 16 bits.
        int16_t t = static_cast<int16_t>(300 * std::sin(2 * 3.14159265 * 1000 * i / rate));
        pcm[2 * i] = static_cast<int16_t>(pcm[2 * i] + t);
        pcm[2 * i + 1] = static_cast<int16_t>(pcm[2 * i + 1] + t);
    }
    AacEncoderConfig cfg{rate, 2, 192000, PcmFormat::s16};
    auto frames = encode_raw(cfg, aactest::to_s16_bytes(pcm));
    // Two seconds make 93.75 frames of input. This also keeps the frame indexes used below, at
    // most 60, in range.
    ASSERT_GT(frames.size(), 90u);

    // Only the transitions the standard allows, and short blocks where the clicks are.
    int previous = kOnlyLong, shorts = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        int seq = window_sequence(frames[k]);
        // Neighbouring windows overlap, and their aliasing cancels only when the overlapping
        // halves have matching shapes. So a start window leads into short ones, and short ones end
        // with a stop window.
        if (previous == kLongStart) { EXPECT_EQ(seq, kEightShort) << k; }
        if (previous == kEightShort) { EXPECT_TRUE(seq == kEightShort || seq == kLongStop) << k; }
        if (previous == kOnlyLong || previous == kLongStop) { EXPECT_TRUE(seq == kOnlyLong || seq == kLongStart) << k; }
        previous = seq;
        if (seq == kEightShort) ++shorts;
    }
    for (size_t at : clicks) {
        // Frame k's block holds input samples from (k - 1) * 1024; its short windows
        // lie between 448 and 1600 in it.
        size_t k = (at - 448) / 1024 + 1;
        // The click at 60000 gives k = 59552 / 1024 + 1 = 59. That block starts at 58 * 1024 =
        // 59392, which puts the click 608 samples in, among the short windows.
        EXPECT_EQ(window_sequence(frames[k]), kEightShort) << at;
    }
    // An encoder that stayed in short blocks all the time would pass the checks above, but not
    // this one.
    EXPECT_LT(shorts, 12);

    ktest::ScratchDir dir("aac_attack");
    auto path = dir / "clicks.aac";
    // This encoder is given no sound; it is opened with the same settings to put ADTS headers on
    // the frames made above.
    AacEncoder enc;
    ASSERT_EQ(enc.open(cfg), AacStatus::ok);
    std::vector<uint8_t> adts;
    for (const auto& f : frames) {
        auto a = enc.to_adts(AacPacket{f, 0});
        adts.insert(adts.end(), a.begin(), a.end());
    }
    ktest::write_file(path, adts);
    auto dec = aactest::ffmpeg_decode(path, rate);
    ASSERT_GT(dec.size(), pcm.size());
    for (size_t at : clicks) {
        // Error from 1024 to 256 samples before the click (outside the short window that
        // holds it, inside the reach of a long one), against the click's energy.
        double err = 0, click = 0;
        for (size_t i = at - 1024; i < at - 256; ++i) {
            // Decoded sound lags the input by kPriming samples. Only the left channel is measured,
            // as both carry the same signal.
            double d = double(dec[2 * (i + AacEncoder::kPriming)]) - pcm[2 * i];
            err += d * d;
        }
        for (size_t i = at; i < at + 64; ++i) click += double(pcm[2 * i]) * pcm[2 * i];
        double pre_echo_db = 10 * std::log10(err / click);
        std::printf("pre-echo before click at %zu: %.1f dB\n", at, pre_echo_db);
        // At -60 dB the error energy is a millionth of the click's.
        EXPECT_LT(pre_echo_db, -60) << at;  // measured about -77 dB
    }
}

// Tests validity and size, not quality: ffmpeg must decode each stream without printing an error.
TEST(AacEncoder, ExtremeInputsGiveValidStreams) {
    struct Case {
        const char* name;
        int16_t (*sample)(size_t i, std::mt19937& rng);
        uint32_t bitrate;
    };
    const Case cases[] = {
        {"silence", [](size_t, std::mt19937&) -> int16_t { return 0; }, 96000},
        {"full-scale white noise", [](size_t, std::mt19937& r) -> int16_t { return int16_t(r()); }, 96000},
        {"full-scale square", [](size_t i, std::mt19937&) -> int16_t { return (i / 40) % 2 ? 32767 : -32768; }, 128000},
        {"DC", [](size_t, std::mt19937&) -> int16_t { return 20000; }, 192000},
        {"single-step noise", [](size_t, std::mt19937& r) -> int16_t { return int16_t(int(r() % 3) - 1); }, 256000},
    };
    ktest::ScratchDir dir("aac_extreme");
    for (const auto& c : cases) {
        // Seeded afresh for each case, so its input does not depend on the cases before it.
        std::mt19937 rng(5);
        std::vector<int16_t> pcm(2 * 48000);
        // i / 2 is the time index, so the square wave is equal in both channels, while the noise
        // cases draw a new value for each.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = c.sample(i / 2, rng);
        auto adts = encode_adts({48000, 2, c.bitrate, PcmFormat::s16}, aactest::to_s16_bytes(pcm));
        auto path = dir / "x.aac";
        ktest::write_file(path, adts);
        auto r = ktest::run("ffmpeg -nostdin -hide_banner -v error -i " + ktest::quote(path.string()) + " -f null -");
        EXPECT_EQ(r.exit_code, 0) << c.name;
        EXPECT_EQ(r.output, "") << c.name;
        // For 96000 bit/s the limit is 105600 + 2632 + 16384 = 124616 bits.
        EXPECT_LT(adts.size() * 8.0, c.bitrate * 1.1 + 47 * 56 + 8 * 2048) << c.name;  // 1 s plus headers and priming
    }
}

// A bit rate out of range is moved to a limit, not refused: 20000 becomes 96000 and 900000 becomes
// 256000 in stereo, and 192000 becomes 128000 in mono. An unsupported sample rate or channel count
// is an error.
TEST(AacEncoder, ConfigurationIsCheckedInOnePlace) {
    struct Case {
        AacEncoderConfig in;
        AacStatus status;
        uint32_t bitrate;
    };
    const Case cases[] = {
        {{48000, 2, 192000, PcmFormat::s16}, AacStatus::ok, 192000},
        {{44100, 2, 20000, PcmFormat::s16}, AacStatus::ok, 96000},
        {{32000, 2, 900000, PcmFormat::s24}, AacStatus::ok, 256000},
        {{48000, 1, 192000, PcmFormat::s16}, AacStatus::ok, 128000},
        {{22050, 2, 192000, PcmFormat::s16}, AacStatus::invalid_argument, 0},
        {{48000, 3, 192000, PcmFormat::s16}, AacStatus::invalid_argument, 0},
        {{48000, 0, 192000, PcmFormat::s16}, AacStatus::invalid_argument, 0},
    };
    for (const auto& c : cases) {
        // validate writes the adjusted bit rate back, so it gets a copy.
        AacEncoderConfig cfg = c.in;
        EXPECT_EQ(validate(cfg), c.status);
        if (c.status == AacStatus::ok) { EXPECT_EQ(cfg.bitrate, c.bitrate); }
    }
    AacEncoder enc;
    std::vector<AacPacket> out;
    EXPECT_EQ(enc.encode(std::vector<uint8_t>(8), out), AacStatus::bad_state);
    ASSERT_EQ(enc.open({48000, 2, 192000, PcmFormat::s16}), AacStatus::ok);
    // The bits are 00010 0011 0010 000: object type 2, rate index 3 for 48 kHz, two channels.
    EXPECT_EQ(enc.audio_specific_config(), (std::vector<uint8_t>{0x11, 0x90}));
    // Odd byte counts: a sample split across calls is kept until it is whole.
    std::vector<uint8_t> pcm(4096 * 4 + 3, 0x11);
    // This is 4096 whole samples of 4 bytes and 3 bytes of the next; the single byte in the
    // following call completes sample 4097.
    EXPECT_EQ(enc.encode(pcm, out), AacStatus::ok);
    EXPECT_EQ(enc.encode(std::vector<uint8_t>(1, 0x11), out), AacStatus::ok);
    EXPECT_EQ(enc.flush(out), AacStatus::ok);
    EXPECT_EQ(out.size(), 6u);  // 4097 samples: five frames of input and one of priming
    // Times count samples per channel from the start of the input, so the priming frame lies
    // before zero and the sixth packet is at -1024 + 5 * 1024 = 4096.
    EXPECT_EQ(out.front().pts, -1024);
    EXPECT_EQ(out.back().pts, 4 * 1024);
    // The first flush ended the stream, so a second one is refused.
    EXPECT_EQ(enc.flush(out), AacStatus::bad_state);
}

} // namespace
