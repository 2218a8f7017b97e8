/*
 * Reads a video media type into a plain FrameLayout, then turns frames of that layout into 32-bit
 * BGRA. DescribeFrame is the gate: it takes packed 4:2:2 and 32-bit RGB, and fixes size, stride,
 * row order and colour matrix. ConvertToBgra works from those values without checking buffer
 * lengths, so a caller compares its buffers with FrameBytes() first.
 */
#include "frame_convert.h"

#include <dvdmedia.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kplat {
namespace {

// Fixed-point (16-bit fraction) limited-range YCbCr to RGB coefficients.
struct Coefficients {
  int y, rv, gu, gv, bu;
};
// Luma 16..235 is stretched to 0..255: for Y = 235, (235 - 16) * 76309 + 32768 = 16744439, and >>
// 16 gives 255.
constexpr Coefficients kBt601 = {76309, 104597, -25675, -53279, 132201};
constexpr Coefficients kBt709 = {76309, 117489, -13975, -34925, 138438};

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// One row of packed 4:2:2; yFirst: YUY2 (Y0 U Y1 V), else UYVY (U Y0 V Y1).
void ConvertRow422(const uint8_t* src, uint8_t* dst, int width, bool yFirst, const Coefficients& c) {
  const int y0o = yFirst ? 0 : 1, uo = yFirst ? 1 : 0, y1o = yFirst ? 2 : 3, vo = yFirst ? 3 : 2;
  // Each step reads four bytes and writes two pixels; a last odd pixel would be left unwritten,
  // which is why DescribeFrame refuses odd widths.
  for (int x = 0; x + 1 < width; x += 2, src += 4, dst += 8) {
    const int u = src[uo] - 128, v = src[vo] - 128;
    // Both pixels share these chroma terms. 32768 is half of the 16-bit fraction, so the later
    // shift rounds to nearest instead of down.
    const int r = c.rv * v + 32768, g = c.gu * u + c.gv * v + 32768, b = c.bu * u + 32768;
    const int ya = (src[y0o] - 16) * c.y, yb = (src[y1o] - 16) * c.y;
    dst[0] = Clamp((ya + b) >> 16);
    dst[1] = Clamp((ya + g) >> 16);
    dst[2] = Clamp((ya + r) >> 16);
    dst[3] = 255;
    dst[4] = Clamp((yb + b) >> 16);
    dst[5] = Clamp((yb + g) >> 16);
    dst[6] = Clamp((yb + r) >> 16);
    dst[7] = 255;
  }
}

}  // namespace

bool DescribeFrame(const AM_MEDIA_TYPE& mt, FrameLayout& out) {
  // A false return may leave some fields filled, so out counts only when the result is true.
  out = FrameLayout{};
  if (mt.majortype != MEDIATYPE_Video || !mt.pbFormat) return false;
  const BITMAPINFOHEADER* bih = nullptr;
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    bih = &vih->bmiHeader;
    out.avgTimePerFrame = vih->AvgTimePerFrame;
  } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    bih = &vih->bmiHeader;
    out.avgTimePerFrame = vih->AvgTimePerFrame;
  } else {
    return false;
  }
  // The limits keep the negation of biHeight and the stride in range: the largest frame is 16384 *
  // 4 * 16384 = 2^30 bytes.
  if (bih->biWidth <= 0 || bih->biHeight == 0 || bih->biWidth > 16384 || bih->biHeight > 16384 ||
      bih->biHeight < -16384)
    return false;
  out.width = bih->biWidth;
  out.height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
  if (mt.subtype == MEDIASUBTYPE_YUY2 || mt.subtype == MEDIASUBTYPE_UYVY) {
    if (bih->biBitCount != 16 || (out.width & 1)) return false;
    out.layout = mt.subtype == MEDIASUBTYPE_YUY2 ? PixelLayout::kYuy2 : PixelLayout::kUyvy;
    out.stride = out.width * 2;
  } else if (mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_ARGB32) {
    if (bih->biBitCount != 32) return false;
    out.layout = PixelLayout::kRgb32;
    out.stride = out.width * 4;
    // Set for RGB alone; the 4:2:2 layouts stay top-down whatever the sign of biHeight.
    out.bottomUp = bih->biHeight > 0;
  } else {
    return false;
  }
  // The matrix is picked by size: 1024x576 still gets BT.601, 1280x720 gets BT.709.
  out.bt709 = out.width > 1024 || out.height > 576;
  return true;
}

void ConvertToBgra(const FrameLayout& layout, const uint8_t* src, uint8_t* dst, int dstStride) {
  const Coefficients& c = layout.bt709 ? kBt709 : kBt601;
  for (int y = 0; y < layout.height; ++y) {
    // The product is signed, so a negative dstStride walks upwards through memory from dst.
    uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstStride;
    switch (layout.layout) {
    case PixelLayout::kYuy2:
    case PixelLayout::kUyvy:
      ConvertRow422(src + static_cast<size_t>(y) * layout.stride, d, layout.width,
                    layout.layout == PixelLayout::kYuy2, c);
      break;
    case PixelLayout::kRgb32: {
      // With 480 bottom-up rows, output row 0 is read from source row 479.
      const int row = layout.bottomUp ? layout.height - 1 - y : y;
      std::memcpy(d, src + static_cast<size_t>(row) * layout.stride, static_cast<size_t>(layout.width) * 4);
      break;
    }
    case PixelLayout::kNone:
      return;
    }
  }
}

}  // namespace kplat
