// Damaged streams: truncated, bit-flipped and random data must give clean
// errors, never a crash, a hang or unbounded memory; the decoder recovers at
// the next IDR picture.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/core/bits.h"
#include "media/h264/h264_decoder.h"
#include "media/h264/h264_encoder.h"
#include "media/h264/nal.h"
#include "tests/media/support/oracle.h"

namespace {

using namespace kmedia;

// Keeps the units apart so that a test can damage one and leave its neighbours intact.
struct Units : H264AccessUnitSink {
    std::vector<std::vector<uint8_t>> units;
    bool on_access_unit(const H264AccessUnit& u) override {
        units.emplace_back(u.data.begin(), u.data.end());
        return true;
    }
};

struct Count : Yuy2FrameSink {
    int frames = 0;
    bool on_frame(const Yuy2Frame& f) override {
        // Even a picture from a damaged stream must describe its buffer correctly, or a consumer
        // would read past the end.
        EXPECT_EQ(f.data.size(), static_cast<size_t>(f.stride) * f.height);
        ++frames;
        return true;
    }
};

// Produces eight pictures in two groups of four; units 0 and 4 are the IDR pictures that start
// them. The damage tests depend on this layout.
std::vector<std::vector<uint8_t>> sample_units() {
    H264EncoderConfig cfg;
    cfg.width = 96;
    cfg.height = 64;
    cfg.bitrate = 400000;
    cfg.idr_interval = 4;
    H264Encoder enc;
    Units u;
    EXPECT_EQ(enc.open(cfg, &u), H264Error::none);
    for (int i = 0; i < 8; ++i) {
        auto f = ktest::make_yuy2_pattern(96, 64, i * 5);
        for (size_t k = 0; k < f.size(); k += 6) f[k] = static_cast<uint8_t>(f[k] + (k % 29));
        EXPECT_EQ(enc.encode(f.data(), 192, i), H264Error::none);
    }
    return u.units;
}

// Feeds all units to a single decoder, so state left by a damaged unit meets the ones after it.
// Success and failure are both acceptable, but an error must come with a message.
void decode_all(const std::vector<std::vector<uint8_t>>& units) {
    H264Decoder dec;
    Count c;
    dec.set_sink(&c);
    for (const auto& u : units) {
        const H264Error e = dec.decode_annexb(u, 0);
        if (e != H264Error::none) {
            EXPECT_FALSE(dec.error_message().empty());
        }
    }
}

TEST(H264Malformed, TruncatedUnits) {
    const auto units = sample_units();
    for (size_t which = 0; which < units.size(); which += 3)
        for (size_t cut = 0; cut < units[which].size(); cut += 1 + units[which].size() / 97) {
            auto damaged = units;
            damaged[which].resize(cut);
            decode_all(damaged);
        }
}

TEST(H264Malformed, FlippedBitsAndRecoveryAtTheNextIdr) {
    const auto units = sample_units();
    std::mt19937 rng(7);
    for (int trial = 0; trial < 300; ++trial) {
        auto damaged = units;
        auto& u = damaged[rng() % 4];  // damage the first group of pictures
        // Flips one to four bits, always beyond the first four bytes, so the start code survives
        // and the damage lands in the content.
        for (int k = 0; k < 1 + trial % 4; ++k) u[4 + rng() % (u.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        H264Decoder dec;
        Count c;
        dec.set_sink(&c);
        for (size_t i = 0; i < damaged.size(); ++i) {
            const H264Error e = dec.decode_annexb(damaged[i], static_cast<int64_t>(i));
            // Unit 4 is an intact IDR picture that needs nothing from the damaged group, so from
            // there on every unit must decode, which gives at least four pictures.
            if (i >= 4) {
                EXPECT_EQ(e, H264Error::none) << "trial " << trial << " unit " << i << ": " << dec.error_message();
            }
        }
        EXPECT_GE(c.frames, 4);
    }
}

// libx264's CABAC streams reach the arithmetic decoder's paths.
std::vector<std::vector<uint8_t>> cabac_units() {
    if (ktest::run("ffmpeg -hide_banner -encoders").output.find("libx264") == std::string::npos) return {};
    ktest::ScratchDir dir("h264cabac");
    auto r = ktest::run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 8 -c:v libx264 "
                        "-profile:v main -bf 0 -weightp 0 -g 4 -f h264 -y " + ktest::quote((dir / "c.h264").string()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const auto data = ktest::read_file(dir / "c.h264");
    // one unit per picture, parameter sets with the picture after them
    std::vector<std::vector<uint8_t>> units(1);
    // Splits the file at its start codes and puts a four-byte one before each NAL unit again.
    for (auto nal : kmedia::h264::split_annexb(data)) {
        units.back().insert(units.back().end(), {0, 0, 0, 1});
        units.back().insert(units.back().end(), nal.begin(), nal.end());
        const int type = nal[0] & 0x1f;
        // Types 1 and 5 are coded slices. Closing the unit after each one relies on x264 writing
        // one slice per picture here.
        if (type == 1 || type == 5) units.emplace_back();
    }
    // The last slice opened an empty entry that has no picture. If ffmpeg produced nothing, this
    // leaves the list empty and the test is skipped.
    units.pop_back();
    return units;
}

TEST(H264Malformed, DamagedCabacStreams) {
    const auto units = cabac_units();
    if (units.empty()) GTEST_SKIP() << "ffmpeg has no libx264";
    {
        H264Decoder dec;
        Count c;
        dec.set_sink(&c);
        // The undamaged stream must decode first; otherwise the trials below might stop at an
        // early refusal and never reach the arithmetic decoder.
        for (const auto& u : units) ASSERT_EQ(dec.decode_annexb(u, 0), H264Error::none) << dec.error_message();
        EXPECT_EQ(c.frames, 8);
    }
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        auto damaged = units;
        auto& u = damaged[rng() % damaged.size()];
        // Odd trials cut the unit to a random length of at least four bytes, and even trials flip
        // one to three bits.
        if (trial & 1) {
            u.resize(4 + rng() % (u.size() - 4));
        } else {
            for (int k = 0; k < 1 + trial % 3; ++k) u[4 + rng() % (u.size() - 4)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        }
        decode_all(damaged);
    }
}

TEST(H264Malformed, RandomBytesAndLengths) {
    std::mt19937 rng(11);
    const auto units = sample_units();
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<uint8_t> data(rng() % 2000);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        // random bodies behind real parameter sets reach the slice decoder
        std::vector<uint8_t> unit = units[0];
        // Forty bytes are meant to hold the parameter sets; what follows them is cut off and
        // replaced.
        unit.resize(std::min<size_t>(unit.size(), 40));
        // The low five bits of the header select the slice type: 0x65 gives 5, an IDR slice, and
        // 0x41 gives 1, a non-IDR slice.
        const uint8_t slice_start[] = {0, 0, 0, 1, static_cast<uint8_t>(trial & 1 ? 0x65 : 0x41)};
        unit.insert(unit.end(), slice_start, slice_start + 5);
        unit.insert(unit.end(), data.begin(), data.end());
        H264Decoder dec;
        Count c;
        dec.set_sink(&c);
        dec.decode_annexb(data, 0);
        dec.decode_annexb(unit, 1);
        // The same decoder takes all four inputs in turn, so each call also runs on whatever state
        // the previous one left. Results are ignored, as random data may by chance be accepted.
        dec.decode_length_prefixed(data, 1 + static_cast<int>(rng() % 4), 2);
        const std::vector<uint8_t> avcc(data.begin(), data.begin() + static_cast<long>(std::min<size_t>(data.size(), 64)));
        dec.configure_avcc(avcc);
    }
}

TEST(H264Malformed, RefusesAbsurdSizesWithoutAllocating) {
    // SPS: Main, level 5.1, 16 reference frames at 8192x4608 macroblocks' worth
    kmedia::BitWriter bw;
    bw.put_bits(77, 8);
    bw.put_bits(0, 8);
    bw.put_bits(51, 8);
    bw.put_ue(0);
    bw.put_ue(0);
    bw.put_ue(2);
    bw.put_ue(16);
    bw.put_bit(false);
    // Sizes are coded minus one. 240 x 135 is 32400 macroblocks or 3840x2160 pixels, and level 5.1
    // has room for 184320 macroblocks of references, so five such frames fit and 16 do not.
    bw.put_ue(239);  // 240 x 135 macroblocks
    bw.put_ue(134);
    bw.put_bit(true);
    bw.put_bit(true);
    bw.put_bit(false);
    bw.put_bit(false);
    // This 1 is the stop bit that ends the payload; the zero bits after it only fill the byte.
    bw.put_bit(true);
    bw.align_zero();
    std::vector<uint8_t> unit = {0, 0, 0, 1, 0x67};
    const auto& b = bw.bytes();
    unit.insert(unit.end(), b.begin(), b.end());
    H264Decoder dec;
    EXPECT_NE(dec.decode_annexb(unit, 0), H264Error::none);
    // The message has to name the reference frames, which shows that the SPS was parsed that far
    // and not refused for some other reason.
    EXPECT_NE(dec.error_message().find("reference frames"), std::string::npos) << dec.error_message();
}

} // namespace
