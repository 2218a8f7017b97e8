// Forward and inverse MDCT of AAC's long (2048-sample) and short (256-sample)
// blocks, computed through a quarter-length complex FFT.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace kmedia::aac {

class Mdct {
public:
    explicit Mdct(int window_length);  // 2048 or 256 (any multiple of 16)
    int length() const { return n_; }
    // in: n windowed samples; out: n/2 coefficients.
    void forward(std::span<const float> in, std::span<float> out) const;
    // in: n/2 coefficients; out: n samples, scaled so that windowed overlap-add of
    // forward() output restores the input (with the AAC windows).
    void inverse(std::span<const float> in, std::span<float> out) const;

private:
    void dct4(std::span<float> u) const;  // in place, length n/2, unscaled
    int n_;
    std::vector<std::complex<float>> pre_, post_, fft_twiddle_;
    std::vector<int> bitrev_;
    mutable std::vector<float> u_;
    mutable std::vector<std::complex<float>> z_;
};

// Reference transform by the definition, O(n^2), for tests.
void mdct_reference(std::span<const float> in, std::span<float> out);

} // namespace kmedia::aac
