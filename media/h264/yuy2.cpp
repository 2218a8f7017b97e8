/*
 * Converts packed 4:2:2 frames to planar 4:2:0 and back. On the way in, luma is copied and two
 * source lines are blended into each chroma row; on the way out, each chroma row is reused for two
 * luma lines. The interlaced paths in both directions use the same row mapping, so a field's
 * chroma returns to that field's lines.
 */
#include "media/h264/yuy2.h"

#include <algorithm>

namespace kmedia::h264 {

void yuy2_to_picture(const uint8_t* src, int stride, int width, int height, bool interlaced, Picture& pic) {
    yuy2_to_picture_rows(src, stride, width, height, interlaced, pic, 0, pic.height() / 16);
}

void yuy2_to_picture_rows(const uint8_t* src, int stride, int width, int height, bool interlaced, Picture& pic,
                          int mb_row_begin, int mb_row_end) {
    const int W = pic.width();
    // Each call writes only the luma and chroma rows of its own macroblock range, so disjoint
    // ranges never touch the same output.
    for (int y = mb_row_begin * 16; y < mb_row_end * 16; ++y) {
        const uint8_t* s = src + static_cast<std::ptrdiff_t>(std::min(y, height - 1)) * stride;
        uint8_t* d = pic.y.row(y);
        for (int x = 0; x < width; ++x) d[x] = s[2 * x];
        for (int x = width; x < W; ++x) d[x] = d[width - 1];
    }
    const int cw = width / 2;
    auto chroma_row = [&](int y, int offset, int cx) -> int {
        return src[static_cast<std::ptrdiff_t>(std::clamp(y, 0, height - 1)) * stride + 4 * cx + offset];
    };
    for (int cy = mb_row_begin * 8; cy < mb_row_end * 8; ++cy) {
        uint8_t* du = pic.u.row(cy);
        uint8_t* dv = pic.v.row(cy);
        for (int cx = 0; cx < cw; ++cx) {
            for (int c = 0; c < 2; ++c) {
                // A pixel pair is stored as Y0 U Y1 V, which puts U at byte 1 and V at byte 3.
                const int off = c == 0 ? 1 : 3;
                int v;
                if (!interlaced) {
                    v = (chroma_row(2 * cy, off, cx) + chroma_row(2 * cy + 1, off, cx) + 1) >> 1;
                } else {
                    // field f = cy & 1 owns frame lines 4m+f and 4m+2+f; 4:2:0 field
                    // chroma sits 1/4 (top) or 3/4 (bottom) of the way between them
                    const int f = cy & 1, m = cy >> 1;
                    const int a = chroma_row(4 * m + f, off, cx), b = chroma_row(4 * m + 2 + f, off, cx);
                    // With a = 100 and b = 104 the top field gets 101 and the bottom field 103.
                    v = f == 0 ? (3 * a + b + 2) >> 2 : (a + 3 * b + 2) >> 2;
                }
                (c == 0 ? du : dv)[cx] = static_cast<uint8_t>(v);
            }
        }
        for (int cx = cw; cx < W / 2; ++cx) {
            du[cx] = du[cw - 1];
            dv[cx] = dv[cw - 1];
        }
    }
}

void picture_to_yuy2(const Picture& pic, int width, int height, int crop_x, int crop_y, bool interlaced,
                     uint8_t* dst, int stride) {
    for (int y = 0; y < height; ++y) {
        const int py = y + crop_y;
        const uint8_t* sy = pic.y.row(py) + crop_x;
        int cy = interlaced ? 2 * (py >> 2) + (py & 1) : py >> 1;
        cy = std::min(cy, pic.u.height - 1);
        // Chroma stays aligned with its luma pair only when crop_x is even.
        const uint8_t* su = pic.u.row(cy) + crop_x / 2;
        const uint8_t* sv = pic.v.row(cy) + crop_x / 2;
        uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x + 1 < width; x += 2) {
            d[2 * x] = sy[x];
            d[2 * x + 1] = su[x / 2];
            d[2 * x + 2] = sy[x + 1];
            d[2 * x + 3] = sv[x / 2];
        }
    }
}

} // namespace kmedia::h264
