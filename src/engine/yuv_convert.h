// Packed 4:2:2 to bottom-up 24-bit BGR, in double precision per pixel pair:
// Y' = 1.164383 (Y - 16), Cb = U - 128, Cr = V - 128, with the BT.601 set of
// coefficients up to 720 pixels wide and the HD set above; each result truncated
// toward zero, then clamped to 0..255. Portable: no Windows headers.
#pragma once

#include <cstdint>

namespace kestrel {

enum YuvFormatCode : int { kYuvNone = 0, kYuvYuy2 = 1, kYuvUyvy = 2 };

// src: height rows of width * 2 bytes, top row first. dst: height rows of
// width * 3 bytes, bottom row of the picture first. False for a bad format code,
// a null buffer or a non-positive size. Uses the widest vector unit the CPU has;
// the result is bit-identical to ConvertYuvToBgrReference.
bool ConvertYuvToBgr(int iFormat, const uint8_t* pSrc, uint8_t* pDst, int iWidth, int iHeight);

// The same on the calling thread only (for measurement).
bool ConvertYuvToBgrOneThread(int iFormat, const uint8_t* pSrc, uint8_t* pDst, int iWidth,
                              int iHeight);

// The plain per-pixel implementation the fast one is checked against.
bool ConvertYuvToBgrReference(int iFormat, const uint8_t* pSrc, uint8_t* pDst, int iWidth,
                              int iHeight);

} // namespace kestrel
