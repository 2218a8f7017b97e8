/*
 * Builds the full path of a recording or snapshot from a directory, a prefix, a time stamp and an
 * extension. Both public builders pass through Format and differ only in prefix and extension.
 */
#include "src/engine/file_names.h"

#include <cwchar>

namespace kestrel {
namespace {

// "D:\Rec\" and "D:\Rec" both come out as "D:\Rec", because Format supplies the joining backslash
// itself.
std::wstring WithoutTrailingBackslash(const std::wstring& dir) {
    if (!dir.empty() && dir.back() == L'\\') return dir.substr(0, dir.size() - 1);
    return dir;
}

std::wstring Format(const std::wstring& dir, const wchar_t* prefix, const LocalStamp& t,
                    const wchar_t* ext) {
    wchar_t name[64];
    // The count of 64 bounds the write; a four-digit year with KT_Snap needs 28 characters.
    std::swprintf(name, 64, L"\\%ls_%04d%02d%02d_%02d%02d%02d.%ls", prefix, t.iYear, t.iMonth,
                  t.iDay, t.iHour, t.iMinute, t.iSecond, ext);
    return WithoutTrailingBackslash(dir) + name;
}

} // namespace

const wchar_t* RecFileExtension(int iDefCodecType) {
    switch (iDefCodecType) {
    case 1: return L"mpg";
    case 2: return L"mp4";
    default: return L"avi";
    }
}

std::wstring FormatRecFileName(const std::wstring& strRecPath, const LocalStamp& t,
                               int iDefCodecType) {
    return Format(strRecPath, L"KT_Rec", t, RecFileExtension(iDefCodecType));
}

std::wstring FormatSnapFileName(const std::wstring& strSnapPath, const LocalStamp& t) {
    return Format(strSnapPath, L"KT_Snap", t, L"bmp");
}

} // namespace kestrel
