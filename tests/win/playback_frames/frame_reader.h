// Reading the frame number a test picture carries: the bar code of the suite's own
// recordings, or the frame number the board's test pattern writes into its picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ktest {

// A picture as grey levels, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> luma;

    bool Empty() const { return luma.empty(); }
    uint8_t At(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
};

// From a packed DIB's header and pixels (8 to 32 bits, either row order).
Picture PictureFromDib(const BITMAPINFOHEADER& header, const uint8_t* pixels, size_t bytes);

// A BMP file as the snapshot writes it; bits receives biBitCount. Empty when the
// file is missing or not a BMP.
Picture PictureFromBmpFile(const std::wstring& path, int* bits = nullptr);

// What the screen shows of a window's client area.
Picture GrabClient(HWND hwnd);

// Twelve bars across the upper left 240 x 120 of a 320 x 240 picture (scaled to
// the picture's size), white for a set bit; -1 when the picture is not one of them.
int ReadBarCode(const Picture& picture);

// The board's pattern: the frame number in the black band under the moving box.
class BoardTextReader {
public:
    // The board format's name and picture size (the pattern's geometry follows them).
    BoardTextReader(const char* formatName, int width, int height, LONGLONG frameTime);
    // The frame number, or -1 when the digits cannot be read.
    long long Read(const Picture& picture) const;

private:
    uint64_t DotsAt(const Picture& picture, int x, int y, int threshold) const;

    int width_, height_, scale_, firstDigitX_, textY_, cell_;
    uint64_t digitDots_[10] = {};
};

} // namespace ktest
