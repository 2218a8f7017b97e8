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
    extend_side_edges(0, height);
    extend_top_bottom();
}

void Plane::extend_side_edges(int row_begin, int row_end) {
    for (int y = std::max(row_begin, 0); y < std::min(row_end, height); ++y) {
        uint8_t* r = row(y);
        std::memset(r - pad, r[0], static_cast<size_t>(pad));
        std::memset(r + width, r[width - 1], static_cast<size_t>(pad));
    }
}

void Plane::extend_top_bottom() {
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
}

namespace {

inline uint8_t clip_pixel(int v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); }

// Horizontal six-tap filter of one row: intermediate values and the rounded half samples.
void filter_row(const uint8_t* __restrict e, int16_t* __restrict m, uint8_t* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        const int v = e[i] + e[i + 5] - 5 * (e[i + 1] + e[i + 4]) + 20 * (e[i + 2] + e[i + 3]);
        m[i] = static_cast<int16_t>(v);
        out[i] = clip_pixel((v + 16) >> 5);
    }
}

void filter_column_full(const uint8_t* const* r, uint8_t* __restrict out, int n) {
    const uint8_t* __restrict a = r[0];
    const uint8_t* __restrict b = r[1];
    const uint8_t* __restrict c = r[2];
    const uint8_t* __restrict d = r[3];
    const uint8_t* __restrict e = r[4];
    const uint8_t* __restrict f = r[5];
    for (int i = 0; i < n; ++i) {
        const int v = a[i] + f[i] - 5 * (b[i] + e[i]) + 20 * (c[i] + d[i]);
        out[i] = clip_pixel((v + 16) >> 5);
    }
}

void filter_column_mid(const int16_t* const* r, uint8_t* __restrict out, int n) {
    const int16_t* __restrict a = r[0];
    const int16_t* __restrict b = r[1];
    const int16_t* __restrict c = r[2];
    const int16_t* __restrict d = r[3];
    const int16_t* __restrict e = r[4];
    const int16_t* __restrict f = r[5];
    for (int i = 0; i < n; ++i) {
        const int v = a[i] + f[i] - 5 * (b[i] + e[i]) + 20 * (c[i] + d[i]);
        out[i] = clip_pixel((v + 512) >> 10);
    }
}

} // namespace

void Picture::finish_reference() {
    extend_all_edges();
    std::vector<int16_t> scratch;
    build_subpel_rows(-y.pad, y.height + y.pad, scratch);
}

void Picture::extend_all_edges() {
    y.extend_edges();
    u.extend_edges();
    v.extend_edges();
    prepare_half_planes();
}

void Picture::extend_top_bottom() {
    y.extend_top_bottom();
    u.extend_top_bottom();
    v.extend_top_bottom();
}

void Picture::prepare_half_planes() {
    if (half_h.width != y.width || half_h.height != y.height) {
        half_h.allocate(y.width, y.height, y.pad);
        half_v.allocate(y.width, y.height, y.pad);
        half_c.allocate(y.width, y.height, y.pad);
    }
}

void Picture::build_subpel_rows(int row_begin, int row_end, std::vector<int16_t>& scratch) {
    const int w = y.width, h = y.height, p = y.pad;
    // Every sample of the padded area is the picture's edge-clamped value, so
    // clamping tap coordinates into the padded area keeps each result exact.
    const int x0 = -p, x1 = w + p;
    const int y0 = -p, y1 = h + p;
    const int cols = x1 - x0;
    auto clamp_y = [&](int yy) { return std::clamp(yy, y0, y1 - 1); };
    const int first = row_begin - 2, last = row_end + 3;  // intermediate rows needed
    const size_t mid_size = static_cast<size_t>(cols) * (last - first);
    if (scratch.size() < mid_size + 2 * static_cast<size_t>(cols + 5)) scratch.resize(mid_size + 2 * static_cast<size_t>(cols + 5));
    int16_t* mid = scratch.data();
    // byte rows live in the tail of the scratch buffer
    uint8_t* ext = reinterpret_cast<uint8_t*>(scratch.data() + mid_size);
    uint8_t* unused_out = ext + cols + 5;
    for (int yy = first; yy < last; ++yy) {
        const uint8_t* src = y.row(clamp_y(yy));
        ext[0] = ext[1] = src[x0];
        std::memcpy(ext + 2, src + x0, static_cast<size_t>(cols));
        ext[cols + 2] = ext[cols + 3] = ext[cols + 4] = src[x1 - 1];
        int16_t* m = &mid[static_cast<size_t>(yy - first) * cols];
        const bool inside = yy >= row_begin && yy < row_end;
        filter_row(ext, m, inside ? half_h.row(yy) + x0 : unused_out, cols);
    }
    for (int yy = row_begin; yy < row_end; ++yy) {
        const uint8_t* r[6];
        const int16_t* m[6];
        for (int k = 0; k < 6; ++k) {
            r[k] = y.row(clamp_y(yy - 2 + k)) + x0;
            m[k] = &mid[static_cast<size_t>(yy - 2 + k - first) * cols];
        }
        filter_column_full(r, half_v.row(yy) + x0, cols);
        filter_column_mid(m, half_c.row(yy) + x0, cols);
    }
}

} // namespace kmedia::h264
