/*
 * Synthesises interleaved stereo test PCM, packs it into bytes, and scores a decode against its
 * source. The generators use no clock, and the random one has a fixed seed, so a given rate and
 * length give the same samples on every run of one build. Both error measures take a delay in
 * stereo frames, pair input frame n with decoded frame n + delay, and count decoded samples past
 * the end as zero. Their logarithms work on floored values so that a perfect match stays finite.
 */
#include "tests/media/aac/signals.h"

#include "media/aac/band_tables.h"
#include "media/aac/mdct.h"
#include "media/aac/psy_model.h"
#include "tests/media/support/oracle.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace aactest {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
// Rounding comes before clamping, so a peak saturates at the 16-bit limits instead of wrapping in
// the narrowing cast. The bounds are long because std::lround returns long and std::clamp needs a
// single type.
int16_t clip(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }
} // namespace

std::vector<int16_t> make_tones(uint32_t rate, double seconds) {
    size_t n = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> out(2 * n);
    // The amplitude is about 8231, so two tones peak at no more than 16462 and clip() never
    // distorts this signal.
    const double a = 32767 * std::pow(10.0, -12 / 20.0);
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        out[2 * i] = clip(a * std::sin(kTwoPi * 440 * t) + a * std::sin(kTwoPi * 3150 * t));
        out[2 * i + 1] = clip(a * std::sin(kTwoPi * 660 * t + 1) + a * std::sin(kTwoPi * 5200 * t));
    }
    return out;
}

std::vector<int16_t> make_speech_like(uint32_t rate, double seconds) {
    size_t n = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> out(2 * n);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    static constexpr double kFormants[3] = {700, 1200, 2600};
    double phase = 0;
    // Fricatives: noise through a resonator near 5 kHz; plosives: low-passed noise.
    const double fr = 5000.0 / rate, r = 0.9;
    // Coefficients of a two-pole resonator with its poles at radius r and the angle of 5 kHz. It
    // stays stable because r is below 1, and a larger r would narrow the peak.
    const double a1 = 2 * r * std::cos(kTwoPi * fr), a2 = -r * r;
    double y1 = 0, y2 = 0, lp = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double syllable = std::fmod(t, 0.25);       // four syllables a second
        double f0 = 130 + 60 * std::sin(kTwoPi * 0.7 * t);
        // The phase is accumulated from the momentary pitch; computing it as f0 * t would make it
        // jump about while f0 glides between 70 and 190 Hz.
        phase += kTwoPi * f0 / rate;
        double voiced = 0;
        for (int h = 1; h * f0 < 5000; ++h) {
            double f = h * f0, g = 0;
            // Each formant adds a gain of 1 at its centre and 0.5 at 150 Hz to either side.
            for (double fm : kFormants) g += 1.0 / (1.0 + std::pow((f - fm) / 150.0, 2));
            voiced += g * std::sin(h * phase) / h;
        }
        // Within a 0.25 s syllable the voice swells and fades over the first 0.17 s, the click
        // lasts from 0.175 to 0.177 s, and the fricative from 0.19 to 0.24 s.
        double env = syllable < 0.17 ? std::sin(std::numbers::pi * syllable / 0.17) : 0;
        // The noise and both filters advance on every frame, even while their output is gated off,
        // so no filter starts from rest when its gate opens.
        double w = noise(rng);
        double y = w + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        lp += 0.3 * (w - lp);
        double fric = syllable >= 0.19 && syllable < 0.24 ? 0.08 * y : 0;
        double click = syllable >= 0.175 && syllable < 0.177 ? 1.2 * lp : 0;  // plosive
        double v = 9000 * env * voiced + 9000 * fric + 20000 * click;
        out[2 * i] = clip(v);
        out[2 * i + 1] = clip(0.8 * v + 300 * noise(rng) * env);
    }
    return out;
}

std::vector<uint8_t> to_s16_bytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> b;
    b.reserve(pcm.size() * 2);
    for (int16_t s : pcm) {
        b.push_back(static_cast<uint8_t>(s));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return b;
}

std::vector<uint8_t> to_s24_bytes(const std::vector<int16_t>& pcm) {
    std::vector<uint8_t> b;
    b.reserve(pcm.size() * 3);
    for (int16_t s : pcm) {
        // The multiplication keeps the sign: -1 becomes -166, stored as 5a ff ff.
        int32_t v = int32_t{s} * 256 + 0x5a;  // low byte below the 16-bit grid
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v >> 16));
    }
    return b;
}

std::vector<int16_t> ffmpeg_decode(const std::filesystem::path& file, uint32_t rate) {
    auto raw = file.string() + ".s16";
    auto r = ktest::run("ffmpeg -nostdin -hide_banner -v error -y -i " + ktest::quote(file.string()) +
                        " -f s16le -ac 2 -ar " + std::to_string(rate) + " " + ktest::quote(raw));
    // A failed run must return before the read, since no complete output can be relied on.
    if (r.exit_code != 0) return {};
    auto bytes = ktest::read_file(raw);
    std::vector<int16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return out;
}

ErrorFigures compare(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, int delay) {
    ErrorFigures f;
    double sig = 0, err = 0, dec = 0, seg_sum = 0;
    int segs = 0;
    const size_t off = static_cast<size_t>(delay) * 2;
    for (size_t s = 0; s + 2048 <= input.size(); s += 2048) {
        double ss = 0, se = 0;
        for (size_t i = s; i < s + 2048; ++i) {
            // A decode that ends early is therefore charged with the full signal as error.
            double x = input[i], y = i + off < decoded.size() ? decoded[i + off] : 0;
            ss += x * x;
            se += (x - y) * (x - y);
            dec += y * y;
        }
        sig += ss;
        err += se;
        // Near-silent segments would pull the mean down without saying much about quality; they
        // still count in the whole-signal figures.
        if (ss > 2048.0 * 100 * 100) {  // segments above -50 dBFS
            seg_sum += std::min(60.0, 10 * std::log10(ss / std::max(se, 1e-9)));
            ++segs;
        }
    }
    f.snr_db = 10 * std::log10(sig / std::max(err, 1e-9));
    f.seg_snr_db = segs ? seg_sum / segs : 0;
    f.gain_db = 10 * std::log10(dec / std::max(sig, 1e-9));
    return f;
}

MaskFigures noise_to_mask(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded, int delay,
                          uint32_t rate) {
    using namespace kmedia::aac;
    const auto bands = long_bands(rate);
    const int nb = static_cast<int>(bands.size()) - 1;
    Mdct mdct(2048);
    PsyModel psy(rate, bands, 1024);
    std::vector<float> x(2048), e(2048), cx(1024), ce(1024), energy(static_cast<size_t>(nb)), mask(static_cast<size_t>(nb));
    std::vector<double> ratios;
    double sum = 0;
    const size_t frames = input.size() / 2;
    for (size_t start = 0; start + 2048 <= frames; start += 1024) {
        for (size_t n = 0; n < 2048; ++n) {
            double w = std::sin(std::numbers::pi / 2048 * (n + 0.5));
            double a = input[2 * (start + n)];
            size_t j = 2 * (start + n + static_cast<size_t>(delay));
            double b = j < decoded.size() ? decoded[j] : 0;
            x[n] = static_cast<float>(2 * w * a);
            e[n] = static_cast<float>(2 * w * (a - b));
        }
        // The transform is linear, so the spectrum of the windowed difference is the noise
        // spectrum on the same scale as the signal's, which makes it comparable with the mask.
        mdct.forward(x, cx);
        mdct.forward(e, ce);
        psy.analyse(cx.data(), nb, energy.data(), mask.data());
        for (int b = 0; b < nb; ++b) {
            if (bands[size_t(b)] * rate / 2048.0 > 16000) break;  // above the coded bandwidth at every rate
            double noise = 0;
            for (int k = bands[size_t(b)]; k < bands[size_t(b) + 1]; ++k) noise += double(ce[size_t(k)]) * ce[size_t(k)];
            double r = noise / std::max(double(mask[size_t(b)]), 1e-9);
            ratios.push_back(r);
            sum += r;
        }
    }
    MaskFigures f;
    if (ratios.empty()) return f;
    // The mean is taken over linear ratios, so bad bands dominate: ratios 1 and 100 give 17 dB,
    // not 10.
    f.mean_nmr_db = 10 * std::log10(sum / double(ratios.size()));
    std::sort(ratios.begin(), ratios.end());
    // With 200 sorted ratios the index is 198, the second largest.
    f.worst_band_db = 10 * std::log10(std::max(ratios[ratios.size() * 99 / 100], 1e-12));
    return f;
}

} // namespace aactest
