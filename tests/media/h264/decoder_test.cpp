// Our decoder against ffmpeg's: identical pictures for our own streams and
// for libx264's CAVLC streams; clear refusals outside the supported subset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/h264/h264_decoder.h"
#include "media/h264/h264_encoder.h"
#include "tests/media/support/oracle.h"

namespace {

using namespace kmedia;

// Appends each picture to one buffer. The stride check matters because the comparisons treat that
// buffer as tightly packed rows, two bytes per pixel, with no padding.
struct Frames : Yuy2FrameSink {
    std::vector<uint8_t> all;
    int count = 0;
    bool on_frame(const Yuy2Frame& f) override {
        EXPECT_EQ(f.stride, f.width * 2);
        all.insert(all.end(), f.data.begin(), f.data.end());
        ++count;
        return true;
    }
};

// ffmpeg's planar output laid out as our decoder lays out YUY2: each chroma
// line serves the two luma lines it covers.
std::vector<uint8_t> i420_to_yuy2(const std::vector<uint8_t>& in, int w, int h) {
    // A 4:2:0 picture has a full luma plane and two quarter-size chroma planes, so 208x120 takes
    // 37440 bytes. Width and height must be even for the plane offsets below to hold.
    const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
    std::vector<uint8_t> out;
    // A trailing partial picture is dropped here; the size check in expect_same_frames then
    // reports the shortfall.
    for (size_t f = 0; f + frame <= in.size(); f += frame) {
        const uint8_t* Y = &in[f];
        const uint8_t* U = Y + w * h;
        const uint8_t* V = U + (w / 2) * (h / 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 2) {
                out.push_back(Y[y * w + x]);
                out.push_back(U[(y / 2) * (w / 2) + x / 2]);
                out.push_back(Y[y * w + x + 1]);
                out.push_back(V[(y / 2) * (w / 2) + x / 2]);
            }
    }
    return out;
}

// Leaves ref.yuv in the scratch directory and overwrites it on the next call. The exit code is
// checked with EXPECT because gtest's ASSERT macros only work in functions that return void.
std::vector<uint8_t> ffmpeg_reference(const ktest::ScratchDir& dir, const std::string& file, int w, int h) {
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v error -i " + ktest::quote((dir / file).string()) +
                        " -f rawvideo -pix_fmt yuv420p -y " + ktest::quote((dir / "ref.yuv").string()));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return i420_to_yuy2(ktest::read_file(dir / "ref.yuv"), w, h);
}

void expect_same_frames(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& ref, int w, int h) {
    // The sizes must match before the loop indexes both buffers. A fatal failure here leaves only
    // this helper, not the test that called it.
    ASSERT_EQ(ours.size(), ref.size());
    const size_t frame = static_cast<size_t>(w) * h * 2;
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != ref[i]) {
            const size_t in = i % frame;
            // Turns the byte offset back into a position: at 176x144 a picture has 50688 bytes, so
            // offset 51042 is frame 1, byte 354 in it, which is x 1, y 1.
            FAIL() << "frame " << i / frame << " differs at x " << (in % (w * 2)) / 2 << " y " << in / (w * 2);
        }
}

// Keeps one copied entry per access unit, so a test can pass the units to the decoder one at a
// time.
struct Collect : H264AccessUnitSink {
    std::vector<std::vector<uint8_t>> units;
    bool on_access_unit(const H264AccessUnit& u) override {
        units.emplace_back(u.data.begin(), u.data.end());
        return true;
    }
};

TEST(H264Decoder, DecodesOurStreamsLikeFfmpegAndTheEncoder) {
    const int w = 176, h = 144;
    // Each thread count gets a fresh encoder and decoder, and both runs must meet the same
    // bit-exact checks.
    for (int threads : {1, 3}) {
        H264EncoderConfig cfg;
        cfg.width = w;
        cfg.height = h;
        cfg.bitrate = 300000;
        // Twelve pictures with an interval of 5 go past more than one IDR picture, so the decoder
        // also has to restart its references in mid-stream.
        cfg.idr_interval = 5;
        cfg.threads = threads;
        H264Encoder enc;
        Collect units;
        ASSERT_EQ(enc.open(cfg, &units), H264Error::none);
        H264Decoder dec;
        Frames out;
        dec.set_sink(&out);
        std::vector<uint8_t> stream;
        for (int i = 0; i < 12; ++i) {
            auto f = ktest::make_yuy2_pattern(w, h, i);
            ASSERT_EQ(enc.encode(f.data(), w * 2, i), H264Error::none);
            // Using the last collected unit relies on encode() having called the sink before it
            // returned. Decoding inside the loop keeps encoder and decoder on the same picture for
            // the comparison below.
            ASSERT_EQ(dec.decode_annexb(units.units.back(), i), H264Error::none) << dec.error_message();
            // the decoder's picture is the encoder's reconstruction
            const auto rec = enc.reconstruction_yuy2();
            // The newest picture is the tail of the collected bytes. Checking it at once names the
            // first picture that drifts, before later ones inherit the error through prediction.
            ASSERT_EQ(std::vector<uint8_t>(out.all.end() - static_cast<long>(rec.size()), out.all.end()), rec) << "frame " << i;
            stream.insert(stream.end(), units.units.back().begin(), units.units.back().end());
        }
        ktest::ScratchDir dir("h264dec");
        ktest::write_file(dir / "ours.h264", stream);
        // The check against the encoder would miss a mistake that encoder and decoder share;
        // ffmpeg gives an independent verdict on the whole stream.
        expect_same_frames(out.all, ffmpeg_reference(dir, "ours.h264", w, h), w, h);
    }
}

TEST(H264Decoder, ReadsLengthPrefixedSamplesAndAvcc) {
    H264EncoderConfig cfg;
    cfg.width = 64;
    cfg.height = 48;
    cfg.qp = 28;
    cfg.framing = NalFraming::length_prefixed;
    H264Encoder enc;
    Collect units;
    ASSERT_EQ(enc.open(cfg, &units), H264Error::none);
    auto f = ktest::make_yuy2_pattern(64, 48, 0);
    ASSERT_EQ(enc.encode(f.data(), 128, 0), H264Error::none);
    ASSERT_EQ(enc.encode(f.data(), 128, 1), H264Error::none);
    // Start of a hand-built avcC record: version, profile, compatibility and level, then 0xff,
    // whose low two bits hold the length size minus one (3, so 4 bytes), and 0xe1, whose low five
    // bits count one SPS.
    std::vector<uint8_t> avcc = {1, 77, 0, 40, 0xff, 0xe1};
    // Parameter set sizes are 16-bit with the high byte first, and each set follows its size
    // directly.
    avcc.push_back(static_cast<uint8_t>(enc.sps().size() >> 8));
    avcc.push_back(static_cast<uint8_t>(enc.sps().size()));
    avcc.insert(avcc.end(), enc.sps().begin(), enc.sps().end());
    avcc.push_back(1);
    avcc.push_back(static_cast<uint8_t>(enc.pps().size() >> 8));
    avcc.push_back(static_cast<uint8_t>(enc.pps().size()));
    avcc.insert(avcc.end(), enc.pps().begin(), enc.pps().end());
    H264Decoder dec;
    Frames out;
    dec.set_sink(&out);
    ASSERT_EQ(dec.configure_avcc(avcc), H264Error::none) << dec.error_message();
    // The length size is passed by hand and has to agree with the 4 bytes announced in the record.
    EXPECT_EQ(dec.decode_length_prefixed(units.units[0], 4, 0), H264Error::none) << dec.error_message();
    EXPECT_EQ(dec.decode_length_prefixed(units.units[1], 4, 1), H264Error::none) << dec.error_message();
    EXPECT_EQ(out.count, 2);
    EXPECT_EQ(dec.width(), 64);
    EXPECT_EQ(dec.height(), 48);
}

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores. The refusal text is looked at only when supported is false.
struct X264Case {
    const char* name;
    const char* options;
    bool supported;
    const char* refusal;  // part of the message when refused
};

class X264Streams : public ::testing::TestWithParam<X264Case> {};

TEST_P(X264Streams, DecodeBitExactOrRefuse) {
    const X264Case c = GetParam();
    if (ktest::run("ffmpeg -hide_banner -encoders").output.find("libx264") == std::string::npos)
        GTEST_SKIP() << "ffmpeg has no libx264";
    // The width is 13 macroblocks exactly, but 120 lines need 8 rows of 16, so 8 of the 128 coded
    // lines must be cropped away.
    const int w = 208, h = 120;  // not a multiple of 16: cropping
    ktest::ScratchDir dir("x264");
    std::vector<uint8_t> raw;
    for (int i = 0; i < 12; ++i) {
        auto f = ktest::make_yuy2_pattern(w, h, i * 3);
        // Even offsets are luma in YUY2, so the chroma stays as it was. The pattern in the low
        // four bits shifts with i, which leaves fine detail that plain motion compensation cannot
        // predict.
        for (size_t k = 0; k < f.size(); k += 2) f[k] = static_cast<uint8_t>(f[k] ^ ((k * 7 + i) & 15));
        raw.insert(raw.end(), f.begin(), f.end());
    }
    ktest::write_file(dir / "src.yuv", raw);
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v error -f rawvideo -pix_fmt yuyv422 -s " + std::to_string(w) + "x" +
                        std::to_string(h) + " -r 25 -i " + ktest::quote((dir / "src.yuv").string()) +
                        " -pix_fmt yuv420p -c:v libx264 " + c.options + " -y " + ktest::quote((dir / "x.h264").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto stream = ktest::read_file(dir / "x.h264");
    H264Decoder dec;
    Frames out;
    dec.set_sink(&out);
    // The whole file goes in with one call, so the decoder has to find the picture boundaries
    // itself.
    const H264Error e = dec.decode_annexb(stream, 0);
    if (!c.supported) {
        // The exact error code matters: a refusal must say that the stream is unsupported, not
        // that it is damaged.
        EXPECT_EQ(e, H264Error::unsupported);
        EXPECT_NE(dec.error_message().find(c.refusal), std::string::npos) << dec.error_message();
        // pictures before the first refused one may come out (in decoding
        // order); the first, an IDR picture, must be right
        EXPECT_LT(out.count, 12);
        // Only the first picture is compared, because ffmpeg writes display order and later
        // pictures here may come in another order.
        if (out.count) {
            const auto ref = ffmpeg_reference(dir, "x.h264", w, h);
            const size_t frame = static_cast<size_t>(w) * h * 2;
            ASSERT_GE(ref.size(), frame);
            EXPECT_TRUE(std::equal(out.all.begin(), out.all.begin() + static_cast<long>(frame), ref.begin()));
        }
        return;
    }
    ASSERT_EQ(e, H264Error::none) << dec.error_message();
    EXPECT_EQ(out.count, 12);
    expect_same_frames(out.all, ffmpeg_reference(dir, "x.h264", w, h), w, h);
}

// The Main and High rows switch off B-frames and weighted prediction explicitly, since x264 may
// otherwise choose them. Each of the last three rows then brings in one refused feature; b-adapt=0
// makes x264 insert B-frames whatever the content.
INSTANTIATE_TEST_SUITE_P(
    Presets, X264Streams,
    ::testing::Values(
        X264Case{"baseline", "-profile:v baseline -preset medium -g 6", true, ""},
        X264Case{"baseline_slices_refs", "-profile:v baseline -preset slow -slices 3 -refs 4 -g 50 -qp 18", true, ""},
        X264Case{"main_cavlc", "-profile:v main -coder 0 -bf 0 -weightp 0 -preset fast", true, ""},
        X264Case{"main_cavlc_crf40", "-profile:v main -coder 0 -bf 0 -weightp 0 -crf 40 -g 4", true, ""},
        X264Case{"main_cabac", "-profile:v main -bf 0 -weightp 0", true, ""},
        X264Case{"main_cabac_slow", "-profile:v main -bf 0 -weightp 0 -preset slow -refs 3 -qp 12", true, ""},
        X264Case{"main_cabac_crf35_slices", "-profile:v main -bf 0 -weightp 0 -crf 35 -slices 2 -g 5", true, ""},
        X264Case{"main_bframes", "-profile:v main -coder 0 -bf 2 -x264-params b-adapt=0 -weightp 0", false, "B slices"},
        X264Case{"main_weighted", "-profile:v main -bf 0 -weightp 2", false, "weighted"},
        X264Case{"high_8x8", "-profile:v high -coder 0 -bf 0 -weightp 0", false, "8x8"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Interlaced recordings keep each field's chroma through our encoder and decoder.
TEST(H264Decoder, InterlacedPicturesKeepFieldChromaAndReportFieldOrder) {
    const int w = 64, h = 64;
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 2];
            p[0] = p[2] = 128;
            // Cb alternates line by line between 200 and 60 while luma and Cr stay flat, so any
            // mixing of the fields shows in this one component.
            p[1] = (y & 1) ? 60 : 200;
            p[3] = 128;
        }
    for (FieldOrder order : {FieldOrder::top_field_first, FieldOrder::bottom_field_first, FieldOrder::progressive}) {
        H264EncoderConfig cfg;
        cfg.width = w;
        cfg.height = h;
        // The fine quantiser keeps coding error small, so a deviation of more than 3 points to the
        // chroma conversion.
        cfg.qp = 4;
        cfg.field_order = order;
        Collect units;
        H264Encoder enc;
        ASSERT_EQ(enc.open(cfg, &units), H264Error::none);
        ASSERT_EQ(enc.encode(f.data(), w * 2, 0), H264Error::none);
        struct Last : Yuy2FrameSink {
            std::vector<uint8_t> data;
            FieldOrder order = FieldOrder::progressive;
            bool on_frame(const Yuy2Frame& fr) override {
                data.assign(fr.data.begin(), fr.data.end());
                order = fr.field_order;
                return true;
            }
        } out;
        H264Decoder dec;
        dec.set_sink(&out);
        ASSERT_EQ(dec.decode_annexb(units.units[0], 0), H264Error::none) << dec.error_message();
        EXPECT_EQ(out.order, order);
        // Lines near the top and bottom are left out, as a vertical chroma filter has no
        // neighbours beyond the edge.
        for (int y = 8; y < h - 8; ++y) {
            const int cb = out.data[(static_cast<size_t>(y) * w + w / 2) * 2 + 1];
            // Progressive conversion mixes neighbouring lines to (200 + 60) / 2 = 130. With either
            // field order each line must keep the value of its own parity.
            if (order == FieldOrder::progressive) EXPECT_NEAR(cb, 130, 3) << "line " << y;
            else EXPECT_NEAR(cb, (y & 1) ? 60 : 200, 3) << "line " << y;
        }
    }
}

} // namespace
