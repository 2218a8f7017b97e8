// Damaged input fails with an error value: no crash, no hang, no read outside
// the buffer (the suite runs under the sanitizers in debug builds).
#include "media/jpeg/jpeg_decoder.h"
#include "media/jpeg/jpeg_encoder.h"
#include "tests/media/support/oracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

using namespace kmedia::jpeg;

// The order argument selects frame or field coding of the picture; it has nothing to do with
// progressive JPEG, which the decoder refuses. The source is packed YUY2, hence the stride of 96 *
// 2 bytes.
std::vector<uint8_t> sample_jpeg(FieldOrder order = FieldOrder::progressive) {
    const auto src = ktest::make_yuy2_pattern(96, 64, 2);
    JpegEncoder enc;
    enc.configure({96, 64, 75, order, 1});
    std::vector<uint8_t> out;
    enc.encode(src.data(), 96 * 2, out);
    return out;
}

TEST(JpegMalformed, EveryTruncationFailsCleanly) {
    for (FieldOrder order : {FieldOrder::progressive, FieldOrder::top_field_first}) {
        const auto jpg = sample_jpeg(order);
        JpegDecoder dec;
        Picture pic;
        int ok = 0;
        for (size_t n = 0; n < jpg.size(); ++n) {
            // The cut is copied into a buffer of its own length, so a read past the cut leaves the
            // allocation and the sanitizer sees it. A view into the full file would hide that.
            const std::vector<uint8_t> cut(jpg.begin(), jpg.begin() + n);
            const DecodeStatus st = dec.decode(cut, pic);
            ok += st == DecodeStatus::ok;
        }
        // Only cuts within an EOI, or just after the first field's, still decode.
        EXPECT_LE(ok, order == FieldOrder::progressive ? 2 : 6);
        // The loop stops one byte short of the whole file, so the intact image is decoded here, by
        // the same decoder, to show that the failures before it left no bad state behind.
        EXPECT_EQ(dec.decode(jpg, pic), DecodeStatus::ok);
    }
}

TEST(JpegMalformed, BitFlipsNeverCrash) {
    const auto jpg = sample_jpeg();
    // A fixed seed repeats the same damage in each run, so a failing iteration can be reproduced.
    std::mt19937 rng(1234);
    JpegDecoder dec;
    Picture pic;
    int failures = 0;
    for (int i = 0; i < 3000; ++i) {
        auto bad = jpg;
        // The count cycles through 1, 2, 3 and 4 flips. Damage to coefficient data may still
        // decode, so success is allowed as long as the luma plane agrees with the reported size.
        const int flips = 1 + i % 4;
        for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const DecodeStatus st = dec.decode(bad, pic);
        if (st != DecodeStatus::ok) ++failures;
        else ASSERT_EQ(pic.y.size(), size_t(pic.width) * pic.height);
    }
    EXPECT_GT(failures, 0);
}

TEST(JpegMalformed, RandomBytesAndHostileHeaders) {
    std::mt19937 rng(99);
    JpegDecoder dec;
    Picture pic;
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 0 to 599, so empty input is possible too.
        std::vector<uint8_t> junk(rng() % 600);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        // Odd rounds get a valid SOI, which takes the junk past the first marker check and into
        // segment parsing.
        if (i & 1 && junk.size() > 2) junk[0] = 0xff, junk[1] = 0xd8;
        EXPECT_NE(dec.decode(junk, pic), DecodeStatus::ok);
    }
    struct Case {
        std::vector<uint8_t> bytes;
        DecodeStatus expected;
    };
    const Case cases[] = {
        {{}, DecodeStatus::no_image},
        {{0xff, 0xd8}, DecodeStatus::truncated},
        {{0xff, 0xd8, 0xff, 0xd9}, DecodeStatus::corrupt},
        // SOF0 of 65535 x 65535: refused before any allocation
        {{0xff, 0xd8, 0xff, 0xc0, 0, 17, 8, 0xff, 0xff, 0xff, 0xff, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1},
         DecodeStatus::too_large},
        // progressive
        {{0xff, 0xd8, 0xff, 0xc2, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0}, DecodeStatus::unsupported},
        // 12-bit precision
        {{0xff, 0xd8, 0xff, 0xc1, 0, 11, 12, 0, 16, 0, 16, 1, 1, 0x11, 0}, DecodeStatus::unsupported},
        // segment length past the end
        {{0xff, 0xd8, 0xff, 0xdb, 0x10, 0x00, 0}, DecodeStatus::truncated},
        // DHT that overfills the code space: three codes of length 1
        {{0xff, 0xd8, 0xff, 0xc4, 0, 22, 0x00, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3},
         DecodeStatus::corrupt},
        // SOS before any SOF
        {{0xff, 0xd8, 0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0}, DecodeStatus::corrupt},
    };
    // The byte count in the message helps to find the failing row; the two rows of 15 bytes both
    // expect unsupported.
    for (const Case& c : cases) EXPECT_EQ(dec.decode(c.bytes, pic), c.expected) << c.bytes.size();
}

TEST(JpegMalformed, RegressionCorpusFailsCleanly) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KESTREL_JPEG_CORPUS)) {
        // A new decoder for each file keeps results independent of the directory order, which is
        // unspecified.
        JpegDecoder dec;
        Picture pic;
        const auto bytes = ktest::read_file(entry.path());
        const DecodeStatus st = dec.decode(bytes, pic);
        // Either outcome is accepted, since the main demand is that decoding returns at all. A
        // decoded picture must still have a consistent luma plane.
        if (st == DecodeStatus::ok) {
            EXPECT_EQ(pic.y.size(), size_t(pic.width) * pic.height);
        }
        ++files;
    }
    // An empty corpus directory would otherwise pass without testing anything.
    EXPECT_GT(files, 0);
}

} // namespace
