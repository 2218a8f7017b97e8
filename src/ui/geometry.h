// Main-window geometry that needs no window: video size per input format, the
// ratio held while sizing, the aspect adjustment of a proposed rectangle and the
// test whether a stored placement can be used.
#pragma once

namespace kestrel {

struct VideoSize {
    int cx = 0, cy = 0;
};

// Picture size for a format index: 1080-line formats full or half size; none (0 x 0)
// when no format is known.
VideoSize VideoSizeForFormat(int iCurFormat, bool bFull);
// Ratio held while sizing: 1.5, 1.25 or 16/9 in single precision; 1.5 when unknown.
float AspectForFormat(int iCurFormat);
// True for the indexes whose ratio the sizing adjustment holds: 1..19, and 99
// (no format known yet), which holds 1.5.
bool FormatHasAspect(int iCurFormat);

struct SizingRect {
    long left, top, right, bottom;
    bool operator==(const SizingRect&) const = default;
};

// iCorner: 0 a side edge, 1 top-right, 2 bottom-right, 3 bottom-left, 4 top-left.
// Adjusts the proposed whole-window rectangle so that its video area keeps ratio R.
void AdjustSizingRect(SizingRect& rc, float fRatio, int iCorner, int nExtraW, int nExtraH);

// The ratio the full-screen window holds while sizing: that of the format, 1.5 while no
// format is known (99); false for an index with no defined ratio.
bool FullFrameAspect(int iCurFormat, float* pRatio);
// The full-screen window's adjustment of its proposed rectangle: the same corner rules as
// AdjustSizingRect, with the client size truncated from a single-precision quotient (so a
// 1920-pixel-wide 16:9 client is 1080 high, not 1079). nFrameW / nFrameH: the popup's
// non-client extents.
void AdjustFullFrameRect(SizingRect& rc, float fRatio, int iCorner, int nFrameW, int nFrameH);

// A stored window rectangle lies on the primary screen and can be restored.
bool PlacementUsable(int iXPos, int iYPos, int iXSize, int iYSize, int iScreenW, int iScreenH);

// Sizing corner for a non-client hit-test code (HTTOPRIGHT.. HTTOPLEFT), else 0.
int SizingCornerForHit(int iHitCode);

} // namespace kestrel
