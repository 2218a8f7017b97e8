// Our encoder's streams decoded by ffmpeg: no complaints, and exactly the
// pictures the encoder reconstructed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/h264/h264_encoder.h"
#include "tests/media/support/oracle.h"

namespace {

using namespace kmedia;

// Joins all units into one Annex B stream for ffmpeg and records one IDR flag per unit.
struct Collect : H264AccessUnitSink {
    std::vector<uint8_t> stream;
    std::vector<bool> idr;
    bool on_access_unit(const H264AccessUnit& u) override {
        stream.insert(stream.end(), u.data.begin(), u.data.end());
        idr.push_back(u.idr);
        return true;
    }
};

struct Encoded {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> recon;  // I420 frames back to back
    std::vector<std::vector<uint8_t>> sources;
    std::vector<bool> idr;
    std::vector<int> qps;
};

// Texture, edges, noise and motion in every direction, so that every intra
// mode, large levels and long coefficient runs occur.
std::vector<uint8_t> make_busy_yuy2(int width, int height, int frame) {
    std::vector<uint8_t> out = ktest::make_yuy2_pattern(width, height, frame);
    // The seed depends only on the frame number, so each picture has its own noise and a failure
    // can be reproduced. The unsigned arithmetic may wrap freely, and the top byte is used because
    // the low bits of such a generator repeat quickly.
    uint32_t seed = 12345u + static_cast<uint32_t>(frame) * 7919u;
    auto rnd = [&] { seed = seed * 1664525u + 1013904223u; return seed >> 24; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t& Y = out[(static_cast<size_t>(y) * width + x) * 2];
            // From one frame to the next the content moves 3 pixels left and 2 lines down. ys can
            // go negative near the top, where the mask with 255 still gives a value from 0 to 255.
            const int xs = x + frame * 3, ys = y - frame * 2;
            int v = Y;
            if (y < height / 3) v = ((xs * 5 + ys * 3) & 255);                      // moving ramps
            else if (y > 2 * height / 3) v = ((xs / 4 + ys / 4) & 1) ? 200 : 40;   // moving checker
            v += static_cast<int>(rnd() % 9) - 4;                                 // noise
            // Ramps and noise can leave the video range, so luma is held to 16..235. The middle
            // third keeps the base pattern plus noise.
            Y = static_cast<uint8_t>(std::clamp(v, 16, 235));
            // Only at even x is the byte after the luma sample Cb; at odd x it is Cr, which stays
            // untouched.
            if ((x & 1) == 0 && y > 2 * height / 3) out[(static_cast<size_t>(y) * width + x) * 2 + 1] =
                static_cast<uint8_t>(64 + ((xs + ys) & 127));
        }
    return out;
}

// Encodes the pictures in order and gathers what the comparisons need. The configuration is taken
// by value, and its width and height decide the size of the generated pictures.
Encoded encode_pattern(H264EncoderConfig cfg, int frames, bool busy = false) {
    H264Encoder enc;
    Collect sink;
    Encoded out;
    EXPECT_EQ(enc.open(cfg, &sink), H264Error::none);
    for (int i = 0; i < frames; ++i) {
        auto f = busy ? make_busy_yuy2(cfg.width, cfg.height, i) : ktest::make_yuy2_pattern(cfg.width, cfg.height, i);
        EXPECT_EQ(enc.encode(f.data(), cfg.width * 2, i), H264Error::none);
        // The reconstruction has to be fetched before the next encode() call, as it belongs to the
        // picture just coded.
        auto r = enc.reconstruction_i420();
        out.recon.insert(out.recon.end(), r.begin(), r.end());
        out.sources.push_back(std::move(f));
        out.qps.push_back(enc.last_qp());
    }
    out.stream = std::move(sink.stream);
    out.idr = sink.idr;
    return out;
}

std::vector<uint8_t> ffmpeg_decode_i420(const ktest::ScratchDir& dir, const std::vector<uint8_t>& stream,
                                        std::string* log) {
    ktest::write_file(dir / "in.h264", stream);
    // Warnings are let through to the log on purpose, so that the caller can insist on an empty
    // one.
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v warning -f h264 -i " + ktest::quote((dir / "in.h264").string()) +
                        " -f rawvideo -pix_fmt yuv420p -y " + ktest::quote((dir / "out.yuv").string()));
    *log = r.output;
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return ktest::read_file(dir / "out.yuv");
}

struct Case {
    const char* name;
    int width, height, frames, qp, threads;
    bool busy = true;
};

class EncoderMatchesFfmpeg : public ::testing::TestWithParam<Case> {};

// Encoder and decoder must agree on every byte, since a difference in one reference picture would
// spread to all pictures predicted from it.
TEST_P(EncoderMatchesFfmpeg, DecodesCleanlyToOurReconstruction) {
    const Case c = GetParam();
    H264EncoderConfig cfg;
    cfg.width = c.width;
    cfg.height = c.height;
    cfg.qp = c.qp;
    cfg.threads = c.threads;
    // Cases with seven or eight pictures reach a second IDR picture; the four-picture case has
    // only the first.
    cfg.idr_interval = 6;
    Encoded e = encode_pattern(cfg, c.frames, c.busy);
    ASSERT_FALSE(e.stream.empty());
    ktest::ScratchDir dir("h264enc");
    std::string log;
    auto decoded = ffmpeg_decode_i420(dir, e.stream, &log);
    // A complaint from ffmpeg fails the test even if the pictures agree.
    EXPECT_EQ(log, "");
    ASSERT_EQ(decoded.size(), e.recon.size());
    const size_t frame = static_cast<size_t>(c.width) * c.height * 3 / 2;
    for (size_t f = 0; f < decoded.size() / frame; ++f) {
        // The value frame stands for no difference found; stopping at the first mismatch gives one
        // message instead of thousands.
        size_t first = frame;
        for (size_t i = 0; i < frame; ++i)
            if (decoded[f * frame + i] != e.recon[f * frame + i]) {
                first = i;
                break;
            }
        // The coordinates are those of the luma plane. At 176x144, byte 25344 prints as y 144 and
        // is really the first Cb sample.
        ASSERT_EQ(first, frame) << "frame " << f << " differs at byte " << first << " (x "
                                << first % c.width << ", y " << first / c.width << ")";
    }
}

// 200x120 is a multiple of 16 in neither direction, so both sides need cropping. The two extreme
// quantisers give large levels and nearly empty blocks, and only the slices case runs more than
// one thread.
INSTANTIATE_TEST_SUITE_P(Sizes, EncoderMatchesFfmpeg,
                         ::testing::Values(Case{"qcif_q26", 176, 144, 8, 26, 1}, Case{"odd_size_q20", 200, 120, 7, 20, 1},
                                           Case{"low_q8", 64, 48, 4, 8, 1}, Case{"high_q45", 96, 64, 7, 45, 1},
                                           Case{"slices", 160, 128, 7, 30, 3},
                                           Case{"bars", 176, 144, 8, 28, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Fields of an interlaced frame are different moments: their chroma must not
// be blended by the 4:2:2 to 4:2:0 conversion; a progressive frame's may.
TEST(H264Encoder, ChromaConversionKeepsFieldsApart) {
    const int w = 64, h = 64;
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            uint8_t* p = &f[(static_cast<size_t>(y) * w + x) * 2];
            p[0] = p[2] = 128;
            p[1] = (y & 1) ? 60 : 200;  // Cb differs between the fields
            p[3] = 128;
        }
    for (FieldOrder order : {FieldOrder::top_field_first, FieldOrder::progressive}) {
        H264EncoderConfig cfg;
        cfg.width = w;
        cfg.height = h;
        cfg.qp = 4;
        cfg.field_order = order;
        Collect sink;
        H264Encoder enc;
        ASSERT_EQ(enc.open(cfg, &sink), H264Error::none);
        ASSERT_EQ(enc.encode(f.data(), w * 2, 0), H264Error::none);
        const auto r = enc.reconstruction_i420();
        // Cb follows the luma plane directly and has w / 2 samples per row.
        const uint8_t* cb = &r[static_cast<size_t>(w) * h];
        for (int cy = 4; cy < h / 2 - 4; ++cy) {
            const int v = cb[cy * (w / 2) + w / 4];
            // In an interlaced picture chroma rows alternate between the fields, so even rows come
            // from the lines with 200 and odd rows from those with 60. A progressive picture
            // averages them to 130.
            if (order == FieldOrder::progressive) EXPECT_NEAR(v, 130, 3) << "row " << cy;
            else EXPECT_NEAR(v, (cy & 1) ? 60 : 200, 3) << "row " << cy;
        }
    }
}

} // namespace
