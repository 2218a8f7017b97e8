/*
 * Fills a block with samples extrapolated from the reconstructed row above it and column to its
 * left. The intended order is to work out which neighbours exist, check that the mode can use
 * them, and then predict. Only the DC modes adapt to a missing edge, using 128 when both are
 * absent, and 4x4 blocks also tolerate a missing top-right. Elsewhere the mode check is a
 * precondition, since the 16x16 and chroma directional modes read their neighbours without
 * consulting the availability flags.
 */
#include "media/h264/intra_pred.h"

#include <cstring>

namespace kmedia::h264 {
namespace {

inline uint8_t clip_pixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

} // namespace

// Neighbours to the left and above within the same macroblock are already reconstructed, so `mb`
// matters only for blocks on the macroblock's own left and top edges.
IntraAvail intra4x4_block_avail(int raster, const IntraAvail& mb) {
    // Coding position of each raster block. The 8x8 quarters are coded one after another, so
    // raster 2 has position 4, after rasters 0, 1, 4 and 5.
    static constexpr uint8_t kOrder[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    const int bx = raster & 3, by = raster >> 2;
    IntraAvail a;
    a.left = bx > 0 || mb.left;
    a.top = by > 0 || mb.top;
    if (bx > 0 && by > 0) a.top_left = true;
    else if (bx == 0 && by == 0) a.top_left = mb.top_left;
    else a.top_left = bx == 0 ? mb.left : mb.top;
    // Below the top row, raster - 3 is the block above and to the right, usable only if coded
    // earlier. Raster 6 (position 6) can use raster 3 (position 5), but raster 5 (position 3)
    // cannot use raster 2 (position 4). The last column would need the macroblock to the right,
    // which is coded later.
    if (by == 0) a.top_right = bx < 3 ? mb.top : mb.top_right;
    else a.top_right = bx < 3 && kOrder[raster - 3] < kOrder[raster];
    return a;
}

// Modes 3 and 7 also read top-right samples but require only the top, because predict_intra4x4
// substitutes for a missing top-right.
bool intra4x4_mode_usable(int mode, const IntraAvail& a) {
    switch (mode) {
    case 0: case 3: case 7: return a.top;
    case 1: case 8: return a.left;
    case 2: return true;
    case 4: case 5: case 6: return a.top && a.left && a.top_left;
    default: return false;
    }
}

bool intra16x16_mode_usable(int mode, const IntraAvail& a) {
    switch (mode) {
    case 0: return a.top;
    case 1: return a.left;
    case 2: return true;
    case 3: return a.top && a.left && a.top_left;
    default: return false;
    }
}

// Chroma numbers its modes differently from luma: 0 is DC, 1 horizontal and 2 vertical, where luma
// has 0 vertical, 1 horizontal and 2 DC.
bool intra_chroma_mode_usable(int mode, const IntraAvail& a) {
    switch (mode) {
    case 0: return true;
    case 1: return a.left;
    case 2: return a.top;
    case 3: return a.top && a.left && a.top_left;
    default: return false;
    }
}

void predict_intra4x4(int mode, const uint8_t* nb, int s, const IntraAvail& a, uint8_t* out, int os) {
    // e[3 - y] = p[-1, y], e[4] = p[-1, -1], e[5 + x] = p[x, -1]
    uint8_t e[13] = {};
    if (a.left)
        for (int y = 0; y < 4; ++y) e[3 - y] = nb[y * s - 1];
    if (a.top_left) e[4] = nb[-s - 1];
    if (a.top) {
        for (int x = 0; x < 4; ++x) e[5 + x] = nb[x - s];
        // e[8] is the last of the four samples directly above, so the previous loop must run
        // first. Repeating it stands in for a missing top-right block.
        for (int x = 4; x < 8; ++x) e[5 + x] = a.top_right ? nb[x - s] : e[8];
    }
    auto P = [&](int x, int y) -> int { return y < 0 ? e[5 + x] : e[3 - y]; };  // p[x,-1] or p[-1,y]
    // Because the edge is contiguous in e, index -1 of both T and L is the top-left corner e[4].
    // The diagonal modes rely on this to filter across the corner without a special case.
    auto T = [&](int x) -> int { return e[5 + x]; };
    auto L = [&](int y) -> int { return e[3 - y]; };
    uint8_t p[16];
    switch (mode) {
    case 0:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) p[y * 4 + x] = e[5 + x];
        break;
    case 1:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) p[y * 4 + x] = e[3 - y];
        break;
    case 2: {
        int dc = 128;
        // The rounding term is half the number of samples averaged: 4 for eight samples, 2 for
        // four.
        if (a.top && a.left) dc = (T(0) + T(1) + T(2) + T(3) + L(0) + L(1) + L(2) + L(3) + 4) >> 3;
        else if (a.left) dc = (L(0) + L(1) + L(2) + L(3) + 2) >> 2;
        else if (a.top) dc = (T(0) + T(1) + T(2) + T(3) + 2) >> 2;
        std::memset(p, dc, 16);
        break;
    }
    // At (3, 3) the three-tap filter would need T(8), which is past the edge array, so T(7) is
    // counted twice more instead.
    case 3:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                p[y * 4 + x] = static_cast<uint8_t>(
                    x == 3 && y == 3 ? (T(6) + 3 * T(7) + 2) >> 2 : (T(x + y) + 2 * T(x + y + 1) + T(x + y + 2) + 2) >> 2);
        break;
    case 4:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Samples with equal x - y share a value, following the down-right diagonal. At x
                // = 2, y = 0 the result is (T(0) + 2 * T(1) + T(2) + 2) >> 2.
                int v;
                if (x > y) v = (T(x - y - 2) + 2 * T(x - y - 1) + T(x - y) + 2) >> 2;
                else if (x < y) v = (L(y - x - 2) + 2 * L(y - x - 1) + L(y - x) + 2) >> 2;
                else v = (T(0) + 2 * e[4] + L(0) + 2) >> 2;
                p[y * 4 + x] = static_cast<uint8_t>(v);
            }
        break;
    case 5:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Even z averages two top samples, odd z filters three, -1 filters around the
                // corner, and lower values come from the left column. Positions (0, 0) and (1, 2)
                // both have z = 0 and average T(-1) with T(0), which shows the slope of one column
                // per two rows.
                const int z = 2 * x - y;
                int v;
                if (z >= 0 && !(z & 1)) v = (T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 1) >> 1;
                else if (z >= 0) v = (T(x - (y >> 1) - 2) + 2 * T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 2) >> 2;
                else if (z == -1) v = (L(0) + 2 * e[4] + T(0) + 2) >> 2;
                else v = (L(y - 1) + 2 * L(y - 2) + L(y - 3) + 2) >> 2;
                p[y * 4 + x] = static_cast<uint8_t>(v);
            }
        break;
    case 6:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // Mirror image of mode 5, with x and y, and T and L, exchanged.
                const int z = 2 * y - x;
                int v;
                if (z >= 0 && !(z & 1)) v = (L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 1) >> 1;
                else if (z >= 0) v = (L(y - (x >> 1) - 2) + 2 * L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 2) >> 2;
                else if (z == -1) v = (L(0) + 2 * e[4] + T(0) + 2) >> 2;
                else v = (T(x - 1) + 2 * T(x - 2) + T(x - 3) + 2) >> 2;
                p[y * 4 + x] = static_cast<uint8_t>(v);
            }
        break;
    case 7:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The start moves right by one sample every two rows. It reaches 4 at x = 3, y =
                // 3, where the filter reads up to T(6), in the top-right block.
                const int i = x + (y >> 1);
                p[y * 4 + x] = static_cast<uint8_t>(!(y & 1) ? (T(i) + T(i + 1) + 1) >> 1
                                                             : (T(i) + 2 * T(i + 1) + T(i + 2) + 2) >> 2);
            }
        break;
    case 8:
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The left column ends at L(3), so z = 5 repeats that sample in the filter and
                // anything beyond is L(3) alone. For smaller z, i + 2 stays within the column: x =
                // 1, y = 1 gives i = 1 and reads L(1) to L(3).
                const int z = x + 2 * y;
                const int i = y + (x >> 1);
                int v;
                if (z > 5) v = L(3);
                else if (z == 5) v = (L(2) + 3 * L(3) + 2) >> 2;
                else if (!(z & 1)) v = (L(i) + L(i + 1) + 1) >> 1;
                else v = (L(i) + 2 * L(i + 1) + L(i + 2) + 2) >> 2;
                p[y * 4 + x] = static_cast<uint8_t>(v);
            }
        break;
    default:
        std::memset(p, 128, 16);
        break;
    }
    (void)P;
    for (int y = 0; y < 4; ++y) std::memcpy(out + y * os, p + y * 4, 4);
}

namespace {

// Shared by 16x16 luma (n = 16) and 8x8 chroma (n = 8) for the V, H and plane modes.
void predict_plane(const uint8_t* nb, int s, int n, uint8_t* out, int os) {
    const int half = n / 2;
    // The factor compensates for the block size. A top edge rising by 1 per sample gives H = 408
    // for n = 16 and H = 60 for n = 8, and both yield b = 32, one level per sample after the final
    // >> 5.
    const int k = n == 16 ? 5 : 34;
    auto T = [&](int x) -> int { return nb[x - s]; };       // x may be -1 (top-left)
    auto L = [&](int y) -> int { return nb[y * s - 1]; };   // y may be -1
    int H = 0, V = 0;
    // The last step reads index -1 in both directions, so the top-left sample must exist as well
    // as both edges.
    for (int i = 0; i < half; ++i) {
        H += (i + 1) * (T(half + i) - T(half - 2 - i));
        V += (i + 1) * (L(half + i) - L(half - 2 - i));
    }
    // A flat edge of value v gives H = V = 0 and a = 32 * v, so the final shift returns v.
    const int a = 16 * (L(n - 1) + T(n - 1));
    const int b = (k * H + 32) >> 6;
    const int c = (k * V + 32) >> 6;
    // The gradients can carry the plane outside 0..255 towards the corners, so each sample is
    // clipped.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            out[y * os + x] = clip_pixel((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}

} // namespace

void predict_intra16x16(int mode, const uint8_t* nb, int s, const IntraAvail& a, uint8_t* out, int os) {
    switch (mode) {
    case 0: {
        uint8_t top[16];
        std::memcpy(top, nb - s, 16);
        for (int y = 0; y < 16; ++y) std::memcpy(out + y * os, top, 16);
        break;
    }
    case 1:
        for (int y = 0; y < 16; ++y) std::memset(out + y * os, nb[y * s - 1], 16);
        break;
    case 3:
        predict_plane(nb, s, 16, out, os);
        break;
    // One sum serves all cases: 32 samples are divided by 32 when both edges exist, and 16 by 16
    // when only one does.
    default: {
        int dc = 128, sum = 0;
        if (a.top)
            for (int i = 0; i < 16; ++i) sum += nb[i - s];
        if (a.left)
            for (int i = 0; i < 16; ++i) sum += nb[i * s - 1];
        if (a.top && a.left) dc = (sum + 16) >> 5;
        else if (a.top || a.left) dc = (sum + 8) >> 4;
        for (int y = 0; y < 16; ++y) std::memset(out + y * os, dc, 16);
        break;
    }
    }
}

void predict_intra_chroma(int mode, const uint8_t* nb, int s, const IntraAvail& a, uint8_t* out, int os) {
    switch (mode) {
    case 1:
        for (int y = 0; y < 8; ++y) std::memset(out + y * os, nb[y * s - 1], 8);
        break;
    case 2: {
        uint8_t top[8];
        std::memcpy(top, nb - s, 8);
        for (int y = 0; y < 8; ++y) std::memcpy(out + y * os, top, 8);
        break;
    }
    case 3:
        predict_plane(nb, s, 8, out, os);
        break;
    default:
        // Each 4x4 quadrant gets its own average, from the four top samples directly above its
        // columns and the four left samples beside its rows.
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 2; ++bx) {
                int st = 0, sl = 0;
                if (a.top)
                    for (int i = 0; i < 4; ++i) st += nb[bx * 4 + i - s];
                if (a.left)
                    for (int i = 0; i < 4; ++i) sl += nb[(by * 4 + i) * s - 1];
                int dc = 128;
                // The quadrants on the main diagonal use both edges when they can. The other two
                // use a single edge even if both exist, and turn to the other only when the
                // preferred one is missing.
                if (bx == by) {  // (0,0) and (4,4)
                    if (a.top && a.left) dc = (st + sl + 4) >> 3;
                    else if (a.left) dc = (sl + 2) >> 2;
                    else if (a.top) dc = (st + 2) >> 2;
                } else if (bx == 1) {  // (4,0): prefers the top
                    if (a.top) dc = (st + 2) >> 2;
                    else if (a.left) dc = (sl + 2) >> 2;
                } else {  // (0,4): prefers the left
                    if (a.left) dc = (sl + 2) >> 2;
                    else if (a.top) dc = (st + 2) >> 2;
                }
                for (int y = 0; y < 4; ++y) std::memset(out + (by * 4 + y) * os + bx * 4, dc, 4);
            }
        break;
    }
}

} // namespace kmedia::h264
