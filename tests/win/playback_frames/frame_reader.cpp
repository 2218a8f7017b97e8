/*
 * Turns pictures from a DIB, a BMP file or the screen into grey levels, top row first, and reads
 * back the frame number drawn in them. BMP files and screen grabs both end in PictureFromDib, so
 * row order and padding are settled in one place. The number then comes from a bar code, or from
 * dot-matrix digits that are compared with samples rendered by the test pattern itself. Input that
 * cannot be used gives an empty picture, and both readers answer -1 for that or for an unclear
 * number.
 */
#include "tests/win/playback_frames/frame_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test_pattern.h"

namespace ktest {
namespace {

// The weights add up to 256, so white (255, 255, 255) stays 255 after the shift and the sum always
// fits a byte.
uint8_t LumaOf(int r, int g, int b) { return static_cast<uint8_t>((77 * r + 150 * g + 29 * b) >> 8); }

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Mean grey level of the (2r+1)-square around x, y, clipped to the picture.
int MeanAround(const Picture& p, int x, int y, int r) {
    int sum = 0, n = 0;
    for (int yy = y - r; yy <= y + r; ++yy)
        for (int xx = x - r; xx <= x + r; ++xx)
            if (xx >= 0 && yy >= 0 && xx < p.width && yy < p.height) {
                sum += p.At(xx, yy);
                ++n;
            }
    // With no pixel inside the picture the result is -1, which ReadBarCode's limits reject as too
    // dark.
    return n ? sum / n : -1;
}

int Popcount(uint64_t v) {
    int n = 0;
    // Each pass clears the lowest set bit, so the loop runs once per set bit.
    for (; v; v &= v - 1) ++n;
    return n;
}

} // namespace

Picture PictureFromDib(const BITMAPINFOHEADER& h, const uint8_t* pixels, size_t bytes) {
    Picture p;
    const int bpp = h.biBitCount / 8;
    if (h.biWidth <= 0 || h.biHeight == 0 || bpp < 1 || bpp > 4 || !pixels) return p;
    const int w = h.biWidth, ht = std::abs(h.biHeight);
    // DIB rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and a stride of 16.
    const size_t stride = (static_cast<size_t>(w) * bpp + 3) & ~size_t(3);
    if (bytes < stride * ht) return p;
    p.width = w;
    p.height = ht;
    p.luma.resize(static_cast<size_t>(w) * ht);
    for (int y = 0; y < ht; ++y) {
        // A positive height means the bottom row is stored first, so y = 0 reads row ht - 1.
        const uint8_t* row = pixels + stride * (h.biHeight > 0 ? ht - 1 - y : y);
        for (int x = 0; x < w; ++x) {
            const uint8_t* px = row + static_cast<size_t>(x) * bpp;
            p.luma[static_cast<size_t>(y) * w + x] = bpp >= 3 ? LumaOf(px[2], px[1], px[0]) : px[0];
        }
    }
    return p;
}

Picture PictureFromBmpFile(const std::wstring& path, int* bits) {
    if (bits) *bits = 0;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return {};
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    // 14 bytes of file header and 40 of info header: the fixed reads below stay within the data.
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return {};
    BITMAPINFOHEADER h{};
    std::memcpy(&h, data.data() + 14, sizeof h);
    if (bits) *bits = h.biBitCount;
    const uint32_t off = Le32(&data[10]);
    // Without this check the size passed on below would wrap round to a huge value.
    if (off > data.size()) return {};
    return PictureFromDib(h, data.data() + off, data.size() - off);
}

Picture GrabClient(HWND hwnd) {
    RECT rc{};
    GetClientRect(hwnd, &rc);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0) return {};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // Negative height asks for a top-down bitmap; PictureFromDib takes its rows in stored order.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    // GDI may batch the blit, so it must be flushed before the bits are read directly.
    GdiFlush();
    Picture p = PictureFromDib(bi.bmiHeader, static_cast<const uint8_t*>(bits), static_cast<size_t>(w) * h * 4);
    // The bitmap has to leave the DC before it can be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
    ReleaseDC(nullptr, screen);
    return p;
}

int ReadBarCode(const Picture& p) {
    if (p.Empty()) return -1;
    // Positions are given for a 320 x 240 layout and scaled: x = 10 becomes 20 in a picture 640
    // wide.
    auto at = [&](int x, int y) { return MeanAround(p, x * p.width / 320, y * p.height / 240, 2); };
    // The grey parts: right of the bars and below them.
    for (const POINT& g : {POINT{280, 60}, POINT{160, 180}, POINT{40, 200}}) {
        const int v = at(g.x, g.y);
        if (v < 90 || v > 170) return -1;
    }
    int value = 0;
    for (int k = 0; k < 12; ++k) {
        // Samples the middle of each 20-wide bar, the leftmost being bit 0: only bars 0 and 2
        // white gives 1 + 4 = 5. Levels from 70 to 180 are neither black nor white and void the
        // whole reading.
        const int v = at(20 * k + 10, 60);
        if (v > 180) value |= 1 << k;
        else if (v >= 70) return -1;
    }
    return value;
}

BoardTextReader::BoardTextReader(const char* formatName, int width, int height, LONGLONG frameTime)
    : width_(width), height_(height) {
    // The geometry of the pattern's first text line: "<name> #<8 digits>".
    scale_ = height / 160 > 1 ? height / 160 : 1;
    // For a height of 480 the scale is 3, the cell 18 and textY_ 366. A four-letter name puts the
    // first digit at 6 + 18 * 6 = 114, the extra two cells being the space and the '#'.
    cell_ = 6 * scale_;
    textY_ = height * 3 / 4 + 2 * scale_;
    firstDigitX_ = 2 * scale_ + cell_ * static_cast<int>(std::strlen(formatName) + 2);
    // Each digit's dots, as the pattern draws them in the last place of frames 0..9.
    kboard::TestPattern pattern;
    pattern.Configure(width, height, height > 576, frameTime);
    std::vector<uint8_t> yuy2(static_cast<size_t>(width) * height * 2);
    Picture grey;
    grey.width = width;
    grey.height = height;
    grey.luma.resize(static_cast<size_t>(width) * height);
    for (int d = 0; d < 10; ++d) {
        pattern.Render(yuy2.data(), width * 2, d, false, formatName);
        // YUY2 keeps luma in the even bytes.
        for (size_t i = 0; i < grey.luma.size(); ++i) grey.luma[i] = yuy2[2 * i];
        // Frame d ends in digit d, so the last of the eight places (index 7) supplies its sample.
        digitDots_[d] = DotsAt(grey, firstDigitX_ + 7 * cell_, textY_, 125);
    }
}

uint64_t BoardTextReader::DotsAt(const Picture& p, int x, int y, int threshold) const {
    uint64_t dots = 0;
    for (int gy = 0; gy < 7; ++gy)
        for (int gx = 0; gx < 5; ++gx) {
            // Takes the middle of the dot in pattern coordinates, then scales it to the picture's
            // real size. Dots that fall outside the picture stay clear.
            const int px = (x + gx * scale_ + scale_ / 2) * p.width / width_;
            const int py = (y + gy * scale_ + scale_ / 2) * p.height / height_;
            if (px >= 0 && py >= 0 && px < p.width && py < p.height && p.At(px, py) > threshold)
                dots |= uint64_t(1) << (gy * 5 + gx);
        }
    return dots;
}

long long BoardTextReader::Read(const Picture& p) const {
    if (p.Empty()) return -1;
    // A coded interlaced picture may carry its lines a little off their place: the
    // text is read where it matches the digits best, within two pixels.
    long long bestValue = -1;
    // Above any possible total, so the first offset with eight clear digits is accepted.
    int bestTotal = 1 << 30;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            long long value = 0;
            int total = 0;
            for (int i = 0; i < 8 && value >= 0; ++i) {
                const uint64_t dots = DotsAt(p, firstDigitX_ + i * cell_ + dx, textY_ + dy, 128);
                int best = -1, bestDist = 99, second = 99;
                for (int d = 0; d < 10; ++d) {
                    const int dist = Popcount(dots ^ digitDots_[d]);
                    // The old best becomes the runner-up: distances 9, 2, 4 end with best 2 and
                    // second 4, a gap too small to accept the digit.
                    if (dist < bestDist) {
                        second = bestDist;
                        bestDist = dist;
                        best = d;
                    } else if (dist < second) {
                        second = dist;
                    }
                }
                // A clear match: few wrong dots, and no other digit nearly as close.
                if (best < 0 || bestDist > 4 || second - bestDist < 3) value = -1;
                else value = value * 10 + best;
                total += bestDist;
            }
            // Only a strictly smaller total replaces the result, so on a tie the offset tried
            // first wins.
            if (value >= 0 && total < bestTotal) {
                bestTotal = total;
                bestValue = value;
            }
        }
    return bestValue;
}

} // namespace ktest
