// A simple psychoacoustic model: attack detection in the time domain for window
// switching, and per-band masking thresholds from band energies spread along the
// Bark scale, floored by the threshold in quiet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kmedia::aac {

// True when the middle of a 2048-sample block (where its short windows lie) holds
// an attack: a 128-sample segment of high-passed signal far louder than before.
bool detect_attack(std::span<const float> block);

class PsyModel {
public:
    // bands: boundaries of one window of window_length (1024 or 128) lines.
    PsyModel(uint32_t sample_rate, std::span<const uint16_t> bands, int window_length);
    // Energies and allowed noise energies of the first `count` bands of coef.
    void analyse(const float* coef, int count, float* energy, float* threshold) const;

private:
    std::span<const uint16_t> bands_;
    std::vector<float> ath_;          // per band
    std::vector<float> spread_up_;    // factor from band b-1 to b
    std::vector<float> spread_down_;  // factor from band b+1 to b
    std::vector<float> smr_;          // masker-to-threshold ratio per band
};

} // namespace kmedia::aac
