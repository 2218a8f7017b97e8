// How a played file is taken apart: by its extension, and for AVI by whether its
// header names the MJPG codec. Pure; no DirectShow.
#pragma once

#include <cstddef>

namespace kestrel {

// Extension tests on the path as the C run-time's path splitter splits it
// (last dot of the last path element), without regard to case.
bool IsMpegPath(const wchar_t* strPath);  // ".mpg", ".mpeg"
bool IsMp4Path(const wchar_t* strPath);   // ".mp4"

// Bytes read from the start of a file; at most the first 200 are looked at.
constexpr std::size_t kMjpgTagScanBytes = 200;
// True when "MJPG" starts at an offset 0, 4, ..., 192 within the bytes given.
bool HasMjpgTagIn(const unsigned char* pBytes, std::size_t nBytes);

} // namespace kestrel
