// The input formats the board reports, and the audio rate codes.
#pragma once

#include <cstdint>

namespace kestrel {

struct InputFormat {
    int iIndex;          // 1..19; 99 for the row used outside the table
    long nBoardCode;     // IAMAnalogVideoDecoder::get_NumberOfLines
    const wchar_t* strName;
    int iWidth;
    int iHeight;
    double dFps;         // frame rate; interlaced formats at half their field rate
    bool bInterlaced;
};

constexpr int kFormatCount = 19;
constexpr int kFormatNone = 99;

// Row for index 1..19; the "--" row (720 x 480 at 60) for anything else.
const InputFormat& GetInputFormat(int iIndex);
// Format index for a board code; 99 when the code is not in the table.
int FormatIndexFromCode(long nBoardCode);
// "32000Hz", "44100Hz", "48000Hz" for codes 1..3, else "".
const wchar_t* AudioRateName(int iRateCode);
// Samples per second for codes 1..3, else 0.
int AudioRateHz(int iRateCode);

} // namespace kestrel
