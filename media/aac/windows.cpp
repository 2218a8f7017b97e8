/*
 * Fills a static table with four rising window halves on the first rising_window() call, using
 * make(), and hands out views of its entries.
 */
#include "media/aac/windows.h"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace kmedia::aac {
namespace {

// Each term of the series is the previous one times (x / 2k)^2, so no factorial is formed.
double bessel_i0(double x) {
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

std::vector<float> make(int shape, int half) {
    std::vector<float> w(static_cast<size_t>(half));
    if (shape == 0) {
        for (int n = 0; n < half; ++n)
            w[static_cast<size_t>(n)] = static_cast<float>(std::sin(std::numbers::pi / (2 * half) * (n + 0.5)));
        return w;
    }
    const double alpha = half == 1024 ? 4.0 : 6.0;
    std::vector<double> kaiser(static_cast<size_t>(half) + 1);
    double total = 0;
    // The half + 1 points are symmetric, so the partial sums behind w[n] and w[half - 1 - n]
    // together cover each point once and the two squares add up to 1.
    for (int j = 0; j <= half; ++j) {
        double r = 2.0 * j / half - 1.0;
        kaiser[static_cast<size_t>(j)] = bessel_i0(std::numbers::pi * alpha * std::sqrt(std::max(0.0, 1 - r * r)));
        total += kaiser[static_cast<size_t>(j)];
    }
    double acc = 0;
    for (int n = 0; n < half; ++n) {
        acc += kaiser[static_cast<size_t>(n)];
        w[static_cast<size_t>(n)] = static_cast<float>(std::sqrt(acc / total));
    }
    return w;
}

} // namespace

std::span<const float> rising_window(int shape, bool is_short) {
    // Shape adds 1 and short adds 2, so a short window of shape 1 is entry 3.
    static const std::array<std::vector<float>, 4> windows = {make(0, 1024), make(1, 1024), make(0, 128), make(1, 128)};
    return windows[static_cast<size_t>((shape ? 1 : 0) + (is_short ? 2 : 0))];
}

} // namespace kmedia::aac
