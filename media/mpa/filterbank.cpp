#include "media/mpa/filterbank.h"

#include "media/mpa/layer2_tables.h"

#include <cmath>

namespace kmedia::mpa {

constexpr double kPi = 3.14159265358979323846;
namespace {

struct Tables {
    std::array<float, 512> window;    // D[i]
    std::array<float, 512> analysis;  // C[i] = D[i] / 32
    float fold[32][32];               // [t][k] = cos((2k + 1) t pi / 64)
    float synth[32][33];              // [k][u] = cos(u (2k + 1) pi / 64)
    Tables() {
        for (int i = 0; i <= 256; ++i) window[i] = kSynthesisWindowHalf[i] / 65536.0f;
        for (int i = 257; i < 512; ++i) {
            const float mirror = window[512 - i];
            window[i] = i % 64 == 0 ? mirror : -mirror;
        }
        for (int i = 0; i < 512; ++i) analysis[i] = window[i] / 32.0f;
        for (int t = 0; t < 32; ++t)
            for (int k = 0; k < 32; ++k)
                fold[t][k] = static_cast<float>(std::cos((2 * k + 1) * t * kPi / 64));
        for (int u = 0; u <= 32; ++u)
            for (int k = 0; k < 32; ++k)
                synth[k][u] = static_cast<float>(std::cos(u * (2 * k + 1) * kPi / 64));
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

} // namespace

const std::array<float, 512>& synthesis_window() { return tables().window; }

void AnalysisFilter::process(const float in[32], float out[32]) {
    const Tables& t = tables();
    // X[0] is the newest sample; X[i] for i < 512 lives at x_[pos_ + i].
    pos_ = (pos_ - 32) & 511;
    for (int i = 0; i < 32; ++i) {
        x_[pos_ + 31 - i] = in[i];
        x_[pos_ + 31 - i + 512] = in[i];
    }
    const float* x = &x_[pos_];
    float y[64] = {};
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 64; ++i) y[i] += t.analysis[i + 64 * j] * x[i + 64 * j];
    // S[k] = sum_i Y[i] cos((2k+1)(i-16) pi/64), folded onto t = i - 16 in 0..31.
    float f[32];
    f[0] = y[16];
    for (int n = 1; n <= 16; ++n) f[n] = y[16 + n] + y[16 - n];
    for (int n = 17; n < 32; ++n) f[n] = y[16 + n] - y[80 - n];
    for (int k = 0; k < 32; ++k) out[k] = 0;
    for (int n = 0; n < 32; ++n)
        for (int k = 0; k < 32; ++k) out[k] += f[n] * t.fold[n][k];
}

void SynthesisFilter::process(const float in[32], float out[32]) {
    const Tables& t = tables();
    // a[u] = sum_k S[k] cos(u (2k+1) pi/64); V[i] uses u = 16 + i folded into 0..32.
    float a[33] = {};
    for (int k = 0; k < 32; ++k)
        for (int u = 0; u <= 32; ++u) a[u] += in[k] * t.synth[k][u];
    pos_ = (pos_ - 64) & 1023;
    float* v = &v_[pos_];
    for (int i = 0; i < 64; ++i) {
        const int u = 16 + i;
        const float val = u <= 32 ? a[u] : u < 64 ? -a[64 - u] : -a[u - 64];
        v[i] = val;
        v[i + 1024] = val;
    }
    // U from V in blocks of 32, windowed by D and summed over 16 taps.
    for (int j = 0; j < 32; ++j) out[j] = 0;
    for (int i = 0; i < 8; ++i) {
        const float* w0 = &t.window[i * 64];
        const float* v0 = &v[i * 128];
        const float* v1 = &v[i * 128 + 96];
        for (int j = 0; j < 32; ++j) out[j] += v0[j] * w0[j] + v1[j] * w0[32 + j];
    }
}

} // namespace kmedia::mpa
