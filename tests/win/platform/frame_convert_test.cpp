// The renderers' colour conversion: every accepted layout gives the same BGRA picture.
#include "frame_convert.h"

#include <gtest/gtest.h>

#include <dvdmedia.h>

#include <cstdint>
#include <vector>

#include "dshowkit/media_type.h"

namespace {

using kplat::FrameLayout;

// Feeds synthetic pictures through DescribeFrame and ConvertToBgra and checks the resulting bytes.
// Each test makes its media types and lets DescribeFrame fill a FrameLayout or refuse; accepted
// formats are then converted into a tightly packed 32-bit buffer. The layout tells the conversion
// how to read the source, so it must be filled first.
TEST(FrameConvert, PackedYuvOrdersAndMatricesGiveTheExpectedColours) {
  struct Case {
    const GUID* subtype;
    int width, height;
    uint8_t y, u, v;        // limited-range input
    uint8_t b, g, r;        // expected output
  } const cases[] = {
      // 75% yellow in BT.601 and BT.709 (as the board draws it), white and black.
      {&MEDIASUBTYPE_YUY2, 720, 480, 162, 44, 142, 0, 191, 191},
      {&MEDIASUBTYPE_UYVY, 720, 480, 162, 44, 142, 0, 191, 191},
      {&MEDIASUBTYPE_YUY2, 1280, 720, 168, 44, 136, 0, 191, 191},
      {&MEDIASUBTYPE_UYVY, 1920, 1080, 235, 128, 128, 255, 255, 255},
      {&MEDIASUBTYPE_YUY2, 720, 576, 16, 128, 128, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " y" << int(c.y));
    dsk::MediaType mt = dsk::MakeVideoInfoType(*c.subtype, c.subtype->Data1, c.width, c.height, 16, 333667);
    FrameLayout layout;
    ASSERT_TRUE(kplat::DescribeFrame(mt, layout));
    // The matrix follows the height: 576 lines still use BT.601, 720 lines use BT.709.
    EXPECT_EQ(layout.bt709, c.height > 576);
    std::vector<uint8_t> src(layout.FrameBytes());
    const bool yuy2 = *c.subtype == MEDIASUBTYPE_YUY2;
    // Four bytes hold two pixels that share one U and one V; the two layouts differ only in byte
    // order.
    for (size_t i = 0; i < src.size(); i += 4) {
      const uint8_t quad[4] = {c.y, c.u, c.y, c.v}, swapped[4] = {c.u, c.y, c.v, c.y};
      for (int k = 0; k < 4; ++k) src[i + k] = yuy2 ? quad[k] : swapped[k];
    }
    std::vector<uint8_t> dst(static_cast<size_t>(c.width) * c.height * 4);
    kplat::ConvertToBgra(layout, src.data(), dst.data(), c.width * 4);
    // The first and the last pixel, so that a conversion which stops early is noticed.
    for (size_t px : {size_t{0}, static_cast<size_t>(c.width * c.height - 1)}) {
      // The tolerance absorbs rounding. In the first case 1.164 * (162 - 16) is about 170; red
      // adds 1.596 * (142 - 128) and gives 192, against the 191 expected.
      EXPECT_NEAR(dst[px * 4 + 0], c.b, 2);
      EXPECT_NEAR(dst[px * 4 + 1], c.g, 2);
      EXPECT_NEAR(dst[px * 4 + 2], c.r, 2);
      EXPECT_EQ(dst[px * 4 + 3], 255);
    }
  }
}

TEST(FrameConvert, BottomUpRgbIsTurnedTheRightWayUp) {
  dsk::MediaType mt = dsk::MakeVideoInfoType(MEDIASUBTYPE_RGB32, BI_RGB, 4, 2, 32, 333667);
  mt.FormatAs<VIDEOINFOHEADER>(FORMAT_VideoInfo)->bmiHeader.biHeight = 2;  // bottom-up
  FrameLayout layout;
  ASSERT_TRUE(kplat::DescribeFrame(mt, layout));
  EXPECT_TRUE(layout.bottomUp);
  std::vector<uint8_t> src(32, 0), dst(32, 0);
  // A row is 4 pixels of 4 bytes, so the second one starts at byte 16.
  src[0] = 1;    // first stored row = bottom row
  src[16] = 2;   // second stored row = top row
  kplat::ConvertToBgra(layout, src.data(), dst.data(), 16);
  EXPECT_EQ(dst[0], 2);
  EXPECT_EQ(dst[16], 1);
}

TEST(FrameConvert, RefusesWhatCannotBeShown) {
  // YUY2 stores pixels in pairs, so a width of 721 cannot be described.
  dsk::MediaType odd = dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, 0, 721, 480, 16, 333667);
  dsk::MediaType mjpg = dsk::MakeVideoInfoType(MEDIASUBTYPE_MJPG, 0, 720, 480, 24, 333667);
  dsk::MediaType audio = dsk::MakePcmType(48000, 16, 2);
  FrameLayout layout;
  EXPECT_FALSE(kplat::DescribeFrame(odd, layout));
  EXPECT_FALSE(kplat::DescribeFrame(mjpg, layout));
  EXPECT_FALSE(kplat::DescribeFrame(audio, layout));
}

}  // namespace
