/*
 * Pure functions that turn settings and numbers into the frame's texts, indexes and step periods.
 * They share constant tables and keep no state, so they can be called in any order.
 */
#include "src/ui/playback_rules.h"

#include "afxwin.h"

namespace kestrel {
namespace {

// Index 1, 2, 3 of the dialog's list: DefCodecType 1 (MPEG-2), 2 (MP4), the rest (AVI).
constexpr const wchar_t* kOpenPatterns[] = {L"*.mpg;*.mpeg", L"*.mp4", L"*.avi"};

// Both tables share one index and must stay in step: 200 ms between steps is 5 frames a second,
// 2000 ms is 0.5.
constexpr UINT kSlowPeriods[] = {200, 1000, 2000};
constexpr double kSlowRates[] = {5.0, 1.0, 0.5};

// Keeps the table reads in bounds: a speed of 3 or -1 is treated as 0.
int SpeedIndex(int iSlowSpeed) { return iSlowSpeed >= 0 && iSlowSpeed <= 2 ? iSlowSpeed : 0; }

} // namespace

std::wstring BuildOpenFilter(const std::wstring& strLabel) {
    std::wstring filter;
    for (const wchar_t* pattern : kOpenPatterns)
        filter += StrFormat(L"%s (%s)|%s|", strLabel.c_str(), pattern, pattern);
    // Each entry already ends in a bar; this one makes the closing double bar.
    return filter + L"|";
}

DWORD OpenFilterIndex(int iDefCodecType) {
    if (iDefCodecType == 1) return 1;
    if (iDefCodecType == 2) return 2;
    return 3;
}

int FormatForPlayWidth(long lWidth) {
    switch (lWidth) {
    case 720: return 2;
    case 1280: return 9;
    case 1440:
    case 1920: return 19;
    default: return 99;
    }
}

std::wstring FormatPlayTime(long p, long d) {
    // 3725 seconds gives 01:02:05. Hours are not wrapped, so 100 hours prints three digits.
    return StrFormat(L"%02d:%02d:%02d / %02d:%02d:%02d", static_cast<int>(p / 3600),
                     static_cast<int>((p / 60) % 60), static_cast<int>(p % 60), static_cast<int>(d / 3600),
                     static_cast<int>((d / 60) % 60), static_cast<int>(d % 60));
}

UINT SlowStepPeriod(int iSlowSpeed) { return kSlowPeriods[SpeedIndex(iSlowSpeed)]; }
double SlowStepRate(int iSlowSpeed) { return kSlowRates[SpeedIndex(iSlowSpeed)]; }

} // namespace kestrel
