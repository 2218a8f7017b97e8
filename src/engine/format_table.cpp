/*
 * Turns the board's line code into a format index, and that index into picture size, frame rate
 * and scan type; two switches do the like for audio rate codes. FormatIndexFromCode searches the
 * rows, while GetInputFormat goes straight to a row by position. The 99 returned for an unknown
 * code lies outside the table, so passing it on yields the fallback row.
 */
#include "src/engine/format_table.h"

#include <array>

namespace kestrel {
namespace {

// Row n must stay at position n - 1, since GetInputFormat computes the position and does not look
// at iIndex. Index 14, for example, reads element 13, "1080p24".
constexpr std::array<InputFormat, kFormatCount> kFormats = {{
    {1, 52559, L"480i59.94", 720, 480, 29.97, true},
    {2, 52560, L"480i60", 720, 480, 30, true},
    {3, 625, L"576i50", 720, 576, 25, true},
    {4, 152559, L"480p59.94", 720, 480, 59.94, false},
    {5, 152560, L"480p60", 720, 480, 60, false},
    {6, 1625, L"576p50", 720, 576, 50, false},
    {7, 172050, L"720p50", 1280, 720, 50, false},
    {8, 172059, L"720p59.94", 1280, 720, 59.94, false},
    {9, 172060, L"720p60", 1280, 720, 60, false},
    {10, 108050, L"1080i50", 1920, 1080, 25, true},
    {11, 108059, L"1080i59.94", 1920, 1080, 29.97, true},
    {12, 108060, L"1080i60", 1920, 1080, 30, true},
    {13, 1108023, L"1080p23.97", 1920, 1080, 23.976, false},
    {14, 1108024, L"1080p24", 1920, 1080, 24, false},
    {15, 1108029, L"1080p29.97", 1920, 1080, 29.97, false},
    {16, 1108030, L"1080p30", 1920, 1080, 30, false},
    {17, 1108050, L"1080p50", 1920, 1080, 50, false},
    {18, 1108059, L"1080p59.94", 1920, 1080, 59.94, false},
    {19, 1108060, L"1080p60", 1920, 1080, 60, false},
}};

constexpr InputFormat kUnknownFormat = {kFormatNone, 0, L"--", 720, 480, 60, false};

} // namespace

// The reference points at static data, so it stays valid for the whole run and callers need no
// copy.
const InputFormat& GetInputFormat(int iIndex) {
    if (iIndex < 1 || iIndex > kFormatCount) return kUnknownFormat;
    return kFormats[static_cast<size_t>(iIndex - 1)];
}

int FormatIndexFromCode(long nBoardCode) {
    for (const auto& f : kFormats)
        if (f.nBoardCode == nBoardCode) return f.iIndex;
    return kFormatNone;
}

const wchar_t* AudioRateName(int iRateCode) {
    switch (iRateCode) {
    case 1: return L"32000Hz";
    case 2: return L"44100Hz";
    case 3: return L"48000Hz";
    default: return L"";
    }
}

int AudioRateHz(int iRateCode) {
    switch (iRateCode) {
    case 1: return 32000;
    case 2: return 44100;
    case 3: return 48000;
    default: return 0;
    }
}

} // namespace kestrel
