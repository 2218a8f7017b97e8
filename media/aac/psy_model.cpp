#include "media/aac/psy_model.h"

#include <algorithm>
#include <cmath>

namespace kmedia::aac {
namespace {

double bark(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

// Threshold in quiet, dB SPL (Terhardt).
double ath_db(double hz) {
    double f = std::max(hz, 20.0) / 1000.0;
    double db = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) + 1e-3 * f * f * f * f;
    return std::min(db, 96.0);
}

} // namespace

bool detect_attack(std::span<const float> block) {
    constexpr int kSegments = 16, kLen = 128;
    float e[kSegments];
    float prev = block[0];
    for (int s = 0; s < kSegments; ++s) {
        float sum = 0;
        for (int i = 0; i < kLen; ++i) {
            float x = block[static_cast<size_t>(s * kLen + i)];
            float d = x - prev;  // first difference: attacks are wide-band, tones mostly not
            prev = x;
            sum += d * d;
        }
        e[s] = sum;
    }
    constexpr float kFloor = 128.0f * 40.0f * 40.0f;  // ignore attacks in near silence
    for (int s = 4; s < 12; ++s) {
        float before = (e[s - 1] + e[s - 2] + e[s - 3] + e[s - 4]) * 0.25f;
        if (e[s] > kFloor && e[s] > 10.0f * std::max(before, kFloor * 0.1f)) return true;
    }
    return false;
}

PsyModel::PsyModel(uint32_t sample_rate, std::span<const uint16_t> bands, int window_length) : bands_(bands) {
    const size_t n = bands.size() - 1;
    const double line_hz = sample_rate / 2.0 / window_length;
    // A full-scale sine peaks near 32768 * window_length / 2 * 2 after the transform;
    // that level is taken as 96 dB SPL.
    const double full_scale = 32768.0 * window_length;
    const double full_energy = full_scale * full_scale;
    std::vector<double> z(n);
    ath_.resize(n);
    smr_.resize(n);
    for (size_t b = 0; b < n; ++b) {
        double lo = bands[b] * line_hz, hi = bands[b + 1] * line_hz;
        double width = bands[b + 1] - bands[b];
        double worst = 1e9;
        for (double f = lo; f <= hi; f += std::max(1.0, (hi - lo) / 8)) worst = std::min(worst, ath_db(f));
        ath_[b] = static_cast<float>(full_energy * std::pow(10.0, (worst - 96.0 - 10.0) / 10.0) * width);
        z[b] = bark((lo + hi) / 2);
        // Noise must stay further below the masker at low frequencies, where tones dominate.
        double smr_db = (lo + hi) / 2 < 2000 ? 22.0 : (lo + hi) / 2 < 8000 ? 18.0 : 14.0;
        smr_[b] = static_cast<float>(std::pow(10.0, -smr_db / 10.0));
    }
    spread_up_.assign(n, 0.0f);
    spread_down_.assign(n, 0.0f);
    for (size_t b = 1; b < n; ++b) {
        double dz = z[b] - z[b - 1];
        spread_up_[b] = static_cast<float>(std::pow(10.0, -2.5 * dz));    // -25 dB/Bark upwards
        spread_down_[b - 1] = static_cast<float>(std::pow(10.0, -4.0 * dz));  // -40 dB/Bark downwards
    }
}

void PsyModel::analyse(const float* coef, int count, float* energy, float* threshold) const {
    for (int b = 0; b < count; ++b) {
        float e = 0;
        for (int k = bands_[static_cast<size_t>(b)]; k < bands_[static_cast<size_t>(b) + 1]; ++k) e += coef[k] * coef[k];
        energy[b] = e;
        threshold[b] = e;
    }
    for (int b = 1; b < count; ++b) threshold[b] = std::max(threshold[b], threshold[b - 1] * spread_up_[static_cast<size_t>(b)]);
    for (int b = count - 2; b >= 0; --b)
        threshold[b] = std::max(threshold[b], threshold[b + 1] * spread_down_[static_cast<size_t>(b)]);
    for (int b = 0; b < count; ++b) {
        // Spread energy over a band's width counts per line: wide bands carry more noise.
        threshold[b] = std::max(threshold[b] * smr_[static_cast<size_t>(b)], ath_[static_cast<size_t>(b)]);
    }
}

} // namespace kmedia::aac
