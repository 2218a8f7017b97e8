// Our encoder against our decoder and against ffmpeg's decoder.
#include "media/jpeg/jpeg_decoder.h"
#include "media/jpeg/jpeg_encoder.h"
#include "tests/media/jpeg/avi_test_writer.h"
#include "tests/media/jpeg/jpeg_test_util.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace kmedia::jpeg;
using namespace jpegtest;

// Checks the JPEG encoder by decoding its output twice, with the project's own decoder and with
// ffmpeg, and comparing both with the source and with each other. This helper configures a fresh
// encoder for each call and returns one compressed frame, so no state passes between calls. Source
// rows are packed YUY2 at width * 2 bytes. Progressive frames go to ffmpeg as plain JPEG files,
// interlaced ones inside a small AVI, and further tests cover configuration errors, thread counts
// and the packet sink.
std::vector<uint8_t> encode(const std::vector<uint8_t>& src, EncoderConfig cfg) {
    JpegEncoder enc;
    EXPECT_EQ(enc.configure(cfg), EncodeStatus::ok);
    std::vector<uint8_t> out;
    EXPECT_EQ(enc.encode(src.data(), cfg.width * 2, out), EncodeStatus::ok);
    return out;
}

// The PSNR floor in dB applies to luma, both for our decoder and for ffmpeg.
struct RoundTrip {
    int width, height, quality;
    double min_psnr;
};

class JpegRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(JpegRoundTrip, OurDecoderAndFfmpegAgree) {
    const RoundTrip c = GetParam();
    const auto src = ktest::make_yuy2_pattern(c.width, c.height, 3);
    const auto jpg = encode(src, {c.width, c.height, c.quality, FieldOrder::progressive, 1});

    JpegDecoder dec;
    std::vector<uint8_t> ours;
    int w = 0, h = 0;
    ASSERT_EQ(dec.decode_yuy2(jpg, ours, w, h), DecodeStatus::ok);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    const double psnr = ktest::psnr_yuy2_luma(src, ours);
    EXPECT_GE(psnr, c.min_psnr) << c.width << "x" << c.height << " q" << c.quality;

    ktest::ScratchDir dir("jpeg-rt");
    ktest::write_file(dir / "a.jpg", jpg);
    const auto check = ktest::decode_check(dir / "a.jpg");
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(check.output, "");
    // The planar output keeps 4:2:2 sampling and full range, so the samples can be compared
    // directly with no rescaling in between.
    const auto r = ktest::run("ffmpeg -nostdin -v error -i " + ktest::quote((dir / "a.jpg").string()) +
                              " -f rawvideo -pix_fmt yuvj422p -y " + ktest::quote((dir / "a.yuv").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto ff = ktest::read_file(dir / "a.yuv");
    // Each chroma plane has half the luma samples: 720x480 gives 345600 for luma and 172800 for
    // each of U and V, stored in that order.
    const size_t ysize = size_t(c.width) * c.height, csize = ysize / 2;
    ASSERT_EQ(ff.size(), ysize + 2 * csize);
    const Planes422 p = split_yuy2(ours, c.width, c.height);
    // Two accurate decoders of one stream differ by IDCT rounding only.
    const Diff dy = compare(p.y.data(), ff.data(), ysize);
    const Diff du = compare(p.u.data(), ff.data() + ysize, csize);
    const Diff dv = compare(p.v.data(), ff.data() + ysize + csize, csize);
    EXPECT_LE(std::max({dy.peak, du.peak, dv.peak}), 1);
    // With a peak of 1 the mean equals the share of differing samples, so fewer than 5 % of the
    // luma samples may be off.
    EXPECT_LT(dy.mean_abs, 0.05);
    const Planes422 s = split_yuy2(src, c.width, c.height);
    // Measuring ffmpeg's picture against the source catches an error that our encoder and decoder
    // share and that would cancel out between them.
    EXPECT_GE(ktest::psnr(s.y.data(), ff.data(), ysize), c.min_psnr);
}

// The floor rises with quality. A 4:2:2 MCU covers 16x8 pixels, so 102x38 needs 7 by 5 of them,
// with the last column and row only partly filled.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegRoundTrip,
                         ::testing::Values(RoundTrip{720, 480, 75, 36.0}, RoundTrip{720, 480, 95, 44.0},
                                           RoundTrip{720, 480, 15, 28.0},
                                           RoundTrip{102, 38, 75, 30.0} /* partial MCUs */,
                                           RoundTrip{1920, 1080, 85, 38.0}));

// Both size and PSNR must grow strictly from one quality to the next. Starting from zero lets the
// first step pass for any real picture.
TEST(JpegEncoder, QualityOrdersSizeAndError) {
    const auto src = ktest::make_yuy2_pattern(352, 288, 1);
    size_t prev_size = 0;
    double prev_psnr = 0;
    for (int q : {15, 40, 75, 95}) {
        const auto jpg = encode(src, {352, 288, q, FieldOrder::progressive, 1});
        JpegDecoder dec;
        std::vector<uint8_t> out;
        int w, h;
        ASSERT_EQ(dec.decode_yuy2(jpg, out, w, h), DecodeStatus::ok);
        const double psnr = ktest::psnr_yuy2_luma(src, out);
        EXPECT_GT(jpg.size(), prev_size) << q;
        EXPECT_GT(psnr, prev_psnr) << q;
        prev_size = jpg.size();
        prev_psnr = psnr;
    }
}

// The thread count may change the speed but not a single byte. The 720 lines make 90 rows of
// blocks, which 7 threads cannot share evenly.
TEST(JpegEncoder, ThreadsGiveTheSameBytes) {
    const auto src = ktest::make_yuy2_pattern(1280, 720, 5);
    const auto one = encode(src, {1280, 720, 80, FieldOrder::progressive, 1});
    for (int t : {2, 3, 7}) EXPECT_EQ(encode(src, {1280, 720, 80, FieldOrder::progressive, t}), one) << t;
}

TEST(JpegEncoder, EveryFrameCarriesItsTables) {
    const auto src = ktest::make_yuy2_pattern(64, 32, 0);
    const auto jpg = encode(src, {64, 32, 50, FieldOrder::progressive, 1});
    int dqt = 0, dht = 0, dri = 0, sof0 = 0;
    // Entropy-coded data follows each 0xff with a zero byte, so scan data cannot be mistaken for
    // these markers.
    for (size_t i = 0; i + 1 < jpg.size(); ++i) {
        if (jpg[i] != 0xff) continue;
        dqt += jpg[i + 1] == 0xdb;
        dht += jpg[i + 1] == 0xc4;
        dri += jpg[i + 1] == 0xdd;
        sof0 += jpg[i + 1] == 0xc0;
    }
    // These count marker segments, not tables. The four DHT segments match baseline's DC and AC
    // tables for luma and chroma.
    EXPECT_EQ(dqt, 1);
    EXPECT_EQ(dht, 4);
    EXPECT_EQ(dri, 1);
    EXPECT_EQ(sof0, 1);
    EXPECT_EQ(jpg[0], 0xff);
    EXPECT_EQ(jpg[1], 0xd8);
    // The end marker must be the last two bytes, so nothing may be appended after the image.
    EXPECT_EQ(jpg[jpg.size() - 2], 0xff);
    EXPECT_EQ(jpg.back(), 0xd9);
}

TEST(JpegEncoder, RejectsBadConfigurations) {
    JpegEncoder enc;
    std::vector<uint8_t> out;
    uint8_t px[4] = {};
    EXPECT_EQ(enc.encode(px, 4, out), EncodeStatus::not_configured);
    EXPECT_EQ(enc.configure({0, 16, 75, FieldOrder::progressive, 1}), EncodeStatus::invalid_config);
    // YUY2 shares one chroma pair between two pixels, so an odd width is refused.
    EXPECT_EQ(enc.configure({15, 16, 75, FieldOrder::progressive, 1}), EncodeStatus::invalid_config);
    // Height 15 cannot be split into two equal fields, and the interlaced order is what makes it
    // matter here.
    EXPECT_EQ(enc.configure({16, 15, 75, FieldOrder::top_field_first, 1}), EncodeStatus::invalid_config);
    // JPEG stores its dimensions in 16 bits, so 65535 is the largest it can express.
    EXPECT_EQ(enc.configure({70000, 16, 75, FieldOrder::progressive, 1}), EncodeStatus::invalid_config);
    // Unlike a bad size, a quality or thread count out of range is pulled to its limit and
    // accepted.
    ASSERT_EQ(enc.configure({16, 16, 500, FieldOrder::progressive, 99}), EncodeStatus::ok);
    EXPECT_EQ(enc.config().quality, 95);
    EXPECT_EQ(enc.config().threads, 16);
    EXPECT_EQ(enc.encode(px, 4, out), EncodeStatus::invalid_frame);  // stride below width * 2
}

// Counts a packet before deciding on it, so refused packets are included. It also turns down a
// packet of four bytes or fewer.
struct CountingSink : PacketSink {
    int packets = 0;
    int64_t last_ts = -1;
    bool accept = true;
    bool on_packet(std::span<const uint8_t> data, int64_t ts) override {
        ++packets;
        last_ts = ts;
        return accept && data.size() > 4;
    }
};

TEST(JpegEncoder, SinkReceivesFramesAndItsFailureIsReported) {
    const auto src = ktest::make_yuy2_pattern(32, 16, 0);
    JpegEncoder enc;
    ASSERT_EQ(enc.configure({32, 16, 75, FieldOrder::progressive, 1}), EncodeStatus::ok);
    CountingSink sink;
    EXPECT_EQ(enc.encode(src.data(), 64, 400000, sink), EncodeStatus::ok);
    EXPECT_EQ(sink.last_ts, 400000);
    sink.accept = false;
    // The frame is delivered and counted, and the sink's refusal comes back as the result of
    // encode().
    EXPECT_EQ(enc.encode(src.data(), 64, 800000, sink), EncodeStatus::sink_failed);
    EXPECT_EQ(sink.packets, 2);
}

class JpegInterlaced : public ::testing::TestWithParam<FieldOrder> {};

TEST_P(JpegInterlaced, TwoFieldImagesWeaveBack) {
    const FieldOrder order = GetParam();
    const int w = 720, h = 480;
    // Fields that differ strongly, so a swapped or misplaced field shows.
    auto src = ktest::make_yuy2_pattern(w, h, 0);
    const auto other = ktest::make_yuy2_pattern(w, h, 40);
    // Even rows stay at step 0 of the pattern and odd rows come from step 40.
    for (int y = 1; y < h; y += 2) std::memcpy(&src[size_t(y) * w * 2], &other[size_t(y) * w * 2], w * 2);
    const auto jpg = encode(src, {w, h, 90, order, 2});
    int soi = 0;
    // One compressed frame is two complete JPEG images back to back, each with its own start
    // marker.
    for (size_t i = 0; i + 1 < jpg.size(); ++i) soi += jpg[i] == 0xff && jpg[i + 1] == 0xd8;
    EXPECT_EQ(soi, 2);

    JpegDecoder dec;
    Picture pic;
    ASSERT_EQ(dec.decode(jpg, pic), DecodeStatus::ok);
    EXPECT_TRUE(pic.interlaced);
    // The decoder is never told the order, so it has to recover it from the stream.
    EXPECT_EQ(pic.top_field_first, order == FieldOrder::top_field_first);
    std::vector<uint8_t> out;
    picture_to_yuy2(pic, out);
    ASSERT_EQ(pic.height, h);
    EXPECT_GE(ktest::psnr_yuy2_luma(src, out), 38.0);

    // ffmpeg, told the frame height by the AVI header, weaves the fields the same way.
    ktest::ScratchDir dir("jpeg-avi");
    // The same frame is stored twice, and ffmpeg is asked to write only the first.
    ktest::write_file(dir / "i.avi", AviBuilder().build({jpg, jpg}, w, h, 25));
    const auto r = ktest::run("ffmpeg -nostdin -v error -i " + ktest::quote((dir / "i.avi").string()) +
                              " -frames:v 1 -f rawvideo -pix_fmt yuvj422p -y " + ktest::quote((dir / "i.yuv").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "");
    const auto ff = ktest::read_file(dir / "i.yuv");
    // Luma takes w * h bytes and the two half-width chroma planes as much again, 691200 in all. A
    // single field would give half of that.
    ASSERT_EQ(ff.size(), size_t(w) * h * 2);
    const Planes422 p = split_yuy2(out, w, h);
    EXPECT_LE(compare(p.y.data(), ff.data(), size_t(w) * h).peak, 1);
    const Planes422 sp = split_yuy2(src, w, h);
    EXPECT_GE(ktest::psnr(sp.y.data(), ff.data(), size_t(w) * h), 38.0);
}

INSTANTIATE_TEST_SUITE_P(Orders, JpegInterlaced,
                         ::testing::Values(FieldOrder::top_field_first, FieldOrder::bottom_field_first));

} // namespace
