// 24-bit (or renderer-depth) BMP files: the 14-byte file header and the 40-byte
// information header, rows bottom-up, no palette.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrel {

constexpr size_t kBmpHeaderSize = 54;

// Both headers for an image of the given size and depth whose pixel data is
// nPixelBytes long (bfSize = nPixelBytes + 54, bfOffBits = 54, biSizeImage 0).
std::array<uint8_t, kBmpHeaderSize> MakeBmpHeaders(int32_t iWidth, int32_t iHeight,
                                                  uint16_t iBitCount, uint32_t nPixelBytes);

} // namespace kestrel
