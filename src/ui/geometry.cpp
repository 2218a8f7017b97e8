/*
 * Sizing arithmetic that works on plain numbers: a format index gives a picture size and ratio,
 * and a proposed window rectangle is bent to that ratio. Both adjusters take the non-client
 * extents off before applying the ratio and add them back afterwards. The corner number from
 * SizingCornerForHit decides which edge moves, so the opposite corner stays put.
 */
#include "src/ui/geometry.h"

#include <windows.h>

namespace kestrel {

VideoSize VideoSizeForFormat(int f, bool bFull) {
    switch (f) {
    case 1: case 2: case 4: case 5: return {720, 480};
    case 3: case 6: return {720, 576};
    case 7: case 8: case 9: return {1280, 720};
    default:
        if (f >= 10 && f <= 19) return bFull ? VideoSize{1920, 1080} : VideoSize{960, 540};
        return {};
    }
}

// These are pixel ratios of the sizes above: 720/576 is 1.25 and 720/480 is 1.5.
float AspectForFormat(int f) {
    if (f == 3 || f == 6) return 1.25f;
    if (f >= 7 && f <= 19) return 16.0f / 9.0f;
    return 1.5f;
}

bool FormatHasAspect(int f) { return (f >= 1 && f <= 19) || f == 99; }

namespace {

// Integer part of a quotient, through millionths as the sizing code has always done.
long Millionths(double q) {
    // Truncates: 16/9 in single precision is slightly high, so 1920 divided by it is just under
    // 1080 and becomes 1079.
    return static_cast<long>(static_cast<long long>(q * 1000000.0) / 1000000LL);
}

} // namespace

void AdjustSizingRect(SizingRect& rc, float fRatio, int iCorner, int nExtraW, int nExtraH) {
    const long width = rc.right - rc.left;
    const long height = rc.bottom - rc.top;
    if (height <= 0 || fRatio <= 0) return;
    const double r = static_cast<double>(width) / static_cast<double>(height);
    // Too wide, so the height follows the width. A 400 x 200 window with ratio 1.5 and extras 10
    // and 50 gets 390 / 1.5 = 260, plus 50, so 310 high.
    if (static_cast<double>(fRatio) <= r) {
        const long h = Millionths(static_cast<double>(width - nExtraW) / fRatio);
        if (iCorner == 1 || iCorner == 4) rc.top = rc.bottom - h - nExtraH;
        else rc.bottom = rc.top + h + nExtraH;
    } else {
        // Too tall, so the width follows the height; with corner 0 neither branch applies and the
        // rectangle stays as proposed.
        const long w = Millionths(static_cast<double>(height - nExtraH) * fRatio);
        if (iCorner == 1 || iCorner == 2) rc.right = rc.left + w + nExtraW;
        else if (iCorner == 3 || iCorner == 4) rc.left = rc.right - w - nExtraW;
    }
}

bool FullFrameAspect(int f, float* pRatio) {
    if (!FormatHasAspect(f) && f != 99) return false;
    *pRatio = AspectForFormat(f);
    return true;
}

void AdjustFullFrameRect(SizingRect& rc, float t, int iCorner, int nFrameW, int nFrameH) {
    const long width = rc.right - rc.left;
    const long height = rc.bottom - rc.top;
    if (height <= 0 || t <= 0) return;
    const float r = static_cast<float>(width) / static_cast<float>(height);
    if (t <= r) {
        const long h = static_cast<long>(static_cast<float>(width - nFrameW) / t);
        if (iCorner == 1 || iCorner == 4) rc.top = rc.bottom - h - nFrameH;
        else rc.bottom = rc.top + h + nFrameH;
    } else {
        const long w = static_cast<long>(static_cast<float>(height - nFrameH) * t);
        if (iCorner == 1 || iCorner == 2) rc.right = rc.left + w + nFrameW;
        else if (iCorner == 3 || iCorner == 4) rc.left = rc.right - w - nFrameW;
    }
}

// On a 1920-pixel-wide screen x may be at most 1899, and a width equal to the screen's is refused.
bool PlacementUsable(int x, int y, int cx, int cy, int sw, int sh) {
    return x >= 0 && x < sw - 20 && y >= 0 && y < sh - 20 && cx >= 0 && cx < sw && cy >= 0 &&
           cy < sh;
}

int SizingCornerForHit(int code) {
    switch (code) {
    case HTTOPRIGHT: return 1;
    case HTBOTTOMRIGHT: return 2;
    case HTBOTTOMLEFT: return 3;
    case HTTOPLEFT: return 4;
    default: return 0;
    }
}

} // namespace kestrel
