#include "media/h264/picture.h"

#include <algorithm>
#include <cstring>

namespace kmedia::h264 {

void Plane::allocate(int w, int h, int border) {
    width = w;
    height = h;
    pad = border;
    stride = (w + 2 * border + 31) & ~31;
    buf.assign(static_cast<size_t>(stride) * (h + 2 * border), 0);
}

void Plane::extend_edges() {
    for (int y = 0; y < height; ++y) {
        uint8_t* r = row(y);
        std::memset(r - pad, r[0], static_cast<size_t>(pad));
        std::memset(r + width, r[width - 1], static_cast<size_t>(pad));
    }
    const size_t line = static_cast<size_t>(width + 2 * pad);
    for (int y = 1; y <= pad; ++y) {
        std::memcpy(row(-y) - pad, row(0) - pad, line);
        std::memcpy(row(height - 1 + y) - pad, row(height - 1) - pad, line);
    }
}

void Picture::allocate(int width, int height) {
    y.allocate(width, height, kLumaPad);
    u.allocate(width / 2, height / 2, kChromaPad);
    v.allocate(width / 2, height / 2, kChromaPad);
    has_subpel = false;
}

namespace {

inline uint8_t clip_pixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline int tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }

} // namespace

void Picture::finish_reference() {
    y.extend_edges();
    u.extend_edges();
    v.extend_edges();
    const int w = y.width, h = y.height, p = y.pad;
    if (half_h.width != w || half_h.height != h) {
        half_h.allocate(w, h, p);
        half_v.allocate(w, h, p);
        half_c.allocate(w, h, p);
    }
    // Every sample of the padded area is the picture's edge-clamped value, so
    // clamping tap coordinates into the padded area keeps each result exact.
    const int x0 = -p, x1 = w + p;  // columns computed: [x0, x1)
    const int y0 = -p, y1 = h + p;
    const int cols = x1 - x0;
    std::vector<int16_t> mid(static_cast<size_t>(cols) * (y1 - y0 + 5));  // b1 for rows y0-2 .. y1+2
    auto clamp_y = [&](int yy) { return std::clamp(yy, y0, y1 - 1); };
    std::vector<uint8_t> ext(static_cast<size_t>(cols + 5));
    for (int yy = y0 - 2; yy < y1 + 3; ++yy) {
        const uint8_t* src = y.row(clamp_y(yy));
        // row with 2 samples left and 3 right of the padded area
        ext[0] = ext[1] = src[x0];
        std::memcpy(&ext[2], src + x0, static_cast<size_t>(cols));
        ext[cols + 2] = ext[cols + 3] = ext[cols + 4] = src[x1 - 1];
        int16_t* m = &mid[static_cast<size_t>(yy - (y0 - 2)) * cols];
        for (int i = 0; i < cols; ++i) m[i] = static_cast<int16_t>(tap6(ext[i], ext[i + 1], ext[i + 2], ext[i + 3], ext[i + 4], ext[i + 5]));
        if (yy >= y0 && yy < y1) {
            uint8_t* out = half_h.row(yy) + x0;
            for (int i = 0; i < cols; ++i) out[i] = clip_pixel((m[i] + 16) >> 5);
        }
    }
    for (int yy = y0; yy < y1; ++yy) {
        const uint8_t* r[6];
        const int16_t* m[6];
        for (int k = 0; k < 6; ++k) {
            r[k] = y.row(clamp_y(yy - 2 + k)) + x0;
            m[k] = &mid[static_cast<size_t>(yy - 2 + k - (y0 - 2)) * cols];
        }
        uint8_t* ov = half_v.row(yy) + x0;
        uint8_t* oc = half_c.row(yy) + x0;
        for (int i = 0; i < cols; ++i) {
            ov[i] = clip_pixel((tap6(r[0][i], r[1][i], r[2][i], r[3][i], r[4][i], r[5][i]) + 16) >> 5);
            oc[i] = clip_pixel((tap6(m[0][i], m[1][i], m[2][i], m[3][i], m[4][i], m[5][i]) + 512) >> 10);
        }
    }
    has_subpel = true;
}

} // namespace kmedia::h264
