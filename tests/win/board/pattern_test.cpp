// The board's picture and sound, without a graph.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test_pattern.h"

namespace {

struct Pixel {
  int y, u, v;
};

// Two neighbouring pixels share four bytes in the order Y, U, Y, V. For x = 51 the pair starts at
// pixel 50, byte 100 of the row: luma is at byte 102, U at 101 and V at 103. Rows are taken to be
// width * 2 bytes long with no padding.
Pixel At(const std::vector<uint8_t>& f, int width, int x, int y) {
  const uint8_t* p = f.data() + (static_cast<size_t>(y) * width + (x & ~1)) * 2;
  return {p[(x & 1) ? 2 : 0], p[1], p[3]};
}

TEST(TestPattern, SeventyFivePercentBarsInTheFormatsMatrix) {
  // Standard 75% bar values, limited range: white, yellow, cyan, green, magenta, red, blue.
  const Pixel bt601[7] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}};
  const Pixel bt709[7] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                          {63, 193, 204},  {51, 109, 212}, {28, 212, 120}};
  // Both rounds use the same size, so only the hd flag can account for the different colours.
  for (bool hd : {false, true}) {
    const int w = 700, h = 120;
    kboard::TestPattern p;
    p.Configure(w, h, hd, 400000);
    std::vector<uint8_t> f(w * h * 2);
    p.Render(f.data(), w * 2, 0, false, "576p50");
    for (int bar = 0; bar < 7; ++bar) {
      // Seven bars over 700 pixels are 100 wide, and the sample is taken at the middle of each,
      // for example x = 350 for bar 3, away from the edges.
      Pixel got = At(f, w, bar * 100 + 50, 10), want = (hd ? bt709 : bt601)[bar];
      EXPECT_NEAR(got.y, want.y, 1) << "bar " << bar << " hd " << hd;
      EXPECT_NEAR(got.u, want.u, 1) << "bar " << bar << " hd " << hd;
      EXPECT_NEAR(got.v, want.v, 1) << "bar " << bar << " hd " << hd;
    }
  }
}

// The lane rows of the box: in an interlaced frame the two fields show it at two places.
TEST(TestPattern, InterlacedFramesHoldTwoFieldsWithMotionBetweenThem) {
  const int w = 640, h = 240;
  kboard::TestPattern p;
  p.Configure(w, h, false, 333667);
  std::vector<uint8_t> prog(w * h * 2), inter(w * h * 2);
  p.Render(prog.data(), w * 2, 40, false, "480p60");
  p.Render(inter.data(), w * 2, 40, true, "480i60");
  // The mask applies after the division and rounds down to an even row, so row and row + 1 lie in
  // different fields: a middle of 101 gives rows 100 and 101.
  int row = (p.LaneTop() + p.LaneBottom()) / 2 & ~1;
  auto rowOf = [&](const std::vector<uint8_t>& f, int y) {
    return std::vector<uint8_t>(f.begin() + y * w * 2, f.begin() + (y + 1) * w * 2);
  };
  EXPECT_EQ(rowOf(prog, row), rowOf(prog, row + 1));
  EXPECT_NE(rowOf(inter, row), rowOf(inter, row + 1));
  EXPECT_EQ(rowOf(inter, row), rowOf(prog, row));  // the first field is the frame's own time
  // The box moves from frame to frame.
  std::vector<uint8_t> next(w * h * 2);
  p.Render(next.data(), w * 2, 41, false, "480p60");
  EXPECT_NE(rowOf(prog, row), rowOf(next, row));
  // BoxX takes a time in 100 ns units. The two times lie about 1.33 s and 1.37 s into the 4 s
  // sweep, so the box has not wrapped between them.
  EXPECT_LT(p.BoxX(40 * 333667), p.BoxX(41 * 333667));
}

TEST(TestPattern, FrameNumberAndTimecodeChangeThePicture) {
  const int w = 640, h = 240;
  kboard::TestPattern p;
  p.Configure(w, h, false, 400000);
  std::vector<uint8_t> a(w * h * 2), b(w * h * 2);
  // Same box position (a whole 4 s sweep apart), different counters.
  p.Render(a.data(), w * 2, 0, false, "576p50");
  // Frame 100 at 400000 units of 100 ns is 40000000 units, exactly 4 s.
  p.Render(b.data(), w * 2, 100, false, "576p50");
  int differing = 0;
  // Only the rows below the lane are compared, so a difference must come from the counters and not
  // from the box.
  for (int y = p.LaneBottom(); y < h; ++y)
    for (int x = 0; x < w * 2; ++x) differing += a[y * w * 2 + x] != b[y * w * 2 + x];
  EXPECT_GT(differing, 10);
  EXPECT_EQ(p.TimecodeRate(), 25);
}

TEST(TestPattern, ToneIsMinus20dBFSWithABeepAtEachTimecodeSecond) {
  const DWORD rate = 48000;
  const LONGLONG second = 10000000;
  // Two seconds of 16-bit stereo: 96000 frames of 4 bytes each.
  std::vector<uint8_t> pcm(rate * 2 * 2 * 2);
  kboard::RenderTone(pcm.data(), 0, rate * 2, rate, 16, second, false);
  // The range is in sample frames. The samples are put together from little-endian bytes, both
  // channels must agree, and the result is a fraction of full scale.
  auto peak = [&](int from, int to) {
    int p = 0;
    for (int i = from; i < to; ++i) {
      int16_t l = static_cast<int16_t>(pcm[i * 4] | pcm[i * 4 + 1] << 8);
      int16_t r = static_cast<int16_t>(pcm[i * 4 + 2] | pcm[i * 4 + 3] << 8);
      EXPECT_EQ(l, r);
      p = std::max(p, std::abs(static_cast<int>(l)));
    }
    return p / 32767.0;
  };
  // The beep fills the first 2400 frames, 50 ms, of each second at half scale. The rest is at 0.1
  // of full scale, which is -20 dBFS.
  EXPECT_NEAR(peak(0, 2400), 0.5, 0.01);
  EXPECT_NEAR(peak(2400, 48000), 0.1, 0.005);
  EXPECT_NEAR(peak(48000, 50400), 0.5, 0.01);
  EXPECT_NEAR(peak(50400, 96000), 0.1, 0.005);
  // The non-zero fill shows that silence is really written and not just left in the buffer.
  std::vector<uint8_t> quiet(4800 * 4, 0xAA);
  kboard::RenderTone(quiet.data(), 0, 4800, rate, 16, second, true);
  for (uint8_t v : quiet) ASSERT_EQ(v, 0);
}

TEST(TestPattern, BlendFieldsAveragesNeighbouringLines) {
  const uint8_t src[3][4] = {{0, 10, 20, 30}, {100, 110, 120, 130}, {50, 50, 50, 50}};
  uint8_t dst[3][4] = {};
  kboard::BlendFields(&src[0][0], 4, &dst[0][0], 4, 4, 3);
  EXPECT_EQ(dst[0][0], 50);
  EXPECT_EQ(dst[0][3], 80);
  EXPECT_EQ(dst[1][1], 80);
  // The last line has no line below it and is averaged with the one above: (100 + 50) / 2 = 75.
  // The other lines use the next one, as in (0 + 100) / 2 = 50.
  EXPECT_EQ(dst[2][0], 75);
}

}  // namespace
