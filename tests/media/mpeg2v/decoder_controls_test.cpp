// The decoder's clock rate and damage report: times in the caller's units, interpolated by one
// frame period; pictures with slices that did not decode are flagged.
#include <gtest/gtest.h>

#include <vector>

#include "media/mpeg2v/decoder.h"
#include "media/mpeg2v/encoder.h"
#include "tests/media/support/oracle.h"

namespace {

using namespace kmedia;

struct Units : EncodedPictureSink {
    std::vector<std::vector<uint8_t>> units;
    bool on_picture(const EncodedPicture& p) override {
        units.emplace_back(p.data.begin(), p.data.end());
        return true;
    }
};

struct Frames : DecodedFrameSink {
    std::vector<int64_t> pts;
    std::vector<bool> damaged;
    bool on_frame(const DecodedFrame& f) override {
        pts.push_back(f.pts);
        damaged.push_back(f.damaged);
        return true;
    }
};

std::vector<std::vector<uint8_t>> encode(int frames) {
    Mpeg2EncoderConfig c;
    c.width = 320;
    c.height = 240;
    c.frame_rate_num = 60000;
    c.frame_rate_den = 1001;
    Mpeg2VideoEncoder enc;
    Units u;
    EXPECT_EQ(enc.open(c, u), VideoEncodeStatus::ok);
    for (int i = 0; i < frames; ++i) enc.encode(ktest::make_yuy2_pattern(320, 240, i).data(), 640);
    return u.units;
}

TEST(Mpeg2DecoderControls, TimesInTheCallersClockAreInterpolatedByOneFramePeriod) {
    const auto units = encode(12);
    Mpeg2VideoDecoder dec(1);
    dec.set_clock_rate(10000000);
    Frames out;
    // Only every fourth picture carries a time, in 100 ns units.
    for (size_t i = 0; i < units.size(); ++i)
        dec.decode(units[i], i % 4 == 0 ? static_cast<int64_t>(i) * 166833 + 5000000 : -1, out);
    dec.flush(out);
    ASSERT_EQ(out.pts.size(), units.size());
    for (size_t i = 0; i < out.pts.size(); ++i) {
        EXPECT_EQ(out.pts[i], static_cast<int64_t>(i) * 166833 + 5000000) << i;
        EXPECT_FALSE(out.damaged[i]);
    }
}

TEST(Mpeg2DecoderControls, PicturesWithBrokenOrMissingSlicesAreFlagged) {
    auto units = encode(8);
    // Picture 5 loses its second half (slices of the lower rows are missing).
    units[5].resize(units[5].size() / 2);
    Mpeg2VideoDecoder dec(1);
    Frames out;
    for (size_t i = 0; i < units.size(); ++i) dec.decode(units[i], static_cast<int64_t>(i) * 1500, out);
    dec.flush(out);
    ASSERT_EQ(out.pts.size(), units.size());
    for (size_t i = 0; i < out.pts.size(); ++i) EXPECT_EQ(out.damaged[i], i == 5) << i;
}

} // namespace
