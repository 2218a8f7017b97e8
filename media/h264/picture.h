// Decoded picture storage: 4:2:0 planes with replicated borders so motion
// vectors may point outside the picture, and the half-sample luma planes that
// quarter-sample prediction averages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmedia::h264 {

inline constexpr int kLumaPad = 48;
inline constexpr int kChromaPad = 24;

struct Plane {
    std::vector<uint8_t> buf;
    int width = 0, height = 0, stride = 0, pad = 0;

    void allocate(int w, int h, int border);
    uint8_t* row(int y) { return buf.data() + static_cast<std::ptrdiff_t>(y + pad) * stride + pad; }
    const uint8_t* row(int y) const { return buf.data() + static_cast<std::ptrdiff_t>(y + pad) * stride + pad; }
    uint8_t* at(int x, int y) { return row(y) + x; }
    const uint8_t* at(int x, int y) const { return row(y) + x; }
    // Copies the outermost samples into the border.
    void extend_edges();
    // The same in two steps: the side borders of rows [row_begin, row_end), then (once every
    // row has its sides) the top and bottom borders.
    void extend_side_edges(int row_begin, int row_end);
    void extend_top_bottom();
};

struct Picture {
    Plane y, u, v;
    // Luma half-sample planes: between columns (b), rows (h) and both (j).
    Plane half_h, half_v, half_c;
    int frame_num = 0;
    int poc = 0;
    int id = 0;            // unique per decoded picture; compared by deblocking

    void allocate(int width, int height);
    int width() const { return y.width; }
    int height() const { return y.height; }
    // After the picture is complete and filtered: borders and half-sample planes.
    void finish_reference();
    // The same in two steps, so that bands of rows ([-pad, height + pad) in
    // total) can be built in parallel after the edges are extended.
    void extend_all_edges();
    // Or in pieces: the half-sample planes' storage, then side borders by rows, then the top
    // and bottom borders of all three planes.
    void prepare_half_planes();
    void extend_top_bottom();
    // `scratch` is reused between calls to avoid allocating per picture.
    void build_subpel_rows(int row_begin, int row_end, std::vector<int16_t>& scratch);
};

} // namespace kmedia::h264
