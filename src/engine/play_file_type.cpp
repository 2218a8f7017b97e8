/*
 * Classifies a file for playback, either by its path's extension against a fixed list or by
 * searching its first bytes for a codec tag.
 */
#include "src/engine/play_file_type.h"

#include <stdlib.h>
#include <wchar.h>

#include <cstring>

namespace kestrel {
namespace {

// False when the path cannot be split (too long a part): no known extension then.
bool ExtensionIs(const wchar_t* strPath, const wchar_t* const* ppWanted) {
    if (!strPath) return false;
    wchar_t ext[_MAX_EXT] = {};
    // Null buffers of size zero make the splitter skip drive, directory and name. The extension
    // comes back with its dot, so the lists below include it.
    if (_wsplitpath_s(strPath, nullptr, 0, nullptr, 0, nullptr, 0, ext, _MAX_EXT) != 0) return false;
    for (; *ppWanted; ++ppWanted)
        if (_wcsicmp(ext, *ppWanted) == 0) return true;
    return false;
}

// ExtensionIs gets no length, so the closing null is what ends its loop.
constexpr const wchar_t* kMpegExts[] = {L".mpg", L".mpeg", nullptr};
constexpr const wchar_t* kMp4Exts[] = {L".mp4", nullptr};

} // namespace

bool IsMpegPath(const wchar_t* strPath) { return ExtensionIs(strPath, kMpegExts); }
bool IsMp4Path(const wchar_t* strPath) { return ExtensionIs(strPath, kMp4Exts); }

bool HasMjpgTagIn(const unsigned char* pBytes, std::size_t nBytes) {
    if (!pBytes) return false;
    if (nBytes > kMjpgTagScanBytes) nBytes = kMjpgTagScanBytes;
    // The second condition keeps the four compared bytes inside the input: with 10 bytes only
    // offsets 0 and 4 are tried.
    for (std::size_t at = 0; at <= kMjpgTagScanBytes - 8 && at + 4 <= nBytes; at += 4)
        if (std::memcmp(pBytes + at, "MJPG", 4) == 0) return true;
    return false;
}

} // namespace kestrel
