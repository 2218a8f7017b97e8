// Psychoacoustic model for the Layer II encoder, after model 1 of ISO/IEC
// 11172-3 Annex D in simplified form: a 1024-point spectrum per frame, masking
// spread over a Bark scale with a conservative (tonal) offset, and the threshold
// in quiet; the result is a signal-to-mask ratio per subband.
#pragma once

#include <array>
#include <complex>
#include <vector>

namespace kmedia::mpa {

class PsychoModel {
public:
    explicit PsychoModel(int sample_rate);

    // For one or two channels (second null for one): 1024 values each (full scale
    // +-1) centred on the frame's subband samples, and the largest subband sample
    // per subband. Gives the SMR in dB per subband of each channel.
    void smr(const float* first, const float* second, const std::array<float, 32> peak[2],
             std::array<float, 32> out[2]);

private:
    std::array<float, 32> smr_from_power(const float* power, const std::array<float, 32>& peak) const;

    static constexpr int kN = 1024;
    static constexpr int kPartitions = 64;  // 8 spectral lines each
    std::array<float, kN> hann_;
    std::array<std::complex<float>, kN / 2> twiddle_;
    std::array<int, kN> bitrev_;
    std::array<float, kPartitions> quiet_db_;  // threshold in quiet per partition
    std::array<float, kPartitions> offset_db_; // masking offset per partition
    std::vector<float> spread_;                // [masker][maskee], linear
};

} // namespace kmedia::mpa
