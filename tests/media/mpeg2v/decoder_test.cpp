/*
 * Decodes MPEG-2 elementary streams with Mpeg2VideoDecoder and compares every sample with ffmpeg's
 * decoding of the same file, allowing a difference of one. The parameterised suite takes its
 * streams from ffmpeg, the last test from Mpeg2VideoEncoder. Both feed the decoder through
 * decode_chunked, and Planes420 packs the frames in the layout of ffmpeg's rawvideo yuv420p, so a
 * flat offset means the same sample on both sides. An ffmpeg binary must be on the command path.
 */
#include "media/mpeg2v/decoder.h"
#include "media/mpeg2v/encoder.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Rows are copied one at a time because a stride may be wider than the picture; the stored planes
// have no padding.
struct Planes420 : kmedia::DecodedFrameSink {
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // y, cb, cr planes of display size
    std::vector<int64_t> pts;
    std::vector<char> types;
    size_t yuy2_bytes = 0;
    bool on_frame(const kmedia::DecodedFrame& f) override {
        width = f.width;
        height = f.height;
        std::vector<uint8_t> out;
        for (int y = 0; y < f.height; ++y) out.insert(out.end(), f.y + y * f.luma_stride, f.y + y * f.luma_stride + f.width);
        // Chroma sizes round up, as in yuv420p. A 250x100 picture has 125x50 chroma planes and
        // takes 25000 + 2 * 6250 = 37500 bytes.
        const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
        for (const uint8_t* plane : {f.cb, f.cr})
            for (int y = 0; y < ch; ++y) out.insert(out.end(), plane + y * f.chroma_stride, plane + y * f.chroma_stride + cw);
        frames.push_back(std::move(out));
        pts.push_back(f.pts);
        types.push_back(f.type);
        yuy2_bytes += f.stride * f.height;
        return true;
    }
};

// Decodes in chunks of varying size, as a demultiplexer hands them over.
kmedia::VideoDecodeStatus decode_chunked(kmedia::Mpeg2VideoDecoder& dec, const std::vector<uint8_t>& es,
                                         kmedia::DecodedFrameSink& sink, unsigned seed) {
    std::mt19937 rng(seed);
    auto worst = kmedia::VideoDecodeStatus::ok;
    for (size_t pos = 0; pos < es.size();) {
        // Pieces are 1 to 5000 bytes long and ignore the stream's structure, so headers, slices
        // and even start codes can be split between two calls.
        const size_t n = std::min(es.size() - pos, size_t(1 + rng() % 5000));
        const auto s = dec.decode({es.data() + pos, n}, -1, sink);
        // A bad status does not stop the loop; the rest of the stream is still decoded and the
        // last status other than ok is remembered.
        if (s != kmedia::VideoDecodeStatus::ok) worst = s;
        pos += n;
    }
    // Pictures held back for reordering come out only on flush, so callers may count frames after
    // this. A failing flush takes precedence over an earlier failure.
    const auto s = dec.flush(sink);
    return s != kmedia::VideoDecodeStatus::ok ? s : worst;
}

struct FfmpegCase {
    const char* name;
    const char* size;
    const char* options;
    int frames;
};

class DecoderVsFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(DecoderVsFfmpeg, MatchesFfmpegWithinOneLsb) {
    const FfmpegCase& c = GetParam();
    ktest::ScratchDir dir(std::string("mpeg2dec_") + c.name);
    const auto es = dir / "in.m2v", ref = dir / "ref.yuv";
    const auto enc = ktest::run(std::string("ffmpeg -v error -f lavfi -i testsrc2=size=") + c.size +
                                ":rate=30000/1001 -frames:v " + std::to_string(c.frames) +
                                " -pix_fmt yuv420p -c:v mpeg2video " + c.options + " -y " +
                                ktest::quote(es.string()));
    ASSERT_EQ(enc.exit_code, 0) << enc.output;
    // ffmpeg's floating-point AAN inverse DCT: IEEE 1180 conformant like ours,
    // so the reference differs by rounding only, not by a drifting integer IDCT.
    ASSERT_EQ(ktest::run("ffmpeg -v error -idct 20 -i " + ktest::quote(es.string()) +
                         " -f rawvideo -pix_fmt yuv420p -y " + ktest::quote(ref.string()))
                  .exit_code,
              0);
    const auto expected = ktest::read_file(ref);
    kmedia::Mpeg2VideoDecoder dec;
    Planes420 sink;
    EXPECT_EQ(decode_chunked(dec, ktest::read_file(es), sink, 1), kmedia::VideoDecodeStatus::ok);
    // The frame count and the size of ffmpeg's output are asserted, not just expected, because the
    // loops below index both buffers by them.
    ASSERT_EQ(int(sink.frames.size()), c.frames);
    const size_t fs = sink.frames[0].size();
    ASSERT_EQ(expected.size(), fs * c.frames);
    int worst = 0;
    size_t off_by_one = 0;
    for (int i = 0; i < c.frames; ++i)
        for (size_t k = 0; k < fs; ++k) {
            const int d = std::abs(int(sink.frames[i][k]) - int(expected[i * fs + k]));
            // With DEC_VERBOSE set, prints the samples that are off by more than one. The x and y
            // come from the luma width, so they give a position only for offsets below width *
            // height.
            if (d > 1 && getenv("DEC_VERBOSE") && off_by_one < 100000)
                std::printf("  frame %d type %c offset %zu (x %zu y %zu) ours %d ffmpeg %d\n", i, sink.types[i], k,
                            k % sink.width, k / sink.width, sink.frames[i][k], expected[i * fs + k]);
            worst = std::max(worst, d);
            // Counts every sample that differs, by whatever amount; only worst tells how far.
            off_by_one += d != 0;
        }
    std::printf("%s: max difference %d, %.4f%% of samples differ\n", c.name, worst,
                100.0 * off_by_one / (fs * c.frames));
    EXPECT_LE(worst, 1);
    // Holds only if each YUY2 row is exactly width * 2 bytes. For 720x480 that is 691200 bytes a
    // frame.
    EXPECT_EQ(sink.yuy2_bytes, size_t(sink.width) * sink.height * 2 * c.frames);
}

// Cases with -bf above 0 contain B pictures, so decoding order differs from display order. 250x100
// is not a whole number of 16x16 macroblocks, so the decoder must crop to the display size.
const FfmpegCase kFfmpegCases[] = {
    {"ipb_sd", "720x480", "-b:v 6M -g 12 -bf 2", 25},
    {"interlaced_fields", "720x576", "-b:v 8M -g 12 -bf 2 -flags +ildct+ilme -top 1", 13},
    {"alt_scan_vlc1_nonlinear", "352x288", "-qscale:v 3 -g 9 -bf 1 -qmax 28 -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1", 12},
    {"dc10_high_rate", "320x240", "-qscale:v 1 -g 6 -bf 2 -dc 10 -qmin 1", 8},
    {"hd1080", "1920x1080", "-b:v 20M -g 12 -bf 2", 6},
    {"odd_width", "250x100", "-b:v 2M -g 5 -bf 0", 7},
};
// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, DecoderVsFfmpeg, ::testing::ValuesIn(kFfmpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Collect : kmedia::EncodedPictureSink {
    std::vector<uint8_t> es;
    bool on_picture(const kmedia::EncodedPicture& p) override {
        es.insert(es.end(), p.data.begin(), p.data.end());
        return true;
    }
};

TEST(Decoder, DecodesOurEncoderExactlyAsItReconstructs) {
    // The encoder's reconstruction uses the same inverse transform, so our own
    // decoder must agree with ffmpeg's decoding of our stream within 1 LSB too.
    ktest::ScratchDir dir("mpeg2dec_own");
    const int w = 720, h = 480, frames = 16;
    kmedia::Mpeg2EncoderConfig cfg;
    cfg.width = w;
    cfg.height = h;
    cfg.field_order = kmedia::FieldOrder::top_field_first;
    Collect c;
    kmedia::Mpeg2VideoEncoder enc;
    ASSERT_EQ(enc.open(cfg, c), kmedia::VideoEncodeStatus::ok);
    for (int i = 0; i < frames; ++i) {
        auto f = ktest::make_yuy2_pattern(w, h, i);
        enc.encode(f.data(), w * 2);
    }
    enc.finish();
    const auto es = dir / "own.m2v", ref = dir / "own.yuv";
    ktest::write_file(es, c.es);
    ASSERT_EQ(ktest::run("ffmpeg -v error -idct 20 -i " + ktest::quote(es.string()) + " -f rawvideo -pix_fmt yuv420p -y " +
                         ktest::quote(ref.string())).exit_code, 0);
    const auto expected = ktest::read_file(ref);
    kmedia::Mpeg2VideoDecoder dec;
    Planes420 sink;
    EXPECT_EQ(decode_chunked(dec, c.es, sink, 2), kmedia::VideoDecodeStatus::ok);
    ASSERT_EQ(int(sink.frames.size()), frames);
    const size_t fs = sink.frames[0].size();
    ASSERT_EQ(expected.size(), fs * frames);
    int worst = 0;
    // k runs over all frames at once. With fs = 518400, k = 518405 is sample 5 of frame 1.
    for (size_t k = 0; k < expected.size(); ++k)
        worst = std::max(worst, std::abs(int(sink.frames[k / fs][k % fs]) - int(expected[k])));
    EXPECT_LE(worst, 1);
    EXPECT_FALSE(sink.frames.empty());
    // decode_chunked passes -1 for every time, so these come from the decoder itself. One frame at
    // 30000/1001 per second is 90000 * 1001 / 30000 = 3003 ticks of a 90 kHz clock.
    for (size_t i = 1; i < sink.pts.size(); ++i) EXPECT_EQ(sink.pts[i] - sink.pts[i - 1], 3003);
}

} // namespace
