/*
 * Produces a moving test picture and a matching test tone from nothing but a frame or sample
 * number, so a given position gives the same output whenever it is asked for. Configure does the
 * slow work once: it fixes the layout and paints the still rows into background_. Render then
 * copies those rows into the caller's buffer and draws the box and the text over them, changing no
 * member. The free functions at the end keep no state and rely only on their arguments.
 */
#include "test_pattern.h"
#include "pattern_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kboard {
namespace {

struct Yuv {
  uint8_t y, u, v;
};

// Takes r, g and b from 0 to 1. The divisors bring cb and cr into -0.5 to 0.5 before scaling to
// limited range. Blue at 0.75 in BT.601 has y = 0.0855 and cb = 0.375, which gives Y 35, U 212, V
// 114.
Yuv FromRgb(double r, double g, double b, bool bt709) {
  double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
  double y = kr * r + kg * g + kb * b;
  double cb = (b - y) / (2.0 * (1.0 - kb));
  double cr = (r - y) / (2.0 * (1.0 - kr));
  auto clamp = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return {clamp(16.0 + 219.0 * y), clamp(128.0 + 224.0 * cb), clamp(128.0 + 224.0 * cr)};
}

// YUY2 shares one U and V between two pixels, so only whole pairs are written. With width 640 the
// first bar ends at 91 and its last pair covers pixels 90 and 91; the second bar starts at 91, is
// rounded down to 90 and takes that pair over.
void FillPairs(uint8_t* row, int x0, int x1, Yuv c) {
  for (int x = x0 & ~1; x < x1; x += 2) {
    uint8_t* p = row + x * 2;
    p[0] = c.y;
    p[1] = c.u;
    p[2] = c.y;
    p[3] = c.v;
  }
}

const uint8_t* GlyphRows(char c) {
  for (const Glyph& g : kGlyphs)
    if (g.ch == c) return g.rows;
  return nullptr;
}

}  // namespace

void TestPattern::Configure(int width, int height, bool bt709, LONGLONG avgTimePerFrame) {
  width_ = width & ~1;
  height_ = height;
  bt709_ = bt709;
  // Keeps avg_ above zero, because TimecodeRate divides by it.
  avg_ = avgTimePerFrame > 0 ? avgTimePerFrame : 333667;
  // For height 480 the lane covers rows 288 to 359, the text band starts at 360 and scale_ is 3.
  laneTop_ = height_ * 6 / 10;
  laneBottom_ = height_ * 3 / 4;
  textTop_ = laneBottom_;
  scale_ = std::max(1, height_ / 160);
  boxWidth_ = std::max(2, (width_ / 16) & ~1);
  background_.assign(static_cast<size_t>(width_) * 2 * height_, 0);

  static constexpr double kBars[7][3] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                                          {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75}};
  Yuv bars[7];
  for (int i = 0; i < 7; ++i) bars[i] = FromRgb(kBars[i][0], kBars[i][1], kBars[i][2], bt709);
  const Yuv grey = FromRgb(0.25, 0.25, 0.25, bt709), black = {16, 128, 128};
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = background_.data() + static_cast<size_t>(y) * width_ * 2;
    if (y < laneTop_) {
      for (int i = 0; i < 7; ++i) FillPairs(row, width_ * i / 7, width_ * (i + 1) / 7, bars[i]);
    } else {
      FillPairs(row, 0, width_, y < laneBottom_ ? grey : black);
    }
  }
}

int TestPattern::TimecodeRate() const {
  // The lower bound of 1 matters for frames longer than two seconds, where rounding would give 0
  // and Render would divide by it.
  return std::max(1, static_cast<int>(std::lround(10000000.0 / static_cast<double>(avg_))));
}

int TestPattern::BoxX(LONGLONG t) const {
  // One sweep across the lane every four seconds.
  int travel = std::max(2, width_ - boxWidth_);
  int64_t period = 40000000;
  // The remainder restarts the sweep, and pos stays below travel, so the box never passes the
  // right edge. At width 640 travel is 600, and one second in the box stands at 150.
  int64_t pos = (t % period) * travel / period;
  return static_cast<int>(pos) & ~1;
}

void TestPattern::DrawText(uint8_t* dst, int stride, int x, int y, const std::string& text) const {
  const int cell = 6 * scale_;
  for (char c : text) {
    const uint8_t* rows = GlyphRows(c);
    // A character without a glyph, or one that would cross the right or bottom edge, is left out
    // but still advances x, so later characters keep their columns.
    if (rows && x + 5 * scale_ <= width_ && y + 7 * scale_ <= height_) {
      for (int gy = 0; gy < 7 * scale_; ++gy) {
        // Each glyph dot becomes a square of scale_ by scale_ pixels, with 0x10 as the leftmost of
        // five columns. At scale 3, gx 0 to 2 test 0x10 and gx 3 to 5 test 0x08. Only luma is
        // written, since the black band already has neutral chroma.
        uint8_t bits = rows[gy / scale_];
        uint8_t* line = dst + static_cast<size_t>(y + gy) * stride;
        for (int gx = 0; gx < 5 * scale_; ++gx)
          if (bits & (0x10 >> (gx / scale_))) line[(x + gx) * 2] = 235;
      }
    }
    x += cell;
  }
}

void TestPattern::Render(uint8_t* dst, int stride, int64_t frame, bool interlaced, const char* formatName) const {
  const size_t rowBytes = static_cast<size_t>(width_) * 2;
  for (int y = 0; y < height_; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * stride, background_.data() + y * rowBytes, rowBytes);

  const LONGLONG t = frame * avg_;
  // In an interlaced frame the odd rows show the box half a frame later than the even rows, which
  // gives moving edges the comb that BlendFields smooths.
  const int x0 = BoxX(t), x1 = interlaced ? BoxX(t + avg_ / 2) : x0;
  for (int y = laneTop_ + (laneBottom_ - laneTop_) / 4; y < laneBottom_ - (laneBottom_ - laneTop_) / 4; ++y) {
    int x = (interlaced && (y & 1)) ? x1 : x0;
    uint8_t* row = dst + static_cast<size_t>(y) * stride;
    for (int px = x; px < x + boxWidth_ && px < width_; px += 2) {
      row[px * 2] = 235;
      row[px * 2 + 1] = 128;
      row[px * 2 + 2] = 235;
      row[px * 2 + 3] = 128;
    }
  }

  const int rate = TimecodeRate();
  // With rate 30, frame 1799 gives 59 seconds and 29 frames, shown as 00:00:59:29. No frame
  // numbers are skipped for fractional rates.
  int64_t seconds = frame / rate;
  char line1[64], line2[64];
  std::snprintf(line1, sizeof line1, "%s #%08lld", formatName ? formatName : "--", static_cast<long long>(frame));
  std::snprintf(line2, sizeof line2, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600 % 100),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                static_cast<long long>(frame % rate));
  const int margin = 2 * scale_;
  DrawText(dst, stride, margin, textTop_ + margin, line1);
  DrawText(dst, stride, margin, textTop_ + margin + 9 * scale_, line2);
}

void FillBlackYuy2(uint8_t* dst, int stride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * stride);
    // Stored little endian, the constant lies in memory as 10 80 10 80, which is Y U Y V for two
    // black pixels.
    for (int x = 0; x < width / 2; ++x) row[x] = 0x80108010u;
  }
}

void BlendFields(const uint8_t* src, int srcStride, uint8_t* dst, int dstStride, int rowBytes, int height) {
  // A single row has no neighbour to blend with, so it is copied.
  if (height < 2) {
    if (height == 1) std::memcpy(dst, src, rowBytes);
    return;
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* a = src + static_cast<size_t>(y) * srcStride;
    // The last row reads the source row above it again, so src and dst must be separate buffers.
    const uint8_t* b = src + static_cast<size_t>(y + 1 < height ? y + 1 : y - 1) * srcStride;
    uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
    for (int i = 0; i < rowBytes; ++i) d[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
  }
}

void RenderTone(uint8_t* dst, int64_t firstSample, int sampleCount, DWORD rate, int bits,
                LONGLONG secondLength, bool silent) {
  const double kTone = 0.1;   // -20 dBFS
  const double kBeep = 0.5;   // -6 dBFS
  const int bytes = bits / 8;
  const double fullScale = bits == 24 ? 8388607.0 : 32767.0;
  for (int i = 0; i < sampleCount; ++i) {
    int64_t s = firstSample + i;
    double v = 0;
    if (!silent) {
      LONGLONG t = s * 10000000 / rate;
      bool beep = secondLength > 0 && (t % secondLength) < 500000;
      // The tone makes 1000 whole cycles in rate samples, so reducing s first leaves the sine
      // unchanged and keeps the argument small on long runs. Calls with consecutive firstSample
      // values join without a click.
      double phase = static_cast<double>(s % rate) * 1000.0 / rate;
      v = (beep ? kBeep : kTone) * std::sin(2.0 * 3.14159265358979323846 * phase);
    }
    long q = std::lround(v * fullScale);
    for (int ch = 0; ch < 2; ++ch) {
      // Writes the low byte first. In 16 bits, -3277 is 0xF333 and goes out as 33 F3.
      for (int k = 0; k < bytes; ++k) *dst++ = static_cast<uint8_t>((q >> (8 * k)) & 0xFF);
    }
  }
}

}  // namespace kboard
