// The input formats the board reports: index, board code, name, capture size and rate.
#pragma once

#include <windows.h>

namespace kboard {

struct BoardFormat {
  int index;          // 1..19
  LONG code;          // IAMAnalogVideoDecoder::get_NumberOfLines
  const char* name;
  int width;
  int height;
  int rateNum;        // frames per second = rateNum / rateDen
  int rateDen;
  bool interlaced;    // two fields per frame, captured at the frame rate
};

inline constexpr BoardFormat kBoardFormats[] = {
    {1, 52559, "480i59.94", 720, 480, 30000, 1001, true},
    {2, 52560, "480i60", 720, 480, 30, 1, true},
    {3, 625, "576i50", 720, 576, 25, 1, true},
    {4, 152559, "480p59.94", 720, 480, 60000, 1001, false},
    {5, 152560, "480p60", 720, 480, 60, 1, false},
    {6, 1625, "576p50", 720, 576, 50, 1, false},
    {7, 172050, "720p50", 1280, 720, 50, 1, false},
    {8, 172059, "720p59.94", 1280, 720, 60000, 1001, false},
    {9, 172060, "720p60", 1280, 720, 60, 1, false},
    {10, 108050, "1080i50", 1920, 1080, 25, 1, true},
    {11, 108059, "1080i59.94", 1920, 1080, 30000, 1001, true},
    {12, 108060, "1080i60", 1920, 1080, 30, 1, true},
    {13, 1108023, "1080p23.97", 1920, 1080, 24000, 1001, false},
    {14, 1108024, "1080p24", 1920, 1080, 24, 1, false},
    {15, 1108029, "1080p29.97", 1920, 1080, 30000, 1001, false},
    {16, 1108030, "1080p30", 1920, 1080, 30, 1, false},
    {17, 1108050, "1080p50", 1920, 1080, 50, 1, false},
    {18, 1108059, "1080p59.94", 1920, 1080, 60000, 1001, false},
    {19, 1108060, "1080p60", 1920, 1080, 60, 1, false},
};
inline constexpr int kBoardFormatCount = sizeof(kBoardFormats) / sizeof(kBoardFormats[0]);

// Starting state after install: 1080i59.94.
inline constexpr int kDefaultFormatIndex = 11;

inline const BoardFormat* FormatByIndex(int index) {
  return (index >= 1 && index <= kBoardFormatCount) ? &kBoardFormats[index - 1] : nullptr;
}

inline const BoardFormat* FormatByCode(LONG code) {
  for (const BoardFormat& f : kBoardFormats)
    if (f.code == code) return &f;
  return nullptr;
}

// Frame duration in 100 ns units, truncated as IAMStreamConfig callers compute it.
inline LONGLONG FrameDuration(const BoardFormat& f) {
  return static_cast<LONGLONG>(10000000.0 * f.rateDen / f.rateNum);
}

}  // namespace kboard
