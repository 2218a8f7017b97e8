// 4:2:0 planar picture buffers shared by the encoder's stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmedia::mpeg2 {

struct Plane {
    std::vector<uint8_t> data;
    int width = 0;   // coded width (multiple of 16 for luma, 8 for chroma)
    int height = 0;
    int stride = 0;
    void allocate(int w, int h) {
        width = w;
        height = h;
        stride = w;
        data.assign(static_cast<size_t>(w) * h, 0);
    }
    uint8_t* row(int y) { return data.data() + static_cast<size_t>(y) * stride; }
    const uint8_t* row(int y) const { return data.data() + static_cast<size_t>(y) * stride; }
};

struct Picture420 {
    Plane y, cb, cr;
    void allocate(int coded_width, int coded_height) {
        y.allocate(coded_width, coded_height);
        cb.allocate(coded_width / 2, coded_height / 2);
        cr.allocate(coded_width / 2, coded_height / 2);
    }
};

// YUY2 to 4:2:0 into a picture of coded size, repeating the last column/row
// into the padding. Interlaced input is filtered within each field so the two
// fields' chroma never mix.
void convert_yuy2_to_420(const uint8_t* yuy2, size_t stride, int width, int height,
                         bool interlaced, Picture420& out);

} // namespace kmedia::mpeg2
