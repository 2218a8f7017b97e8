/*
 * Encodes synthetic YUY2 pictures with Mpeg2VideoEncoder and lets ffmpeg's tools judge the stream.
 * EncoderOracle runs a table of sizes and field orders, checking the signalled properties, an
 * error-free decode and the luma PSNR of each frame. EncoderRate checks bitrate and quality on
 * detailed content, next to ffmpeg's own encoder. Both keep their source pictures until the end,
 * because the decoded frames are measured against them, and both call finish before writing out
 * the collected stream.
 */
#include "media/mpeg2v/encoder.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The three vectors stay in step with the calls: entry i of pictures and sizes describes the i-th
// picture delivered, while stream joins the bytes of all of them.
struct CollectSink : kmedia::EncodedPictureSink {
    std::vector<uint8_t> stream;
    std::vector<kmedia::EncodedPicture> pictures;  // data spans not kept
    std::vector<size_t> sizes;
    bool on_picture(const kmedia::EncodedPicture& p) override {
        stream.insert(stream.end(), p.data.begin(), p.data.end());
        // The span is emptied in the copy so that no stored entry refers to the encoder's memory.
        // The byte count is therefore taken from p, not from the copy.
        auto copy = p;
        copy.data = {};
        pictures.push_back(copy);
        sizes.push_back(p.data.size());
        return true;
    }
};

// YUY2 stores two pixels as Y Cb Y Cr, so luma sits on the even bytes and the result has one byte
// per pixel.
std::vector<uint8_t> luma_of(const std::vector<uint8_t>& yuy2) {
    std::vector<uint8_t> y(yuy2.size() / 2);
    for (size_t i = 0; i < y.size(); ++i) y[i] = yuy2[2 * i];
    return y;
}

// min_psnr is a floor for the worst frame, not for the average. primaries is matched against both
// color_primaries and color_space.
struct EncodeCase {
    const char* name;
    int width, height, num, den;
    kmedia::FieldOrder order;
    int frames;
    double min_psnr;
    const char* field_order;  // ffprobe's field_order
    const char* primaries;
    const char* level;        // 4 High, 8 Main
    bool field_motion = false;  // the two fields show different instants
};

// An interlaced frame: even lines from one instant, odd lines from the next.
std::vector<uint8_t> make_interlaced_pattern(int w, int h, int frame) {
    // Frame n combines instants 2n and 2n + 1, so frame 3 shows instant 6 on its even lines and
    // instant 7 on its odd ones. Successive fields are then evenly spaced in time.
    auto a = ktest::make_yuy2_pattern(w, h, 2 * frame), b = ktest::make_yuy2_pattern(w, h, 2 * frame + 1);
    for (int y = 1; y < h; y += 2) std::copy(b.begin() + y * w * 2, b.begin() + (y + 1) * w * 2, a.begin() + y * w * 2);
    return a;
}

class EncoderOracle : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncoderOracle, FfmpegDecodesEveryFrameCleanly) {
    const EncodeCase& c = GetParam();
    ktest::ScratchDir dir(std::string("mpeg2v_") + c.name);
    kmedia::Mpeg2EncoderConfig cfg;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.frame_rate_num = c.num;
    cfg.frame_rate_den = c.den;
    cfg.field_order = c.order;
    CollectSink sink;
    kmedia::Mpeg2VideoEncoder enc;
    ASSERT_EQ(enc.open(cfg, sink), kmedia::VideoEncodeStatus::ok);
    std::vector<std::vector<uint8_t>> sources;
    for (int i = 0; i < c.frames; ++i) {
        sources.push_back(c.field_motion ? make_interlaced_pattern(c.width, c.height, i)
                                         : ktest::make_yuy2_pattern(c.width, c.height, i));
        ASSERT_EQ(enc.encode(sources.back().data(), c.width * 2), kmedia::VideoEncodeStatus::ok);
    }
    ASSERT_EQ(enc.finish(), kmedia::VideoEncodeStatus::ok);
    const auto file = dir / "out.m2v";
    ktest::write_file(file, sink.stream);

    const std::string probe = ktest::probe(file);
    EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(c.width)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(c.height)), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("field_order=") + c.field_order), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("color_primaries=") + c.primaries), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("color_space=") + c.primaries), std::string::npos) << probe;
    // The line breaks on both sides make the match exact: level=4 must not be found inside
    // level=42 or at the end of a longer key.
    EXPECT_NE(probe.find(std::string("\nlevel=") + c.level + "\n"), std::string::npos) << probe;
    EXPECT_NE(probe.find("profile=Main"), std::string::npos) << probe;

    const auto check = ktest::decode_check(file);
    EXPECT_EQ(check.exit_code, 0);
    // ffmpeg can report damage and still exit with 0, so the output has to be empty as well.
    EXPECT_EQ(check.output, "");

    const auto raw = dir / "out.y";
    const auto r = ktest::run("ffmpeg -v error -i " + ktest::quote(file.string()) +
                              " -f rawvideo -pix_fmt yuv420p -y " + ktest::quote(raw.string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto decoded = ktest::read_file(raw);
    const size_t frame_size = size_t(c.width) * c.height;
    // Chroma is rounded up as yuv420p does. For 352x290 this gives 102080 + 2 * 176 * 145 = 153120
    // bytes.
    const size_t picture_size = frame_size + 2 * size_t((c.width + 1) / 2) * ((c.height + 1) / 2);
    ASSERT_EQ(decoded.size(), picture_size * c.frames);
    double worst = 99;
    for (int i = 0; i < c.frames; ++i) {
        const auto y = luma_of(sources[i]);
        // Only luma is measured: the comparison covers the first frame_size bytes of each picture,
        // and stepping by picture_size skips the chroma planes.
        const double p = ktest::psnr(y.data(), decoded.data() + i * picture_size, frame_size);
        if (getenv("MPEG2V_VERBOSE"))
            std::printf("  frame %d %c q=%d %zu bytes %.2f dB\n", i, sink.pictures[i].type,
                        sink.pictures[i].quantiser_scale, sink.sizes[i], p);
        worst = std::min(worst, p);
    }
    // Duration follows from the frame rate fraction: 20 frames at 30000/1001 last 20 * 1001 /
    // 30000 = 0.667 s.
    const double seconds = double(c.frames) * c.den / c.num;
    const double kbps = sink.stream.size() * 8 / seconds / 1000;
    RecordProperty("worst_psnr", std::to_string(worst));
    RecordProperty("kbps", std::to_string(kbps));
    std::printf("%s: worst Y-PSNR %.2f dB, %.0f kbit/s\n", c.name, worst, kbps);
    EXPECT_GE(worst, c.min_psnr);
}

// The configuration sets only size, rate and field order, so the encoder has to choose the colour
// description and level itself. Frame rate alone does not decide the colours: at 25 frames per
// second, 720x576 expects bt470bg but 352x290 expects smpte170m. Rows that leave out the last
// value have field_motion false.
const EncodeCase kCases[] = {
    {"hd1080p30", 1920, 1080, 30000, 1001, kmedia::FieldOrder::progressive, 20, 38.0, "progressive", "bt709", "4"},
    {"hd1080i", 1920, 1080, 30000, 1001, kmedia::FieldOrder::top_field_first, 8, 38.0, "tt", "bt709", "4"},
    {"sd480i", 720, 480, 30000, 1001, kmedia::FieldOrder::bottom_field_first, 20, 38.0, "bb", "smpte170m", "8"},
    {"odd_size", 352, 290, 25, 1, kmedia::FieldOrder::progressive, 20, 36.0, "progressive", "smpte170m", "8"},
    {"pal576i", 720, 576, 25, 1, kmedia::FieldOrder::top_field_first, 10, 38.0, "tt", "bt470bg", "8"},
    {"hd1080i_field_motion", 1920, 1080, 25, 1, kmedia::FieldOrder::top_field_first, 10, 38.0, "tt", "bt709", "4", true},
};
INSTANTIATE_TEST_SUITE_P(Sizes, EncoderOracle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Detailed moving content: a panning texture of fine detail and noise, the kind
// that makes the rate control work and reaches long VLCs and escapes.
std::vector<uint8_t> make_textured_yuy2(int width, int height, int frame) {
    std::vector<uint8_t> out(size_t(width) * height * 2);
    // The seed depends only on the frame number, so the noise changes from frame to frame, which
    // motion compensation cannot predict, yet is the same in every run.
    uint32_t seed = 12345u + frame * 7919u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The texture pans by 3 pixels and 1 line a frame: what frame n + 1 shows at (x, y)
            // was at (x + 3, y + 1) in frame n.
            const int sx = x + frame * 3, sy = y + frame;
            const int detail = ((sx * 13) ^ (sy * 7)) & 63;
            seed = seed * 1664525u + 1013904223u;
            // The top two bits give 0..3, so noise is -2..1.
            const int noise = int(seed >> 30) - 2;
            // A checkerboard of 32x32 squares adds 0 or 60 to the fine detail of 0..63. The sum
            // lies in 58..184, well inside the clamp below.
            const int luma = 60 + detail + ((sx / 32 + sy / 32) & 1) * 60 + noise;
            uint8_t* p = &out[(size_t(y) * width + x) * 2];
            p[0] = uint8_t(std::clamp(luma, 16, 235));
            // Even pixels carry Cb in 97..128 and odd ones Cr in 128..159.
            p[1] = uint8_t((x & 1) ? 128 + ((sy * 3) & 31) : 128 - ((sx * 5) & 31));
        }
    return out;
}

TEST(EncoderRate, DetailedContentMeetsTargetAndDecodesCleanly) {
    const int w = 1280, h = 720, frames = 30;
    ktest::ScratchDir dir("mpeg2v_rate");
    kmedia::Mpeg2EncoderConfig cfg;
    cfg.width = w;
    cfg.height = h;
    cfg.frame_rate_num = 30;
    cfg.frame_rate_den = 1;
    cfg.bitrate = 6'000'000;
    CollectSink sink;
    kmedia::Mpeg2VideoEncoder enc;
    ASSERT_EQ(enc.open(cfg, sink), kmedia::VideoEncodeStatus::ok);
    std::vector<std::vector<uint8_t>> sources;
    for (int i = 0; i < frames; ++i) {
        sources.push_back(make_textured_yuy2(w, h, i));
        ASSERT_EQ(enc.encode(sources.back().data(), w * 2), kmedia::VideoEncodeStatus::ok);
    }
    ASSERT_EQ(enc.finish(), kmedia::VideoEncodeStatus::ok);
    std::vector<uint8_t> all;
    for (auto& f : sources) all.insert(all.end(), f.begin(), f.end());
    // The file holds packed YUY2 despite its extension, which is why the ffmpeg command below
    // names yuyv422 and the size explicitly.
    ktest::write_file(dir / "source.yuv", all);
    const auto file = dir / "rate.m2v";
    ktest::write_file(file, sink.stream);
    const auto check = ktest::decode_check(file);
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_EQ(check.output, "");

    // 30 frames at 30 per second make one second, so 750000 bytes would be exactly 6000 kbit/s.
    const double kbps = sink.stream.size() * 8.0 / (frames / 30.0) / 1000;
    const auto raw = dir / "rate.yuv";
    ASSERT_EQ(ktest::run("ffmpeg -v error -i " + ktest::quote(file.string()) +
                         " -f rawvideo -pix_fmt yuv420p -y " + ktest::quote(raw.string()))
                  .exit_code,
              0);
    // The factor 3/2 is exact because width and height are both even: 921600 luma bytes make a
    // picture of 1382400.
    const size_t fs = size_t(w) * h, ps = fs * 3 / 2;
    // Averages the per-frame luma PSNR in dB. Both encoders' output goes through this same
    // function, so the two figures compare directly.
    auto mean_psnr = [&](const std::vector<uint8_t>& decoded) {
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
            const auto y = luma_of(sources[i]);
            sum += ktest::psnr(y.data(), decoded.data() + i * ps, fs);
        }
        return sum / frames;
    };
    const auto decoded = ktest::read_file(raw);
    ASSERT_EQ(decoded.size(), ps * frames);
    const double ours = mean_psnr(decoded);

    // ffmpeg's MPEG-2 encoder on the same pictures, same rate, I and P only.
    const auto ff = dir / "ffmpeg.m2v", ff_raw = dir / "ffmpeg.yuv";
    ASSERT_EQ(ktest::run("ffmpeg -v error -f rawvideo -pix_fmt yuyv422 -s 1280x720 -r 30 -i " +
                         ktest::quote((dir / "source.yuv").string()) +
                         " -pix_fmt yuv420p -c:v mpeg2video -b:v 6M -maxrate 12M -bufsize 9M -g 15 -bf 0 -y " +
                         ktest::quote(ff.string()))
                  .exit_code,
              0);
    ASSERT_EQ(ktest::run("ffmpeg -v error -i " + ktest::quote(ff.string()) +
                         " -f rawvideo -pix_fmt yuv420p -y " + ktest::quote(ff_raw.string()))
                  .exit_code,
              0);
    const auto ff_decoded = ktest::read_file(ff_raw);
    ASSERT_EQ(ff_decoded.size(), ps * frames);
    const double theirs = mean_psnr(ff_decoded);
    const double ff_kbps = std::filesystem::file_size(ff) * 8.0 / (frames / 30.0) / 1000;
    std::printf("detailed 720p at 6000 kbit/s: ours %.0f kbit/s %.2f dB, ffmpeg %.0f kbit/s %.2f dB\n",
                kbps, ours, ff_kbps, theirs);
    // Accepts 4500 to 7200 kbit/s. The lower bound matters too: content this detailed should use
    // up most of its budget.
    EXPECT_GT(kbps, 6000 * 0.75);
    EXPECT_LT(kbps, 6000 * 1.2);
    // Measured 27.7 dB at 6.0 Mbit/s (ffmpeg: 28.5 dB at 8.1 Mbit/s, overshooting
    // the same target by a third).
    EXPECT_GT(ours, 26.0);
    // The relative bound moves with the installed ffmpeg. At the 28.5 dB noted above it asks for
    // more than 26.5 dB, stricter than the fixed floor.
    EXPECT_GT(ours, theirs - 2.0);
}

} // namespace
