// Turning the video formats the stand-ins accept into top-down BGRA for GDI.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>

namespace kplat {

enum class PixelLayout { kNone, kYuy2, kUyvy, kRgb32 };

// What a sample of the connected type looks like in memory.
struct FrameLayout {
  PixelLayout layout = PixelLayout::kNone;
  int width = 0;
  int height = 0;      // always positive
  int stride = 0;      // bytes per source row
  bool bottomUp = false;  // RGB with a positive biHeight
  bool bt709 = false;     // HD: BT.709, else BT.601
  REFERENCE_TIME avgTimePerFrame = 0;
  size_t FrameBytes() const { return static_cast<size_t>(stride) * height; }
};

// Fills out from a video media type (VIDEOINFOHEADER or VIDEOINFOHEADER2); false for a
// type we do not take.
bool DescribeFrame(const AM_MEDIA_TYPE& mt, FrameLayout& out);

// Converts one frame into dst (BGRA rows from the top, dstStride bytes apart; a negative
// stride with dst at the last row gives a bottom-up DIB). Limited-range YUV.
void ConvertToBgra(const FrameLayout& layout, const uint8_t* src, uint8_t* dst, int dstStride);

}  // namespace kplat
