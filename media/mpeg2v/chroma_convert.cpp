/*
 * Copies packed 4:2:2 luma into a 4:2:0 picture and blends chroma line pairs down to half the
 * rows, pairing lines within the frame or within each field. The caller must supply planes at
 * least as large as the input needs, since nothing is allocated here. Columns and rows beyond the
 * input repeat the last sample or line, so padded blocks hold no stale data.
 */
#include "media/mpeg2v/picture.h"

#include <cstring>

namespace kmedia::mpeg2 {

void convert_yuy2_to_420(const uint8_t* yuy2, size_t stride, int width, int height,
                         bool interlaced, Picture420& out) {
    const int cw = width / 2;
    auto src_row = [&](int y) { return yuy2 + static_cast<size_t>(y) * stride; };
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = src_row(y);
        uint8_t* d = out.y.row(y);
        for (int x = 0; x < width; ++x) d[x] = s[2 * x];
        std::memset(d + width, d[width - 1], out.y.width - width);
    }
    for (int y = height; y < out.y.height; ++y)
        std::memcpy(out.y.row(y), out.y.row(height - 1), out.y.width);

    const int ch = out.cb.height;
    // Clamping makes chroma rows beyond the input reuse its last line.
    auto clamp_row = [&](int y) { return y < 0 ? 0 : y >= height ? height - 1 : y; };
    for (int cy = 0; cy < ch; ++cy) {
        uint8_t* db = out.cb.row(cy);
        uint8_t* dr = out.cr.row(cy);
        if (!interlaced) {
            // 4:2:0 chroma sits midway between two lines.
            const uint8_t* a = src_row(clamp_row(2 * cy));
            const uint8_t* b = src_row(clamp_row(2 * cy + 1));
            for (int x = 0; x < cw; ++x) {
                // YUY2 stores Y0 Cb Y1 Cr, so each four bytes hold one chroma pair at offsets 1
                // and 3.
                db[x] = static_cast<uint8_t>((a[4 * x + 1] + b[4 * x + 1] + 1) >> 1);
                dr[x] = static_cast<uint8_t>((a[4 * x + 3] + b[4 * x + 3] + 1) >> 1);
            }
        } else {
            // Within a field, top field chroma sits a quarter of the way from its
            // first line to its second, bottom field chroma three quarters.
            const int field = cy & 1, k = cy >> 1;
            const uint8_t* a = src_row(clamp_row(4 * k + field));
            const uint8_t* b = src_row(clamp_row(4 * k + 2 + field));
            const int wa = field ? 1 : 3, wb = 4 - wa;
            for (int x = 0; x < cw; ++x) {
                db[x] = static_cast<uint8_t>((wa * a[4 * x + 1] + wb * b[4 * x + 1] + 2) >> 2);
                dr[x] = static_cast<uint8_t>((wa * a[4 * x + 3] + wb * b[4 * x + 3] + 2) >> 2);
            }
        }
        std::memset(db + cw, db[cw - 1], out.cb.width - cw);
        std::memset(dr + cw, dr[cw - 1], out.cr.width - cw);
    }
}

} // namespace kmedia::mpeg2
