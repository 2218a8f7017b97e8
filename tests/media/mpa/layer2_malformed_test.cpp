// Damaged Layer II streams: no crash, no hang, bounded buffering, time kept.
#include "media/mpa/layer2_decoder.h"
#include "media/mpa/layer2_encoder.h"
#include "tests/media/mpa/mpa_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace kmedia::mpa;
using namespace mpatest;

// Flushing matters because half a second is not a whole number of 1152-sample frames.
std::vector<uint8_t> sample_stream() {
    const auto pcm = stereo_tone(48000, 0.5, 1000, 0.5);
    Layer2Encoder enc;
    enc.configure({48000, 2, 192, 16});
    CollectingSink sink;
    enc.encode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2), sink);
    enc.flush(sink);
    return sink.bytes;
}

TEST(Layer2Malformed, GarbageBetweenFramesIsSkipped) {
    const auto good = sample_stream();
    const size_t frame = 576;  // 192 kbit/s at 48 kHz
    std::vector<uint8_t> bad(good.begin(), good.begin() + 3 * frame);
    // The junk starts with ff fd, as a Layer II header without CRC does, so matching the sync bits
    // is not enough to find the next real frame. All 7 bytes must be counted as skipped and no
    // good frame lost.
    const uint8_t junk[] = {0xff, 0xfd, 0x12, 0xff, 0xf0, 0x00, 0x55};
    bad.insert(bad.end(), std::begin(junk), std::end(junk));
    bad.insert(bad.end(), good.begin() + 3 * frame, good.end());
    Layer2Decoder dec;
    std::vector<int16_t> pcm;
    dec.decode(bad, pcm);
    dec.finish(pcm);
    EXPECT_EQ(dec.stats().frames, int64_t(good.size() / frame));
    EXPECT_EQ(dec.stats().skipped_bytes, int64_t(sizeof junk));
    EXPECT_EQ(pcm.size(), good.size() / frame * 1152 * 2);
}

TEST(Layer2Malformed, FlipsTruncationsAndNoise) {
    const auto good = sample_stream();
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        auto bad = good;
        for (int f = 0; f < 1 + i % 20; ++f) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // The new length is below the old one, so the stream usually ends inside a frame.
        bad.resize(rng() % bad.size());
        Layer2Decoder dec;
        std::vector<int16_t> pcm;
        dec.decode(bad, pcm);
        dec.finish(pcm);
        EXPECT_EQ(pcm.size() % 2, 0u);
        // Real frames are 576 bytes; dividing by 400 leaves slack for damaged headers. 4000 bytes
        // allow 11 frames, or 25344 values.
        EXPECT_LE(pcm.size(), (bad.size() / 400 + 1) * 1152 * 2);  // no frame from nothing
    }
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> junk(rng() % 5000);
        // Odd rounds set the top three bits of each byte, which makes false sync patterns far more
        // common.
        for (auto& b : junk) b = static_cast<uint8_t>(rng() | (i & 1 ? 0xe0 : 0));
        Layer2Decoder dec;
        std::vector<int16_t> pcm;
        // Pieces of 100 bytes let a candidate frame straddle calls.
        for (size_t p = 0; p < junk.size(); p += 100)
            dec.decode(std::span<const uint8_t>(junk).subspan(p, std::min<size_t>(100, junk.size() - p)), pcm);
        dec.finish(pcm);
    }
}

} // namespace
