// After reset() the decoder drops pictures until the next IDR picture and then decodes exactly
// what a fresh decoder does from there.
#include <gtest/gtest.h>

#include <vector>

#include "media/h264/h264_decoder.h"
#include "media/h264/h264_encoder.h"
#include "tests/media/support/oracle.h"

namespace {

using namespace kmedia;

// Encodes thirty pictures with an IDR picture every ten, then feeds the same length-prefixed units
// to two decoders. One decodes everything in order and supplies the reference pictures, the other
// is reset after five units and resumes in the middle of a group. Units and decoded pictures are
// copied into vectors, so both runs can be compared by picture number.
struct Units : H264AccessUnitSink {
    std::vector<std::vector<uint8_t>> units;
    bool on_access_unit(const H264AccessUnit& u) override {
        units.emplace_back(u.data.begin(), u.data.end());
        return true;
    }
};

struct Pictures : Yuy2FrameSink {
    std::vector<std::vector<uint8_t>> data;
    std::vector<int64_t> pts;
    bool on_frame(const Yuy2Frame& f) override {
        data.emplace_back(f.data.begin(), f.data.end());
        pts.push_back(f.pts);
        return true;
    }
};

TEST(H264DecoderReset, RestartsAtTheNextIdrPictureAsAFreshDecoderWould) {
    constexpr int kW = 176, kH = 144, kFrames = 30, kIdr = 10;
    H264EncoderConfig c;
    c.width = kW;
    c.height = kH;
    c.idr_interval = kIdr;
    c.framing = NalFraming::length_prefixed;
    H264Encoder enc;
    Units units;
    ASSERT_EQ(enc.open(c, &units), H264Error::none);
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(enc.encode(ktest::make_yuy2_pattern(kW, kH, i).data(), kW * 2, i), H264Error::none);
    // The loops below use the picture number as unit index, so there must be exactly one unit per
    // frame.
    ASSERT_EQ(units.units.size(), static_cast<size_t>(kFrames));

    H264Decoder fresh;
    Pictures all;
    fresh.set_sink(&all);
    for (int i = 0; i < kFrames; ++i) fresh.decode_length_prefixed(units.units[i], 4, i);
    ASSERT_EQ(all.data.size(), static_cast<size_t>(kFrames));

    H264Decoder dec;
    Pictures got;
    dec.set_sink(&got);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dec.decode_length_prefixed(units.units[i], 4, i), H264Error::none);
    dec.reset();
    // A seek into the middle of the second GOP: its P pictures cannot be rebuilt.
    for (int i = 13; i < kFrames; ++i) {
        const H264Error e = dec.decode_length_prefixed(units.units[i], 4, i);
        // IDR pictures are 0, 10 and 20, so units 13 to 19 must fail and decoding resumes at 20.
        if (i < 2 * kIdr) EXPECT_NE(e, H264Error::none) << i;
        else EXPECT_EQ(e, H264Error::none) << i;
    }
    // Five pictures from before the reset plus 20 to 29 make 15, so a refused unit must not
    // deliver a picture.
    ASSERT_EQ(got.data.size(), 5u + (kFrames - 2 * kIdr));
    for (size_t k = 5; k < got.data.size(); ++k) {
        // Entry 5 is picture 20 and entry 14 is picture 29.
        const size_t i = 2 * kIdr + (k - 5);
        EXPECT_EQ(got.pts[k], static_cast<int64_t>(i));
        EXPECT_EQ(got.data[k], all.data[i]) << "picture " << i;
    }
}

} // namespace
