// What ffmpeg's mjpeg encoder writes, our decoder reads to within IDCT rounding
// of ffmpeg's own decoding.
#include "media/jpeg/jpeg_decoder.h"
#include "tests/media/jpeg/jpeg_test_util.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

namespace {

using namespace kmedia::jpeg;
using namespace jpegtest;

struct FfmpegCase {
    const char* pix_fmt;
    int h_factor, v_factor;  // luma over chroma sampling
    int components;
    const char* extra;       // further encoder options
};

class FfmpegWritten : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(FfmpegWritten, DecodesWithinOneLsbOfFfmpeg) {
    const FfmpegCase c = GetParam();
    // 322 is 20 * 16 + 2 and 242 is 15 * 16 + 2, so with 2x2 sampling the last MCU column and row
    // carry only two real luma samples each and the decoder has to crop the rest.
    const int w = 322, h = 242;  // not a whole number of MCUs
    ktest::ScratchDir dir("jpeg-ff");
    const std::string jpg = (dir / "in.jpg").string(), raw = (dir / "ref.yuv").string();
    auto r = ktest::run(std::string("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=") +
                        std::to_string(w) + "x" + std::to_string(h) +
                        " -frames:v 1 -pix_fmt " + c.pix_fmt + " -c:v mjpeg -q:v 3 " + c.extra +
                        " -y " + ktest::quote(jpg));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = ktest::run("ffmpeg -nostdin -v error -i " + ktest::quote(jpg) + " -f rawvideo -pix_fmt " +
                   c.pix_fmt + " -y " + ktest::quote(raw));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto ref = ktest::read_file(raw);

    JpegDecoder dec;
    Picture pic;
    ASSERT_EQ(dec.decode(ktest::read_file(jpg), pic), DecodeStatus::ok);
    // The size checks are fatal because the comparisons below index both buffers by w and h.
    ASSERT_EQ(pic.width, w);
    ASSERT_EQ(pic.height, h);
    EXPECT_EQ(pic.components, c.components);
    EXPECT_EQ(pic.h_factor, c.h_factor);
    EXPECT_EQ(pic.v_factor, c.v_factor);
    const size_t ysize = size_t(w) * h;
    const size_t csize = size_t(pic.chroma_width) * pic.chroma_height;
    // The raw file is Y, then Cb, then Cr without padding. For yuvj422p that is 322 * 242 = 77924
    // luma bytes plus two planes of 161 * 242 = 38962, so chroma widths must round up to match.
    ASSERT_EQ(ref.size(), ysize + (c.components == 3 ? 2 * csize : 0));
    Diff d = compare(pic.y.data(), ref.data(), ysize);
    int peak = d.peak;
    double mean = d.mean_abs;
    if (c.components == 3) {
        const Diff du = compare(pic.cb.data(), ref.data() + ysize, csize);
        const Diff dv = compare(pic.cr.data(), ref.data() + ysize + csize, csize);
        // The worst plane counts, not the average of the three, so an error in one small chroma
        // plane is not diluted by good luma.
        peak = std::max({peak, du.peak, dv.peak});
        mean = std::max({mean, du.mean_abs, dv.mean_abs});
    }
    EXPECT_LE(peak, 1) << c.pix_fmt;
    // With the peak held to 1, the mean is the share of samples that differ at all: fewer than one
    // in twenty in each plane.
    EXPECT_LT(mean, 0.05) << c.pix_fmt;
    ::testing::Test::RecordProperty(std::string("mean_abs_") + c.pix_fmt, std::to_string(mean));

    // And the YUY2 form has the size and the luma of the planes.
    std::vector<uint8_t> yuy2;
    picture_to_yuy2(pic, yuy2);
    ASSERT_EQ(yuy2.size(), size_t(w) * h * 2);
    EXPECT_EQ(yuy2[0], pic.y[0]);
    // Luma sits at the even bytes of YUY2. Row 5, column 7 is sample 322 * 5 + 7 = 1617 of the
    // plane and byte 3234 of the packed frame, so a wrong row stride shows here though not at
    // sample 0.
    EXPECT_EQ(yuy2[2 * (w * 5 + 7)], pic.y[w * 5 + 7]);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FfmpegWritten,
    ::testing::Values(FfmpegCase{"yuvj422p", 2, 1, 3, ""}, FfmpegCase{"yuvj420p", 2, 2, 3, ""},
                      FfmpegCase{"yuvj444p", 1, 1, 3, ""},
                      FfmpegCase{"yuvj422p", 2, 1, 3, "-huffman default"}),
    [](const auto& info) {
        // Two cases share yuvj422p and gtest needs unique names, so extra options add a suffix.
        return std::string(info.param.pix_fmt) + (info.param.extra[0] ? "_default_huffman" : "");
    });

TEST(FfmpegWritten, MjpegStreamFramesDecode) {
    // A multi-frame MJPEG stream: every frame is a complete JPEG.
    ktest::ScratchDir dir("jpeg-ffs");
    const std::string mjpeg = (dir / "s.mjpeg").string();
    auto r = ktest::run("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 5 "
                        "-pix_fmt yuvj422p -c:v mjpeg -q:v 5 -f mjpeg -y " + ktest::quote(mjpeg));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto bytes = ktest::read_file(mjpeg);
    int frames = 0;
    size_t start = 0;
    JpegDecoder dec;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        // Entropy-coded data follows each 0xff with a stuffed zero or a restart marker, so ff d9
        // in the scan can only be the EOI. The frame includes both of its bytes, and the next one
        // starts right behind them.
        if (bytes[i] == 0xff && bytes[i + 1] == 0xd9) {
            Picture pic;
            std::span<const uint8_t> frame(bytes.data() + start, i + 2 - start);
            ASSERT_EQ(dec.decode(frame, pic), DecodeStatus::ok) << frames;
            EXPECT_EQ(pic.width, 176);
            ++frames;
            start = i + 2;
        }
    }
    EXPECT_EQ(frames, 5);
}

} // namespace
