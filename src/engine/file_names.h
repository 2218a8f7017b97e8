// Names of recordings and snapshots: "<dir>\KT_Rec_YYYYMMDD_HHMMSS.<ext>" and
// "<dir>\KT_Snap_YYYYMMDD_HHMMSS.bmp", directory and name joined by exactly one
// backslash. Two names made within one second are equal.
#pragma once

#include <string>

namespace kestrel {

struct LocalStamp {
    int iYear, iMonth, iDay, iHour, iMinute, iSecond;
};

// Recording extension by DefCodecType: 1 "mpg", 2 "mp4", anything else "avi".
const wchar_t* RecFileExtension(int iDefCodecType);
std::wstring FormatRecFileName(const std::wstring& strRecPath, const LocalStamp& t,
                               int iDefCodecType);
std::wstring FormatSnapFileName(const std::wstring& strSnapPath, const LocalStamp& t);

} // namespace kestrel
