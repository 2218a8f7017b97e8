/*
 * Computes the MDCT by folding n windowed samples into n/2 values and running a DCT-IV on them
 * through an n/4-point complex FFT. The inverse runs the same DCT-IV and then unfolds. The
 * constructor prepares the twiddles and the bit-reversal order both directions read. Both also
 * work in the member buffers u_ and z_, so one object can serve only one call at a time although
 * the methods are const.
 */
#include "media/aac/mdct.h"

#include <cmath>
#include <numbers>

namespace kmedia::aac {

Mdct::Mdct(int window_length) : n_(window_length) {
    const int m = n_ / 2, h = n_ / 4;
    const double pi = std::numbers::pi;
    pre_.resize(h);
    post_.resize(h);
    for (int k = 0; k < h; ++k) {
        pre_[k] = std::polar(1.0f, static_cast<float>(-pi * (k + 0.25) / m));
        post_[k] = std::polar(1.0f, static_cast<float>(-pi * k / m));
    }
    fft_twiddle_.resize(h / 2);
    for (int k = 0; k < h / 2; ++k) fft_twiddle_[k] = std::polar(1.0f, static_cast<float>(-2 * pi * k / h));
    // Each index with its bits mirrored: a window of 2048 gives h = 512 and 9 bits, so entry 1 is
    // 256. Loading z_ in this order lets the in-place butterflies leave their results in natural
    // order.
    bitrev_.resize(h);
    int bits = 0;
    while ((1 << bits) < h) ++bits;
    for (int k = 0; k < h; ++k) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (k & (1 << b)) r |= 1 << (bits - 1 - b);
        bitrev_[k] = r;
    }
    u_.resize(m);
    z_.resize(h);
}

// DCT-IV of length m through an m/2-point FFT: pre-twiddle, FFT, post-twiddle.
void Mdct::dct4(std::span<float> u) const {
    const int m = n_ / 2, h = n_ / 4;
    for (int k = 0; k < h; ++k) z_[bitrev_[k]] = std::complex<float>(u[2 * k], u[m - 1 - 2 * k]) * pre_[k];
    for (int len = 2; len <= h; len <<= 1) {
        // The table holds the roots for size h, so a shorter stage reads every step-th one.
        const int step = h / len;
        for (int s = 0; s < h; s += len) {
            for (int j = 0; j < len / 2; ++j) {
                std::complex<float> t = z_[s + j + len / 2] * fft_twiddle_[j * step];
                z_[s + j + len / 2] = z_[s + j] - t;
                z_[s + j] += t;
            }
        }
    }
    for (int k = 0; k < h; ++k) {
        std::complex<float> y = z_[k] * post_[k];
        u[2 * k] = y.real();
        u[m - 1 - 2 * k] = -y.imag();
    }
}

void Mdct::forward(std::span<const float> x, std::span<float> out) const {
    const int m = n_ / 2, h = n_ / 4;
    // Fold quarters a b c d into (-c_r - d, a - b_r).
    for (int i = 0; i < h; ++i) {
        // With n = 2048 and i = 0 this takes samples 1535 and 1536, and the next line samples 0
        // and 1023.
        u_[i] = -x[m + h - 1 - i] - x[m + h + i];
        u_[h + i] = x[i] - x[m - 1 - i];
    }
    dct4(u_);
    for (int k = 0; k < m; ++k) out[k] = u_[k];
}

void Mdct::inverse(std::span<const float> in, std::span<float> out) const {
    const int m = n_ / 2, h = n_ / 4;
    for (int k = 0; k < m; ++k) u_[k] = in[k];
    dct4(u_);
    // Applying the unscaled DCT-IV twice multiplies by m/2, which this factor cancels.
    const float scale = 2.0f / static_cast<float>(m);
    // Unfold: the transpose of the folding above.
    for (int i = 0; i < h; ++i) {
        const float lo = u_[i] * scale, hi = u_[h + i] * scale;
        out[m + h - 1 - i] = -lo;
        out[m + h + i] = -lo;
        out[i] = hi;
        out[m - 1 - i] = -hi;
    }
}

void mdct_reference(std::span<const float> in, std::span<float> out) {
    const size_t n = in.size();
    const double pi = std::numbers::pi;
    for (size_t k = 0; k < n / 2; ++k) {
        double s = 0;
        for (size_t i = 0; i < n; ++i) s += in[i] * std::cos(2 * pi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
        out[k] = static_cast<float>(s);
    }
}

} // namespace kmedia::aac
