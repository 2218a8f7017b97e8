/*
 * Checks the bit writer and reader against each other, against Exp-Golomb codes worked out by
 * hand, and on input that runs out. A value read past the end can look like a real one, so the
 * tests also ask overrun(). The last test turns to the ffmpeg helpers instead.
 */
#include "media/core/bits.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

namespace {

using kmedia::BitReader;
using kmedia::BitWriter;

struct Field {
    uint32_t value;
    int count;
};

TEST(Bits, MixedWidthsRoundTrip) {
    // The first 32-bit field starts at bit 13 and the second at bit 48, so both unaligned and
    // byte-aligned words are covered. The zero-width field must consume nothing.
    const Field fields[] = {{1, 1},  {0, 3},         {0x1ff, 9}, {0xdeadbeef, 32}, {5, 3},
                            {0, 0},  {0xffffffff, 32}, {0x2a, 7}, {1, 1}};
    BitWriter w;
    for (auto f : fields) w.put_bits(f.value, f.count);
    auto bytes = w.take();
    BitReader r(bytes);
    for (auto f : fields) EXPECT_EQ(r.get_bits(f.count), f.value) << f.count;
    EXPECT_FALSE(r.overrun());
}

TEST(Bits, ExpGolombKnownCodes) {
    // ue(v): 0 -> 1, 1 -> 010, 2 -> 011, 3 -> 00100
    BitWriter w;
    for (uint32_t v : {0u, 1u, 2u, 3u}) w.put_ue(v);
    auto bytes = w.take();
    ASSERT_EQ(bytes.size(), 2u);
    // The codes 1, 010, 011 and 00100 take 12 bits; the last one straddles the two bytes and four
    // zero bits fill the second.
    EXPECT_EQ(bytes[0], 0b10100110u);
    EXPECT_EQ(bytes[1], 0b01000000u);
}

TEST(Bits, ExpGolombExtremesRoundTrip) {
    const uint32_t ue[] = {0, 1, 254, 255, 65535, 0x7fffffffu, 0xfffffffeu};
    const int32_t se[] = {0, 1, -1, 127, -128, 0x3fffffff, -0x40000000};
    BitWriter w;
    for (auto v : ue) w.put_ue(v);
    for (auto v : se) w.put_se(v);
    auto bytes = w.take();
    BitReader r(bytes);
    for (auto v : ue) EXPECT_EQ(r.get_ue(), v);
    for (auto v : se) EXPECT_EQ(r.get_se(), v);
    EXPECT_FALSE(r.overrun());
}

TEST(Bits, ReadingPastTheEndIsSafe) {
    const uint8_t one[] = {0xff};
    BitReader r(one);
    EXPECT_EQ(r.get_bits(4), 0xfu);
    EXPECT_EQ(r.get_bits(8), 0xf0u);  // four real bits, then zeros
    EXPECT_TRUE(r.overrun());
    EXPECT_EQ(r.get_ue(), 0u);

    const uint8_t zeros[8] = {};
    BitReader z(zeros);
    // Without a 1 bit the prefix never ends; the result equals a genuine 0, and only overrun()
    // tells them apart.
    EXPECT_EQ(z.get_ue(), 0u);
    EXPECT_TRUE(z.overrun());
}

TEST(Oracle, FfmpegReadsWhatItWrites) {
    // Proves the native harness reaches the oracle tools.
    ktest::ScratchDir dir("oracle");
    auto file = dir / "tone.wav";
    auto made = ktest::run("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=1000:duration=0.2 " +
                           ktest::quote(file.string()));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    EXPECT_NE(ktest::probe(file).find("codec_name=pcm_s16le"), std::string::npos);
    auto check = ktest::decode_check(file);
    EXPECT_EQ(check.exit_code, 0);
    EXPECT_TRUE(check.output.empty()) << check.output;
}

} // namespace
