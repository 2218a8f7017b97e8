// Shared pieces of the JPEG suites: planes of a YUY2 frame and plane comparison.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace jpegtest {

struct Planes422 {
    std::vector<uint8_t> y, u, v;
};

// Four bytes Y U Y V hold two pixels: a 4x2 frame has 4 groups and yields 8 luma, 4 U and 4 V
// samples. The frame must hold at least w * h * 2 bytes.
inline Planes422 split_yuy2(const std::vector<uint8_t>& f, int w, int h) {
    Planes422 p;
    for (int i = 0; i < w * h / 2; ++i) {
        p.y.push_back(f[i * 4]);
        p.u.push_back(f[i * 4 + 1]);
        p.y.push_back(f[i * 4 + 2]);
        p.v.push_back(f[i * 4 + 3]);
    }
    return p;
}

struct Diff {
    int peak = 0;
    double mean_abs = 0;
};

// Both buffers must hold n samples. An empty range gives zeros instead of a division by zero.
inline Diff compare(const uint8_t* a, const uint8_t* b, size_t n) {
    Diff d;
    long sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.peak = std::max(d.peak, e);
        sum += e;
    }
    d.mean_abs = n ? double(sum) / n : 0;
    return d;
}

} // namespace jpegtest
