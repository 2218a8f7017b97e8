#include "src/engine/bmp_file.h"

namespace kestrel {
namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

std::array<uint8_t, kBmpHeaderSize> MakeBmpHeaders(int32_t iWidth, int32_t iHeight,
                                                  uint16_t iBitCount, uint32_t nPixelBytes) {
    std::array<uint8_t, kBmpHeaderSize> h{};
    uint8_t* p = h.data();
    // BITMAPFILEHEADER
    Put16(p + 0, 0x4D42);                         // bfType "BM"
    Put32(p + 2, nPixelBytes + kBmpHeaderSize);   // bfSize
    Put32(p + 10, kBmpHeaderSize);                // bfOffBits
    // BITMAPINFOHEADER
    Put32(p + 14, 40);                            // biSize
    Put32(p + 18, static_cast<uint32_t>(iWidth)); // biWidth
    Put32(p + 22, static_cast<uint32_t>(iHeight));// biHeight, positive: bottom-up
    Put16(p + 26, 1);                             // biPlanes
    Put16(p + 28, iBitCount);                     // biBitCount
    // biCompression BI_RGB, biSizeImage, resolutions and colour counts stay 0
    return h;
}

} // namespace kestrel
