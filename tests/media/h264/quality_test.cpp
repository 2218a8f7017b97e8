// Rate control and picture quality against ffmpeg's MPEG-2 encoder at the same
// bitrate, and what ffprobe reports about our streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/h264/h264_encoder.h"
#include "tests/media/support/oracle.h"

namespace {

using namespace kmedia;

// Encodes synthetic YUY2 frames with H264Encoder and judges the streams with the ffmpeg and
// ffprobe command line tools. The encoder hands its output to a sink: one kind joins the access
// units into a single stream that goes to a scratch directory for the tools, the other keeps the
// units apart so that two framings can be compared. A configuration and a sink go into open()
// before the first encode(), and the last test pins down the errors returned when that order or
// the settings are wrong.
struct Collect : H264AccessUnitSink {
    std::vector<uint8_t> stream;
    int idr_count = 0;
    bool on_access_unit(const H264AccessUnit& u) override {
        stream.insert(stream.end(), u.data.begin(), u.data.end());
        idr_count += u.idr;
        return true;
    }
};

// Moving pattern with some texture so the bitrate matters.
std::vector<uint8_t> frame_at(int w, int h, int i) {
    auto f = ktest::make_yuy2_pattern(w, h, i);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // YUY2 holds two bytes per pixel with luma in the even one, so the factor 2 lands on
            // luma and the chroma bytes stay as the pattern made them.
            uint8_t& Y = f[(static_cast<size_t>(y) * w + x) * 2];
            // The texture depends only on xs and ys, so it moves two pixels left and one up per
            // frame, which gives motion estimation something to find.
            const int xs = x + i * 2, ys = y + i;
            // Halving leaves at most 127, and 40 plus a texture of at most 63 brings the maximum
            // to 230, so the byte cannot wrap. With Y = 200, xs = 16 and ys = 10 the result is 100
            // + 40 + 34 = 174.
            Y = static_cast<uint8_t>(Y / 2 + 40 + ((xs * xs / 64 + ys * 3) & 63));
        }
    return f;
}

// Averages the PSNR of the single frames rather than pooling their error. There must be at least
// one source, all of one size, and yuy2 must hold as many whole frames in the same order.
double luma_psnr_of_decoded(const std::vector<std::vector<uint8_t>>& sources, const std::vector<uint8_t>& yuy2) {
    const size_t frame = sources[0].size();
    double sum = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        // At 352x288 a frame is 202752 bytes, so frame 2 is cut from bytes 405504 up to 608256.
        std::vector<uint8_t> d(yuy2.begin() + static_cast<long>(i * frame), yuy2.begin() + static_cast<long>((i + 1) * frame));
        sum += ktest::psnr_yuy2_luma(sources[i], d);
    }
    return sum / static_cast<double>(sources.size());
}

// Both encoders get the same frames and the same target, and ffmpeg decodes both streams, so the
// PSNR gap comes from the encoding and not from different decoders.
TEST(H264Quality, BeatsMpeg2AtTheSameBitrateAndHitsTheTarget) {
    // The target leaves 800000 / 25 = 32000 bits, or 4000 bytes, for an average picture.
    const int w = 352, h = 288, frames = 50, fps = 25, bitrate = 800000;
    ktest::ScratchDir dir("h264q");
    std::vector<std::vector<uint8_t>> sources;
    std::vector<uint8_t> raw;
    for (int i = 0; i < frames; ++i) {
        sources.push_back(frame_at(w, h, i));
        raw.insert(raw.end(), sources.back().begin(), sources.back().end());
    }
    ktest::write_file(dir / "src.yuv", raw);

    H264EncoderConfig cfg;
    cfg.width = w;
    cfg.height = h;
    cfg.fps_num = fps;
    cfg.bitrate = bitrate;
    H264Encoder enc;
    Collect sink;
    ASSERT_EQ(enc.open(cfg, &sink), H264Error::none);
    for (int i = 0; i < frames; ++i) ASSERT_EQ(enc.encode(sources[i].data(), w * 2, i), H264Error::none);
    EXPECT_EQ(sink.idr_count, 1);  // 50 frames at 25/s: one IDR every two seconds
    ktest::write_file(dir / "ours.h264", sink.stream);
    // Bits of the whole stream divided by its duration: 200000 bytes over 50 frames at 25/s would
    // be exactly 800000 bit/s.
    const double our_rate = sink.stream.size() * 8.0 * fps / frames;

    const std::string dec = "ffmpeg -nostdin -hide_banner -v error -i ";
    auto r = ktest::run(dec + ktest::quote((dir / "ours.h264").string()) + " -f rawvideo -pix_fmt yuyv422 -y " +
                        ktest::quote((dir / "ours.yuv").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // At this log level ffmpeg prints errors only. It can conceal damage and still exit with 0, so
    // the output has to be empty as well.
    EXPECT_EQ(r.output, "");
    const double our_psnr = luma_psnr_of_decoded(sources, ktest::read_file(dir / "ours.yuv"));

    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Raw video has no header, so size, pixel format and rate must be given. The options -g 50 and
    // -bf 0 allow one intra picture for the whole clip and no B pictures. The literals 25 and 50
    // repeat fps and frames and must change with them.
    r = ktest::run("ffmpeg -nostdin -hide_banner -v error -f rawvideo -pix_fmt yuyv422 -s " + size + " -r 25 -i " +
                   ktest::quote((dir / "src.yuv").string()) + " -c:v mpeg2video -b:v " + std::to_string(bitrate) +
                   " -g 50 -bf 0 -y " + ktest::quote((dir / "ref.m2v").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const double ref_rate = ktest::read_file(dir / "ref.m2v").size() * 8.0 * fps / frames;
    r = ktest::run(dec + ktest::quote((dir / "ref.m2v").string()) + " -f rawvideo -pix_fmt yuyv422 -y " +
                   ktest::quote((dir / "ref.yuv").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const double ref_psnr = luma_psnr_of_decoded(sources, ktest::read_file(dir / "ref.yuv"));

    std::printf("ours: %.0f bit/s, %.2f dB; mpeg2video: %.0f bit/s, %.2f dB\n", our_rate, our_psnr, ref_rate, ref_psnr);
    // The tolerance accepts 680000 to 920000 bit/s. The reference rate is only printed, not
    // checked.
    EXPECT_NEAR(our_rate, bitrate, bitrate * 0.15);
    EXPECT_GT(our_psnr, ref_psnr + 1.0);
}

} // namespace

namespace {

// One stream format and the text expected for it. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct ProbeCase {
    const char* name;
    int width, height, fps_num, fps_den;
    FieldOrder order;
    const char* expect[4];  // lines ffprobe must print
};

class H264Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(H264Probe, ReportsSizeRateColourAndFieldOrder) {
    const ProbeCase c = GetParam();
    H264EncoderConfig cfg;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.fps_num = c.fps_num;
    cfg.fps_den = c.fps_den;
    cfg.field_order = c.order;
    H264Encoder enc;
    Collect sink;
    ASSERT_EQ(enc.open(cfg, &sink), H264Error::none);
    for (int i = 0; i < 3; ++i) {
        auto f = ktest::make_yuy2_pattern(c.width, c.height, i);
        ASSERT_EQ(enc.encode(f.data(), c.width * 2, i), H264Error::none);
    }
    ktest::ScratchDir dir("h264probe");
    ktest::write_file(dir / "p.h264", sink.stream);
    // Stream and frame entries come out as plain key=value lines without section wrappers, so one
    // text search covers stream keys such as r_frame_rate and frame keys such as interlaced_frame.
    auto r = ktest::run("ffprobe -v error -select_streams v -show_streams -show_frames -of default=nw=1 " +
                        ktest::quote((dir / "p.h264").string()));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    for (const char* e : c.expect) {
        // A case with fewer than four expectations fills up with null, which must not reach
        // find().
        if (!e) continue;
        EXPECT_NE(r.output.find(e), std::string::npos) << e << "\n" << r.output.substr(0, 2000);
    }
    EXPECT_NE(r.output.find("profile=Main"), std::string::npos);
    // The newline ends the match at the value, so 720 is not found inside 7200.
    EXPECT_NE(r.output.find("width=" + std::to_string(c.width) + "\n"), std::string::npos);
    EXPECT_NE(r.output.find("height=" + std::to_string(c.height) + "\n"), std::string::npos);
}

// The test sets size, rate and field order but no colour, so the colour values expected here are
// the encoder's own choice for each format.
INSTANTIATE_TEST_SUITE_P(
    Formats, H264Probe,
    ::testing::Values(
        ProbeCase{"hd_progressive", 1280, 720, 60000, 1001, FieldOrder::progressive,
                  {"color_space=bt709", "color_primaries=bt709", "r_frame_rate=60000/1001", "interlaced_frame=0"}},
        ProbeCase{"pal_top_first", 720, 576, 25, 1, FieldOrder::top_field_first,
                  {"color_space=bt470bg", "r_frame_rate=25/1", "interlaced_frame=1", "top_field_first=1"}},
        ProbeCase{"ntsc_bottom_first", 720, 480, 30000, 1001, FieldOrder::bottom_field_first,
                  {"color_space=smpte170m", "interlaced_frame=1", "top_field_first=0", nullptr}}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps every access unit as its own copy in output order, so units of two encoders can be paired
// by index.
struct Units : H264AccessUnitSink {
    std::vector<std::vector<uint8_t>> units;
    bool on_access_unit(const H264AccessUnit& u) override {
        units.emplace_back(u.data.begin(), u.data.end());
        return true;
    }
};

TEST(H264Framing, LengthPrefixedCarriesTheSameUnitsAsAnnexB) {
    H264EncoderConfig cfg;
    cfg.width = 64;
    cfg.height = 48;
    cfg.qp = 30;
    Units a, b;
    H264Encoder ea, eb;
    ASSERT_EQ(ea.open(cfg, &a), H264Error::none);
    // Changed only after ea was opened, so the two encoders differ in framing alone.
    cfg.framing = NalFraming::length_prefixed;
    ASSERT_EQ(eb.open(cfg, &b), H264Error::none);
    for (int i = 0; i < 3; ++i) {
        auto f = ktest::make_yuy2_pattern(64, 48, i);
        ASSERT_EQ(ea.encode(f.data(), 128, i), H264Error::none);
        ASSERT_EQ(eb.encode(f.data(), 128, i), H264Error::none);
    }
    // The low five bits of a NAL header are its type, 7 for SPS and 8 for PPS. Finding them in
    // byte 0 shows that sps() and pps() return bare units without a length or start code.
    ASSERT_EQ(eb.sps().at(0) & 0x1f, 7);
    ASSERT_EQ(eb.pps().at(0) & 0x1f, 8);
    for (size_t i = 0; i < a.units.size(); ++i) {
        // rewrite each 4-byte length as a start code: the result must be the Annex B unit
        std::vector<uint8_t> conv = b.units[i];
        for (size_t p = 0; p + 4 <= conv.size();) {
            // The length is big-endian and does not count its own four bytes: 00 00 01 02 means
            // 258, so the next prefix lies 262 bytes on. It has to be read before the start code
            // overwrites it.
            const size_t len = size_t{conv[p]} << 24 | size_t{conv[p + 1]} << 16 | size_t{conv[p + 2]} << 8 | conv[p + 3];
            conv[p] = conv[p + 1] = conv[p + 2] = 0;
            conv[p + 3] = 1;
            p += 4 + len;
        }
        EXPECT_EQ(conv, a.units[i]) << "unit " << i;
    }
    // the first unit starts with the parameter sets the muxer reads
    std::vector<uint8_t> first(b.units[0].begin() + 4, b.units[0].begin() + 4 + static_cast<long>(eb.sps().size()));
    // The comparison starts after the 4-byte length, so the SPS must be the very first NAL unit.
    EXPECT_EQ(first, eb.sps());
}

// Each case spoils one setting: zero width, odd width, zero frame rate, a QP above 51, and a width
// of 8192.
TEST(H264Config, RefusesBadSettings) {
    Collect sink;
    struct Bad { int w, h, num, den, qp; } cases[] = {{0, 48, 25, 1, 0}, {63, 48, 25, 1, 0}, {64, 48, 0, 1, 0},
                                                      {64, 48, 25, 1, 52}, {8192, 48, 25, 1, 0}};
    for (const auto& b : cases) {
        H264Encoder enc;
        H264EncoderConfig cfg;
        cfg.width = b.w;
        cfg.height = b.h;
        cfg.fps_num = b.num;
        cfg.fps_den = b.den;
        cfg.qp = b.qp;
        EXPECT_EQ(enc.open(cfg, &sink), H264Error::invalid_config) << b.w << "x" << b.h;
        // A refused open() leaves the encoder closed, and that is reported ahead of the null
        // frame.
        EXPECT_EQ(enc.encode(nullptr, 0, 0), H264Error::not_open);
    }
    H264Encoder enc;
    H264EncoderConfig cfg;
    cfg.width = 64;
    cfg.height = 48;
    ASSERT_EQ(enc.open(cfg, &sink), H264Error::none);
    std::vector<uint8_t> f(64 * 48 * 2);
    // A 64 pixel row needs 128 bytes, so a stride of 100 is refused. The null pointer below comes
    // with a valid stride, so each call tests one fault.
    EXPECT_EQ(enc.encode(f.data(), 100, 0), H264Error::invalid_frame);
    EXPECT_EQ(enc.encode(nullptr, 128, 0), H264Error::invalid_frame);
}

} // namespace
