// Small value types over the Win32 geometry structures.
#pragma once
#include <windows.h>

// Adds no data and no virtual functions, so it can be passed wherever a POINT is expected; the
// same holds for CSize and CRect.
class CPoint : public POINT {
public:
    CPoint() noexcept : POINT{0, 0} {}
    CPoint(int x0, int y0) noexcept : POINT{x0, y0} {}
    CPoint(POINT pt) noexcept : POINT(pt) {}
    // Mouse positions are signed 16-bit halves. The cast keeps the sign: a low word of 0xFFFB
    // becomes -5, as happens on a monitor left of the primary one.
    explicit CPoint(LPARAM lp) noexcept
        : POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))} {}
    bool operator==(const CPoint& o) const noexcept { return x == o.x && y == o.y; }
};

class CSize : public SIZE {
public:
    CSize() noexcept : SIZE{0, 0} {}
    CSize(int cx0, int cy0) noexcept : SIZE{cx0, cy0} {}
    CSize(SIZE s) noexcept : SIZE(s) {}
    bool operator==(const CSize& o) const noexcept { return cx == o.cx && cy == o.cy; }
};

// Right and bottom are exclusive, so width and height are plain differences. Nothing reorders the
// edges, and an inverted rectangle gives negative sizes.
class CRect : public RECT {
public:
    CRect() noexcept : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) noexcept : RECT{l, t, r, b} {}
    CRect(const RECT& rc) noexcept : RECT(rc) {}
    CRect(POINT pt, SIZE sz) noexcept : RECT{pt.x, pt.y, pt.x + sz.cx, pt.y + sz.cy} {}

    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    CSize Size() const noexcept { return {Width(), Height()}; }
    CPoint TopLeft() const noexcept { return {left, top}; }
    CPoint BottomRight() const noexcept { return {right, bottom}; }
    CPoint CenterPoint() const noexcept { return {(left + right) / 2, (top + bottom) / 2}; }
    // Empty means no area, null means four zeros: (5, 5, 5, 9) is empty but not null.
    bool IsRectEmpty() const noexcept { return left >= right || top >= bottom; }
    bool IsRectNull() const noexcept { return !left && !top && !right && !bottom; }
    bool PtInRect(POINT pt) const noexcept { return ::PtInRect(this, pt) != FALSE; }
    void SetRect(int l, int t, int r, int b) noexcept { left = l; top = t; right = r; bottom = b; }
    void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) noexcept { ::OffsetRect(this, dx, dy); }
    void InflateRect(int dx, int dy) noexcept { ::InflateRect(this, dx, dy); }
    // Positive amounts move each edge outwards, DeflateRect moves them inwards.
    void InflateRect(int l, int t, int r, int b) noexcept { left -= l; top -= t; right += r; bottom += b; }
    void DeflateRect(int dx, int dy) noexcept { ::InflateRect(this, -dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) noexcept { left += l; top += t; right -= r; bottom -= b; }
    // Keeps the size: (10, 20, 40, 50) moved to (0, 0) becomes (0, 0, 30, 30).
    void MoveToXY(int x, int y) noexcept { OffsetRect(x - left, y - top); }
    bool operator==(const CRect& o) const noexcept { return ::EqualRect(this, &o) != FALSE; }
    // Gives the address of this object, so a function that writes through it changes the rectangle
    // itself.
    operator LPRECT() noexcept { return this; }
    operator LPCRECT() const noexcept { return this; }
};
