#include "media/mpa/psycho_model.h"

#include <algorithm>
#include <cmath>

namespace kmedia::mpa {

constexpr double kPi = 3.14159265358979323846;
namespace {

double bark(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan(std::pow(hz / 7500.0, 2)); }

// Threshold in quiet (Terhardt), dB SPL, with a full-scale sine read as 96 dB.
double quiet_threshold_db(double hz) {
    const double f = std::max(hz, 20.0) / 1000.0;
    return 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 1e-3 * std::pow(f, 4);
}

} // namespace

PsychoModel::PsychoModel(int sample_rate) {
    for (int i = 0; i < kN; ++i) hann_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * (i + 0.5) / kN));
    for (int i = 0; i < kN / 2; ++i)
        twiddle_[i] = std::polar(1.0f, static_cast<float>(-2 * kPi * i / kN));
    for (int i = 0; i < kN; ++i) {
        int r = 0;
        for (int b = 0; b < 10; ++b) r |= ((i >> b) & 1) << (9 - b);
        bitrev_[i] = r;
    }
    std::array<double, kPartitions> z{};
    for (int p = 0; p < kPartitions; ++p) {
        const double lo = p * 8.0 * sample_rate / kN, hi = (p * 8 + 8) * double(sample_rate) / kN;
        z[p] = bark((lo + hi) / 2);
        double q = 1e9;
        for (int k = 0; k < 8; ++k) q = std::min(q, quiet_threshold_db((p * 8 + k) * double(sample_rate) / kN));
        quiet_db_[p] = static_cast<float>(q);
        // Tonal maskers mask least: 14.5 + z dB below the masker (Annex D).
        offset_db_[p] = static_cast<float>(14.5 + z[p]);
    }
    spread_.resize(kPartitions * kPartitions);
    for (int m = 0; m < kPartitions; ++m)
        for (int e = 0; e < kPartitions; ++e) {
            const double dz = z[e] - z[m] + 0.474;
            const double sf = 15.81 + 7.5 * dz - 17.5 * std::sqrt(1 + dz * dz);  // Schroeder, dB
            spread_[m * kPartitions + e] = static_cast<float>(std::pow(10.0, (sf - offset_db_[m]) / 10));
        }
}

std::array<float, 32> PsychoModel::smr(const float* samples, const std::array<float, 32>& scf_max) {
    std::array<std::complex<float>, kN> x;
    for (int i = 0; i < kN; ++i) x[bitrev_[i]] = {samples[i] * hann_[i], 0.0f};
    for (int len = 2; len <= kN; len <<= 1) {
        const int half = len / 2, step = kN / len;
        for (int i = 0; i < kN; i += len)
            for (int j = 0; j < half; ++j) {
                const std::complex<float> t = x[i + j + half] * twiddle_[j * step];
                x[i + j + half] = x[i + j] - t;
                x[i + j] += t;
            }
    }
    // Power in dB, normalised so that a full-scale sine peaks near 96 dB.
    std::array<float, kN / 2> power{};
    std::array<float, kPartitions> energy{};
    const float norm = 4.0f / (kN * 0.5f) / (kN * 0.5f);  // Hann gain 0.5, two-sided spectrum
    for (int k = 0; k < kN / 2; ++k) {
        power[k] = std::norm(x[k]) * norm * 3.981e9f;  // 10^9.6: 96 dB at full scale
        energy[k / 8] += power[k];
    }
    std::array<float, kPartitions> threshold{};
    for (int e = 0; e < kPartitions; ++e) {
        float t = 0;
        for (int m = 0; m < kPartitions; ++m) t += energy[m] * spread_[m * kPartitions + e];
        threshold[e] = std::max(10.0f * std::log10(t + 1e-12f), quiet_db_[e]);
    }
    std::array<float, 32> out{};
    for (int sb = 0; sb < 32; ++sb) {
        float peak = 1e-12f;
        for (int k = sb * 16; k < sb * 16 + 16; ++k) peak = std::max(peak, power[k]);
        const float scf_db = 20.0f * std::log10(scf_max[sb] * 32768.0f + 1e-9f) - 10.0f;
        const float level = std::max(10.0f * std::log10(peak), scf_db);
        const float mask = std::min(threshold[sb * 2], threshold[sb * 2 + 1]);
        out[sb] = level - mask;
    }
    return out;
}

} // namespace kmedia::mpa
