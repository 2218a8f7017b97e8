// Test signals and measures for the Layer II suites.
#pragma once

#include "media/mpa/layer2_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace mpatest {

// Interleaved stereo int16: a sine on the left, a different one on the right.
inline std::vector<int16_t> stereo_tone(int rate, double seconds, double hz, double amplitude) {
    const int n = static_cast<int>(rate * seconds);
    std::vector<int16_t> pcm(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        pcm[2 * i] = static_cast<int16_t>(std::lrint(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lrint(amplitude * 0.5 * 32767 * std::sin(2 * M_PI * hz * 1.5 * i / rate)));
    }
    return pcm;
}

// Speech-like: a gliding 120..220 Hz pulse train through three formant
// resonators, syllables of 200 ms with pauses, plus a little breath noise.
inline std::vector<int16_t> speech_like(int rate, double seconds) {
    const int n = static_cast<int>(rate * seconds);
    std::vector<int16_t> pcm(size_t(n) * 2);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 1);
    const double formants[3] = {700, 1220, 2600}, widths[3] = {130, 70, 160};
    double y1[3] = {}, y2[3] = {};
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double syl = std::fmod(t, 0.3);
        const double env = syl < 0.2 ? std::sin(M_PI * syl / 0.2) : 0.0;
        const double f0 = 120 + 100 * std::fmod(t * 1.7, 1.0);
        phase += f0 / rate;
        double x = 0;
        if (phase >= 1) {
            phase -= 1;
            x = 1;
        }
        x += 0.02 * noise(rng);
        double out = 0;
        for (int k = 0; k < 3; ++k) {
            const double r = std::exp(-M_PI * widths[k] / rate);
            const double c = 2 * r * std::cos(2 * M_PI * formants[k] / rate);
            const double y = x + c * y1[k] - r * r * y2[k];
            y2[k] = y1[k];
            y1[k] = y;
            out += y * (1 - r) * (k == 0 ? 1.0 : 0.6);
        }
        const int16_t v = static_cast<int16_t>(std::clamp(std::lrint(out * env * 9000), -32768L, 32767L));
        pcm[2 * i] = v;
        pcm[2 * i + 1] = static_cast<int16_t>(v / 2);
    }
    return pcm;
}

struct CollectingSink : kmedia::mpa::PacketSink {
    std::vector<uint8_t> bytes;
    int frames = 0;
    bool on_packet(std::span<const uint8_t> f, int64_t) override {
        bytes.insert(bytes.end(), f.begin(), f.end());
        ++frames;
        return true;
    }
};

// SNR in dB of `decoded` against `ref` (both interleaved), searching the delay
// in samples per channel that fits best; the first and last 2048 samples are left out.
inline double snr_aligned(const std::vector<int16_t>& ref, const std::vector<int16_t>& decoded, int channels,
                          int* delay_out = nullptr, int max_delay = 1600) {
    const long frames = static_cast<long>(ref.size()) / channels;
    double best = -1e9;
    int best_d = 0;
    for (int d = 0; d <= max_delay; ++d) {
        double sig = 0, err = 0;
        for (long i = 2048; i < frames - 2048; i += 7) {
            const long j = i + d;
            if (j * channels + channels > static_cast<long>(decoded.size())) break;
            for (int c = 0; c < channels; ++c) {
                const double a = ref[i * channels + c], b = decoded[j * channels + c];
                sig += a * a;
                err += (a - b) * (a - b);
            }
        }
        const double snr = 10 * std::log10(sig / std::max(err, 1e-9));
        if (snr > best) best = snr, best_d = d;
    }
    if (delay_out) *delay_out = best_d;
    // Full measurement at the best delay.
    double sig = 0, err = 0;
    for (long i = 2048; i < frames - 2048; ++i) {
        const long j = i + best_d;
        if (j * channels + channels > static_cast<long>(decoded.size())) break;
        for (int c = 0; c < channels; ++c) {
            const double a = ref[i * channels + c], b = decoded[j * channels + c];
            sig += a * a;
            err += (a - b) * (a - b);
        }
    }
    return 10 * std::log10(sig / std::max(err, 1e-9));
}

} // namespace mpatest
