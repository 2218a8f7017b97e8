// reset() forgets held input and filter history: decoding from a later frame gives what a
// fresh decoder gives; buffered() shows the frame held for its successor's header.
#include <gtest/gtest.h>

#include <vector>

#include "media/mpa/layer2_decoder.h"
#include "mpa_test_util.h"

namespace {

using namespace kmedia::mpa;

struct Frames : PacketSink {
    std::vector<std::vector<uint8_t>> frames;
    bool on_packet(std::span<const uint8_t> f, int64_t) override {
        frames.emplace_back(f.begin(), f.end());
        return true;
    }
};

TEST(Layer2DecoderReset, DecodesOnFromALaterFrameAsAFreshDecoder) {
    const auto pcm = mpatest::stereo_tone(48000, 0.5, 440, 0.5);
    Layer2Encoder enc;
    EncoderConfig c;
    ASSERT_EQ(enc.configure(c), EncodeStatus::ok);
    Frames f;
    enc.encode({reinterpret_cast<const uint8_t*>(pcm.data()), pcm.size() * 2}, f);
    ASSERT_GT(f.frames.size(), 12u);

    Layer2Decoder dec;
    std::vector<int16_t> out;
    for (int i = 0; i < 4; ++i) dec.decode(f.frames[i], out);
    // The last frame waits for the next header.
    EXPECT_EQ(dec.buffered().size(), f.frames[3].size());
    dec.reset();
    EXPECT_TRUE(dec.buffered().empty());

    std::vector<int16_t> after, fresh;
    Layer2Decoder ref;
    for (size_t i = 8; i < f.frames.size(); ++i) {
        dec.decode(f.frames[i], after);
        ref.decode(f.frames[i], fresh);
    }
    dec.finish(after);
    ref.finish(fresh);
    EXPECT_EQ(after, fresh);
    EXPECT_EQ(after.size(), (f.frames.size() - 8) * 1152 * 2);
}

} // namespace
