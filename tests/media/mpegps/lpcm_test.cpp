/*
 * Tests the LPCM header and sample packing on small hand-written arrays. Headers are written and
 * parsed back, while samples are compared with the exact expected bytes first and only then
 * unpacked, so that an error made alike in both directions cannot cancel out.
 */
#include "media/mpegps/lpcm.h"

#include <gtest/gtest.h>

namespace {

using kmedia::LpcmFormat;
using kmedia::LpcmStatus;

TEST(Lpcm, HeaderRoundTripsEveryFormat) {
    for (int rate : {32000, 44100, 48000, 96000})
        for (int ch : {1, 2, 6, 8})
            for (int bits : {16, 24}) {
                const LpcmFormat f{rate, ch, bits};
                uint8_t h[3];
                kmedia::write_lpcm_header(f, 5, h);
                LpcmFormat g{};
                ASSERT_EQ(kmedia::parse_lpcm_header(h, g), LpcmStatus::ok);
                EXPECT_EQ(g.sample_rate, rate);
                EXPECT_EQ(g.channels, ch);
                EXPECT_EQ(g.bits, bits);
                // The number passed to write_lpcm_header comes back unchanged in the first byte.
                EXPECT_EQ(h[0], 5);
            }
    const uint8_t twenty_bit[3] = {0, 0x41, 0x80};
    LpcmFormat g{};
    // A header may be well formed and still name a sample size that the parser does not handle.
    EXPECT_EQ(kmedia::parse_lpcm_header(twenty_bit, g), LpcmStatus::unsupported_format);
}

TEST(Lpcm, SixteenBitIsBigEndianAndLossless) {
    const LpcmFormat f{48000, 2, 16};
    const int16_t in[4] = {0x1234, -2, 32767, -32768};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kmedia::pack_lpcm_16(f, in, bytes), LpcmStatus::ok);
    // For example, -2 is 0xfffe and is stored as ff fe.
    const std::vector<uint8_t> expect = {0x12, 0x34, 0xff, 0xfe, 0x7f, 0xff, 0x80, 0x00};
    EXPECT_EQ(bytes, expect);
    std::vector<int16_t> out;
    ASSERT_EQ(kmedia::unpack_lpcm_16(f, bytes, out), LpcmStatus::ok);
    EXPECT_EQ(out, std::vector<int16_t>(in, in + 4));
}

TEST(Lpcm, TwentyFourBitGroupsTwoSamplesPerChannel) {
    const LpcmFormat f{48000, 2, 24};
    // L0 R0 L1 R1
    const int32_t in[4] = {0x123456, -0x000100, 0x7fffff, -0x800000};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(kmedia::pack_lpcm_24(f, in, bytes), LpcmStatus::ok);
    // The upper 16 bits of all four samples come first, then their low bytes: 0x123456 gives 12 34
    // at the front and 56 at byte 8.
    const std::vector<uint8_t> expect = {0x12, 0x34, 0xff, 0xff, 0x7f, 0xff, 0x80, 0x00,
                                         0x56, 0x00, 0xff, 0x00};
    EXPECT_EQ(bytes, expect);
    std::vector<int16_t> out;
    ASSERT_EQ(kmedia::unpack_lpcm_16(f, bytes, out), LpcmStatus::ok);
    // Unpacking to 16 bits drops the low byte without rounding, so -0x000100 becomes -1.
    EXPECT_EQ(out, (std::vector<int16_t>{0x1234, -1, 32767, -32768}));
    // A stereo group is four samples or 12 bytes; two samples or 11 bytes leave it incomplete.
    EXPECT_EQ(kmedia::pack_lpcm_24(f, {in, 2}, bytes), LpcmStatus::bad_length);
    EXPECT_EQ(kmedia::unpack_lpcm_16(f, {bytes.data(), 11}, out), LpcmStatus::bad_length);
}

} // namespace
