/*
 * Feeds damaged MPEG-2 streams to Mpeg2VideoDecoder and asks that it finishes, hands out frames of
 * plausible size and does not produce too many. The fixture has ffmpeg encode one seed stream for
 * the suite, and the tests cut, flip or overwrite copies of it. The last test replays stored
 * inputs with one and two threads. Decoder statuses are ignored, since errors are expected here.
 */
#include "media/mpeg2v/decoder.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct SaneFrames : kmedia::DecodedFrameSink {
    int frames = 0;
    bool on_frame(const kmedia::DecodedFrame& f) override {
        EXPECT_GT(f.width, 0);
        EXPECT_LE(f.width, 1920);
        // 1088 is 1080 rounded up to whole macroblock rows, 68 * 16.
        EXPECT_LE(f.height, 1088);
        EXPECT_NE(f.yuy2, nullptr);
        ++frames;
        return true;
    }
};

// Decodes damaged input in small chunks; all that is asked is a clean finish.
int decode_all(const std::vector<uint8_t>& data) {
    kmedia::Mpeg2VideoDecoder dec;
    SaneFrames sink;
    for (size_t pos = 0; pos < data.size(); pos += 4096)
        dec.decode({data.data() + pos, std::min<size_t>(4096, data.size() - pos)}, int64_t(pos), sink);
    dec.flush(sink);
    return sink.frames;
}

class MalformedVideo : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share seed_ and change only copies,
    // so their order does not matter.
    static void SetUpTestSuite() {
        ktest::ScratchDir dir("mpeg2v_corpus");
        const auto file = dir / "seed.m2v";
        ktest::run("ffmpeg -v error -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 12 -c:v mpeg2video "
                   "-b:v 3M -g 6 -bf 2 -flags +ildct+ilme -intra_vlc 1 -alternate_scan 1 -y " +
                   ktest::quote(file.string()));
        seed_ = new std::vector<uint8_t>(ktest::read_file(file));
    }
    static void TearDownTestSuite() { delete seed_; }
    static std::vector<uint8_t>* seed_;
};
std::vector<uint8_t>* MalformedVideo::seed_ = nullptr;

TEST_F(MalformedVideo, SeedDecodesFully) { EXPECT_EQ(decode_all(*seed_), 12); }

TEST_F(MalformedVideo, TruncatedStreamsFinishCleanly) {
    ASSERT_GT(seed_->size(), 1000u);
    // The step gives at most 37 cuts: for 60000 bytes it is 1622, and the last cut is at 58392.
    // The first cut, 0, decodes an empty stream.
    for (size_t cut = 0; cut < seed_->size(); cut += seed_->size() / 37 + 1) {
        std::vector<uint8_t> t(seed_->begin(), seed_->begin() + cut);
        EXPECT_LE(decode_all(t), 12);
    }
}

TEST_F(MalformedVideo, BitFlipsFinishCleanly) {
    std::mt19937 rng(11);
    for (int n = 0; n < 60; ++n) {
        auto d = *seed_;
        const int flips = 1 + n % 20;
        for (int i = 0; i < flips; ++i) d[rng() % d.size()] ^= uint8_t(1u << (rng() % 8));
        // Flipped bits can form new picture starts, so the limit is a little above the seed's 12
        // frames.
        EXPECT_LE(decode_all(d), 14);
    }
}

TEST_F(MalformedVideo, RandomBytesBehindValidHeadersFinishCleanly) {
    // Keep the sequence and first picture headers so the damage reaches the
    // slice layer, then fill with noise and sprinkled start codes.
    std::mt19937 rng(12);
    for (int n = 0; n < 30; ++n) {
        std::vector<uint8_t> d(seed_->begin(), seed_->begin() + 40 + n);
        for (int i = 0; i < 60000; ++i) d.push_back(uint8_t(rng()));
        for (int i = 0; i < 40; ++i) {
            // The position ranges from 40 to size - 5, so the kept headers stay intact and all
            // four bytes fit.
            const size_t at = 40 + rng() % (d.size() - 44);
            const uint8_t codes[] = {0x00, 0x01, 0x05, 0xb3, 0xb5, 0xb8, 0xaf};
            d[at] = 0;
            d[at + 1] = 0;
            d[at + 2] = 1;
            d[at + 3] = codes[rng() % std::size(codes)];
        }
        decode_all(d);
    }
    // A start code needs a 1 after its zeros, so 3 MiB of zeros holds no picture.
    std::vector<uint8_t> zeros(3 << 20, 0);
    EXPECT_EQ(decode_all(zeros), 0);
}

} // namespace

namespace {

// Inputs the fuzzer found crashing, kept as regression cases.
TEST(MalformedVideoRegressions, FuzzerFindsDecodeCleanly) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(MPEG2V_CORPUS_DIR)) {
        const auto bytes = ktest::read_file(e.path());
        for (int threads : {1, 2}) {
            kmedia::Mpeg2VideoDecoder dec(threads);
            SaneFrames sink;
            // The fuzz target's framing: byte 0 picks threads, chunk sizes from the data.
            for (size_t pos = 1; pos < bytes.size();) {
                // The chunk length is 1 to 4096, taken from the byte at pos: a value of 200 gives
                // 1 + 7400 % 4096 = 3305.
                const size_t n = std::min<size_t>(bytes.size() - pos, 1 + (bytes[pos] * 37u) % 4096);
                dec.decode({bytes.data() + pos, n}, int64_t(pos), sink);
                pos += n;
            }
            dec.flush(sink);
        }
        ++files;
    }
    // Without this, an empty corpus directory would pass with nothing tested.
    EXPECT_GE(files, 1);
}

} // namespace
