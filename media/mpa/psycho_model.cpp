/*
 * Turns 1024 samples per channel into a signal-to-mask ratio for each of 32 subbands. The
 * constructor precomputes the window, FFT tables, threshold in quiet and spreading matrix for one
 * sampling rate, and smr only reads them. smr runs one FFT, separates the channels and hands each
 * power spectrum to smr_from_power. There 512 lines fold into 64 partitions for the masking sums,
 * and two partitions or 16 lines make up one subband.
 */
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
        // Ten bits are reversed because kN is 2^10, so index 1 maps to 512. The loop count has to
        // change together with kN.
        for (int b = 0; b < 10; ++b) r |= ((i >> b) & 1) << (9 - b);
        bitrev_[i] = r;
    }
    std::array<double, kPartitions> z{};
    for (int p = 0; p < kPartitions; ++p) {
        const double lo = p * 8.0 * sample_rate / kN, hi = (p * 8 + 8) * double(sample_rate) / kN;
        z[p] = bark((lo + hi) / 2);
        double q = 1e9;
        // The partition takes the lowest threshold among its eight lines, so the most audible line
        // decides.
        for (int k = 0; k < 8; ++k) q = std::min(q, quiet_threshold_db((p * 8 + k) * double(sample_rate) / kN));
        quiet_db_[p] = static_cast<float>(q);
        // Tonal maskers mask least: 14.5 + z dB below the masker (Annex D).
        offset_db_[p] = static_cast<float>(14.5 + z[p]);
    }
    spread_.resize(kPartitions * kPartitions);
    for (int m = 0; m < kPartitions; ++m)
        for (int e = 0; e < kPartitions; ++e) {
            // The 0.474 shift puts the curve's peak, about 0 dB, at zero distance. From there it
            // falls by nearly 10 dB per Bark towards higher maskees and 25 dB per Bark towards
            // lower ones.
            const double dz = z[e] - z[m] + 0.474;
            const double sf = 15.81 + 7.5 * dz - 17.5 * std::sqrt(1 + dz * dz);  // Schroeder, dB
            spread_[m * kPartitions + e] = static_cast<float>(std::pow(10.0, (sf - offset_db_[m]) / 10));
        }
}

void PsychoModel::smr(const float* first, const float* second, const std::array<float, 32> peak[2],
                      std::array<float, 32> out[2]) {
    // One complex FFT carries two real channels: the first as the real part,
    // the second as the imaginary part. Split arrays, as std::complex products
    // carry NaN handling the compiler cannot drop.
    float re[kN], im[kN];
    for (int i = 0; i < kN; ++i) {
        // Writing in bit-reversed order lets the butterflies below run in place and leave the
        // spectrum in natural order.
        re[bitrev_[i]] = first[i] * hann_[i];
        im[bitrev_[i]] = second ? second[i] * hann_[i] : 0.0f;
    }
    for (int len = 2; len <= kN; len <<= 1) {
        const int half = len / 2, step = kN / len;
        for (int i = 0; i < kN; i += len)
            for (int j = 0; j < half; ++j) {
                const float wr = twiddle_[j * step].real(), wi = twiddle_[j * step].imag();
                const int a = i + j, b = i + j + half;
                const float tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
    // Power normalised so that a full-scale sine peaks near 96 dB (Hann gain 0.5).
    const float norm = 4.0f / (kN * 0.5f) / (kN * 0.5f) * 3.981e9f;
    // A sine of amplitude 1 peaks at 1024/2 * 0.5 = 256, so its power 65536 times 4/512^2 is 1,
    // and 3.981e9 is 96 dB.
    float power[2][kN / 2];
    for (int k = 0; k < kN / 2; ++k) {
        if (!second) {
            power[0][k] = (re[k] * re[k] + im[k] * im[k]) * norm;
            continue;
        }
        // X1 = (Z[k] + conj Z[N-k]) / 2, X2 = (Z[k] - conj Z[N-k]) / 2i
        const int m = (kN - k) & (kN - 1);
        // For k = 0 the mask makes m = 0, so both formulas reduce to the real DC values re[0] and
        // im[0].
        const float r1 = 0.5f * (re[k] + re[m]), i1 = 0.5f * (im[k] - im[m]);
        const float r2 = 0.5f * (im[k] + im[m]), i2 = 0.5f * (re[m] - re[k]);
        power[0][k] = (r1 * r1 + i1 * i1) * norm;
        power[1][k] = (r2 * r2 + i2 * i2) * norm;
    }
    out[0] = smr_from_power(power[0], peak[0]);
    if (second) out[1] = smr_from_power(power[1], peak[1]);
}

std::array<float, 32> PsychoModel::smr_from_power(const float* power, const std::array<float, 32>& scf_max) const {
    std::array<float, kPartitions> energy{};
    for (int k = 0; k < kN / 2; ++k) energy[k / 8] += power[k];
    std::array<float, kPartitions> spread{};
    for (int m = 0; m < kPartitions; ++m) {
        if (energy[m] < 1e-6f) continue;  // below any threshold in quiet
        const float* row = &spread_[m * kPartitions];
        for (int e = 0; e < kPartitions; ++e) spread[e] += energy[m] * row[e];
    }
    std::array<float, kPartitions> threshold{};
    for (int e = 0; e < kPartitions; ++e)
        threshold[e] = std::max(10.0f * std::log10(spread[e] + 1e-12f), quiet_db_[e]);
    std::array<float, 32> out{};
    for (int sb = 0; sb < 32; ++sb) {
        float peak = 1e-12f;
        for (int k = sb * 16; k < sb * 16 + 16; ++k) peak = std::max(peak, power[k]);
        // An scf_max of 1.0 gives 90.3 - 10 = 80.3 dB. The 1e-9 keeps the logarithm finite for a
        // silent subband.
        const float scf_db = 20.0f * std::log10(scf_max[sb] * 32768.0f + 1e-9f) - 10.0f;
        const float level = std::max(10.0f * std::log10(peak), scf_db);
        // The lower of the two partition thresholds counts, which gives the larger, more cautious
        // ratio.
        const float mask = std::min(threshold[sb * 2], threshold[sb * 2 + 1]);
        out[sb] = level - mask;
    }
    return out;
}

} // namespace kmedia::mpa
