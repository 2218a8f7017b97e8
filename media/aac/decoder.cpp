/*
 * Decodes mono and stereo AAC-LC frames to interleaved 16-bit samples. A frame is a series of
 * elements; each channel's side information and spectrum are read into an Ics, stereo bands are
 * combined, and synthesis turns the spectrum into 1024 samples. Half of each transform's output
 * waits in the channel state for the next frame, so frames have to be decoded in stream order. A
 * successful open comes first, except on the ADTS path, which opens the decoder from the frame
 * header. Malformed or unsupported input ends a frame with a status and adds no samples.
 */
#include "media/aac/decoder.h"

#include "media/aac/adts.h"
#include "media/aac/band_tables.h"
#include "media/aac/huffman_decoder.h"
#include "media/aac/huffman_tables.h"
#include "media/aac/windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kmedia::aac {
namespace {

// Codebook numbers that carry no quantised spectrum: the band is silent, noise, or derived from
// the left channel out of phase or in phase.
constexpr int kZeroBook = 0, kNoiseBook = 13, kIntensityOut = 14, kIntensityIn = 15;
constexpr int kTnsMaxOrderLong = 12, kTnsMaxOrderShort = 7;

// Highest band TNS may reach in AAC-LC, by sampling_frequency_index.
constexpr int kTnsMaxBandsLong[13] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39, 39};
// Columns follow kSampleRates. Since open accepts only 48, 44.1 and 32 kHz, the entries in use are
// those at index 3, 4 and 5.
constexpr int kTnsMaxBandsShort[13] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14};

// The values are the 3-bit element ids of the bitstream and cannot be renumbered.
enum ElementId { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };

} // namespace

// One channel's data for the current frame. The objects are reused from frame to frame, so entries
// beyond num_groups, max_sfb or num_windows may be left over from an earlier frame and must not be
// read.
struct AacDecoder::Ics {
    WindowSequence sequence = kOnlyLong;
    int shape = 0;
    int max_sfb = 0;
    int num_windows = 1;
    int num_groups = 1;
    // Windows per group; the entries in use add up to num_windows. Codebooks and scalefactors are
    // stored once per group and apply to each window in it.
    int group_len[8] = {1};
    std::span<const uint16_t> bands;
    uint8_t book[8][kMaxBands];
    int sf[8][kMaxBands];
    float coef[1024];  // dequantised spectrum, window w from w * 128
    // pulse_data
    bool pulse = false;
    int pulse_count = 0, pulse_start = 0, pulse_offset[4] = {}, pulse_amp[4] = {};
    // tns_data, per window
    bool tns = false;
    // Filters of a window are kept in stream order, which goes from the highest bands down. The
    // entries mean something only while tns is set.
    int tns_filters[8] = {};
    struct TnsFilter {
        int length, order;
        bool down;
        float lpc[kTnsMaxOrderLong + 1];
    } tns_filter[8][3];
};

AacDecoder::AacDecoder() = default;
// Defined here, where Ics is complete, because the unique_ptr members need the full type to
// destroy it.
AacDecoder::~AacDecoder() = default;

// Accepts AAC LC with 1024-sample frames. A refusal leaves an earlier successful open in force,
// since nothing is assigned until the checks have passed.
AacStatus AacDecoder::open(std::span<const uint8_t> asc) {
    auto c = parse_audio_specific_config(asc);
    if (!c) return AacStatus::malformed;
    if (c->object_type != 2) return AacStatus::unsupported;
    BitReader r(asc);
    r.skip_bits(5 + 4 + (sample_rate_index(c->sample_rate) < 0 ? 24 : 0) + 4);
    if (r.get_bit()) return AacStatus::unsupported;  // frameLengthFlag: 960-sample frames
    return open(c->sample_rate, c->channels);
}

AacStatus AacDecoder::open(uint32_t sample_rate, int channels) {
    if (long_bands(sample_rate).empty()) return AacStatus::unsupported;
    if (channels != 1 && channels != 2) return AacStatus::unsupported;
    sample_rate_ = sample_rate;
    channels_ = channels;
    // Fresh channel state clears the overlap and the previous window shape, so the first frame
    // after opening fades in from silence instead of joining an older stream.
    state_.assign(static_cast<size_t>(channels), Channel{});
    long_mdct_ = std::make_unique<Mdct>(2048);
    short_mdct_ = std::make_unique<Mdct>(256);
    ics_[0] = std::make_unique<Ics>();
    ics_[1] = std::make_unique<Ics>();
    open_ = true;
    return AacStatus::ok;
}

namespace {

// Reads the window layout of a channel, or of both when they share it. It fails on a set reserved
// bit, on prediction, and on more bands than the rate has, which keeps later indexing of the band
// table within bounds.
bool read_ics_info(BitReader& r, uint32_t rate, AacDecoder* /*unused*/, int& seq, int& shape, int& max_sfb,
                   int& num_windows, int& num_groups, int* group_len) {
    if (r.get_bit()) return false;  // ics_reserved_bit
    seq = static_cast<int>(r.get_bits(2));
    shape = static_cast<int>(r.get_bits(1));
    if (seq == kEightShort) {
        max_sfb = static_cast<int>(r.get_bits(4));
        uint32_t grouping = r.get_bits(7);
        num_windows = 8;
        num_groups = 1;
        group_len[0] = 1;
        for (int w = 1; w < 8; ++w) {
            // The seven bits stand for windows 1 to 7, highest bit first; a 1 joins the window to
            // the group before it. 1100000 puts windows 0 to 2 together and leaves the other five
            // alone: lengths 3, 1, 1, 1, 1, 1.
            if (grouping & (1u << (7 - w))) {
                ++group_len[num_groups - 1];
            } else {
                group_len[num_groups++] = 1;
            }
        }
        // Four bits can say 15, but short windows have 14 bands.
        if (max_sfb > static_cast<int>(short_bands(rate).size()) - 1) return false;
    } else {
        max_sfb = static_cast<int>(r.get_bits(6));
        if (r.get_bit()) return false;  // predictor_data_present: not in LC
        num_windows = 1;
        num_groups = 1;
        group_len[0] = 1;
        if (max_sfb > static_cast<int>(long_bands(rate).size()) - 1) return false;
    }
    return !r.overrun();
}

} // namespace

// Reads one channel in bitstream order: gain, layout, codebooks, scalefactors, pulses, TNS,
// spectrum. With common_window the caller has already filled in the layout. On success coef holds
// the dequantised spectrum, with intensity bands still zero because they need the other channel.
AacStatus AacDecoder::decode_ics(BitReader& r, Ics& ics, bool common_window) {
    const int global_gain = static_cast<int>(r.get_bits(8));
    if (!common_window) {
        int seq;
        if (!read_ics_info(r, sample_rate_, this, seq, ics.shape, ics.max_sfb, ics.num_windows, ics.num_groups,
                           ics.group_len))
            return AacStatus::malformed;
        ics.sequence = static_cast<WindowSequence>(seq);
    }
    // Set on both paths, because a shared layout is copied to the right channel without its band
    // table.
    ics.bands = ics.num_windows == 8 ? short_bands(sample_rate_) : long_bands(sample_rate_);
    const bool is_short = ics.num_windows == 8;
    const int len_bits = is_short ? 3 : 5;
    // The largest value of the length field means that another one follows and is added. For long
    // windows, 31 then 9 makes a section of 40 bands.
    const uint32_t esc = (1u << len_bits) - 1;

    // section_data()
    for (int g = 0; g < ics.num_groups; ++g) {
        int k = 0;
        while (k < ics.max_sfb) {
            int book = static_cast<int>(r.get_bits(4));
            if (book == 12) return AacStatus::malformed;
            int len = 0;
            uint32_t incr;
            do {
                incr = r.get_bits(len_bits);
                len += static_cast<int>(incr);
                if (r.overrun()) return AacStatus::malformed;
            } while (incr == esc);
            // An empty section would not advance k, and one beyond max_sfb would write past the
            // bands in use.
            if (len == 0 || k + len > ics.max_sfb) return AacStatus::malformed;
            for (int i = 0; i < len; ++i) ics.book[g][k + i] = static_cast<uint8_t>(book);
            k += len;
        }
    }
    // scale_factor_data()
    int offset[3] = {global_gain, global_gain - 90, 0};
    bool first_noise = true, ok = true;
    for (int g = 0; g < ics.num_groups; ++g) {
        for (int b = 0; b < ics.max_sfb; ++b) {
            const int book = ics.book[g][b];
            if (book == kZeroBook) {
                ics.sf[g][b] = 0;
            } else if (book == kIntensityIn || book == kIntensityOut) {
                offset[2] += decode_scalefactor_delta(r, &ok);
                if (offset[2] < -155 || offset[2] > 155) return AacStatus::malformed;
                ics.sf[g][b] = offset[2];
            } else if (book == kNoiseBook) {
                if (first_noise) {
                    // The first noise band has a plain 9-bit value instead of a Huffman code. With
                    // global_gain 120, the start is 30, and a value of 300 gives 30 + 300 - 256 =
                    // 74.
                    offset[1] += static_cast<int>(r.get_bits(9)) - 256;
                    first_noise = false;
                } else {
                    offset[1] += decode_scalefactor_delta(r, &ok);
                }
                if (offset[1] < -100 || offset[1] > 155) return AacStatus::malformed;
                ics.sf[g][b] = offset[1];
            } else {
                offset[0] += decode_scalefactor_delta(r, &ok);
                if (offset[0] < 0 || offset[0] > 255) return AacStatus::malformed;
                ics.sf[g][b] = offset[0];
            }
            if (!ok || r.overrun()) return AacStatus::malformed;
        }
    }
    // pulse_data()
    ics.pulse = r.get_bit();
    if (ics.pulse) {
        if (is_short) return AacStatus::malformed;
        ics.pulse_count = static_cast<int>(r.get_bits(2)) + 1;
        ics.pulse_start = static_cast<int>(r.get_bits(6));
        // pulse_start later indexes the band table, so it has to name a band in use.
        if (ics.pulse_start >= ics.max_sfb) return AacStatus::malformed;
        for (int i = 0; i < ics.pulse_count; ++i) {
            ics.pulse_offset[i] = static_cast<int>(r.get_bits(5));
            ics.pulse_amp[i] = static_cast<int>(r.get_bits(4));
        }
    }
    // tns_data()
    ics.tns = r.get_bit();
    if (ics.tns) {
        const int max_order = is_short ? kTnsMaxOrderShort : kTnsMaxOrderLong;
        for (int w = 0; w < ics.num_windows; ++w) {
            // One bit for short windows and two for long ones, so there are at most three filters,
            // the size of the array.
            ics.tns_filters[w] = static_cast<int>(r.get_bits(is_short ? 1 : 2));
            if (!ics.tns_filters[w]) continue;
            const int coef_res = static_cast<int>(r.get_bits(1)) + 3;
            for (int f = 0; f < ics.tns_filters[w]; ++f) {
                auto& flt = ics.tns_filter[w][f];
                flt.length = static_cast<int>(r.get_bits(is_short ? 4 : 6));
                flt.order = static_cast<int>(r.get_bits(is_short ? 3 : 5));
                // Checked before anything is stored: five bits can say 31, while the coefficient
                // arrays are sized for order 12.
                if (flt.order > max_order) return AacStatus::malformed;
                // An order of 0 has no coefficients in the stream, but its length still counts,
                // since synthesis uses it to place the filters that follow.
                if (!flt.order) continue;
                flt.down = r.get_bit();
                const int compress = static_cast<int>(r.get_bits(1));
                // Compression shortens the codes by one bit but leaves the scale at coef_res. With
                // 4-bit resolution, compressed codes have 3 bits and run from -4 to 3.
                const int bits = coef_res - compress;
                // Codes map to the sine of an angle, with separate steps for positive and negative
                // values. At 4 bits, 3 gives sin(3 * (pi / 2) / 7.5), about 0.59, and -8 gives
                // about -0.996. Results stay strictly between -1 and 1, which keeps the all-pole
                // filter stable.
                const double iq = ((1 << (coef_res - 1)) - 0.5) / (std::numbers::pi / 2);
                const double iq_neg = ((1 << (coef_res - 1)) + 0.5) / (std::numbers::pi / 2);
                float refl[kTnsMaxOrderLong];
                for (int i = 0; i < flt.order; ++i) {
                    int v = static_cast<int>(r.get_bits(bits));
                    if (v & (1 << (bits - 1))) v -= 1 << bits;  // two's complement
                    refl[i] = static_cast<float>(std::sin(v / (v >= 0 ? iq : iq_neg)));
                }
                // Reflection coefficients to direct-form LPC (step-up recursion).
                float a[kTnsMaxOrderLong + 1] = {1.0f};
                for (int m = 1; m <= flt.order; ++m) {
                    float b[kTnsMaxOrderLong + 1];
                    // The new values go to b first, because a[i] and a[m - i] are both needed in
                    // their old form until the step is complete.
                    for (int i = 1; i < m; ++i) b[i] = a[i] + refl[m - 1] * a[m - i];
                    for (int i = 1; i < m; ++i) a[i] = b[i];
                    a[m] = refl[m - 1];
                }
                std::copy(a, a + flt.order + 1, flt.lpc);
            }
        }
    }
    if (r.get_bit()) return AacStatus::unsupported;  // gain_control_data: SSR only
    if (r.overrun()) return AacStatus::malformed;

    // spectral_data(), dequantised on the way.
    std::fill(std::begin(ics.coef), std::end(ics.coef), 0.0f);
    int q[1024] = {};
    int window = 0;
    for (int g = 0; g < ics.num_groups; ++g) {
        for (int b = 0; b < ics.max_sfb; ++b) {
            const int book = ics.book[g][b];
            // These bands have no codewords in the stream; reading one would put the reader out of
            // step.
            if (book == kZeroBook || book >= kNoiseBook) continue;
            const SpectrumBookInfo& info = kSpectrumBookInfo[book];
            for (int gw = 0; gw < ics.group_len[g]; ++gw) {
                int* qw = q + (window + gw) * 128;
                // Band widths are multiples of 4, so a group of two or four values ends exactly at
                // the band's edge.
                for (int k = ics.bands[static_cast<size_t>(b)]; k < ics.bands[static_cast<size_t>(b) + 1]; k += info.dimension) {
                    int idx = decode_spectrum_index(r, book);
                    if (idx < 0) return AacStatus::malformed;
                    int v[4];
                    for (int d = info.dimension - 1; d >= 0; --d) {
                        // The index is a number in base modulus whose last digit is the last
                        // value. With modulus 3, offset 1 and four values, index 40 has the digits
                        // 1, 1, 1, 1 and gives four zeros.
                        v[d] = idx % info.modulus - info.offset;
                        idx /= info.modulus;
                    }
                    if (!info.is_signed)
                        for (int d = 0; d < info.dimension; ++d)
                            if (v[d] && r.get_bit()) v[d] = -v[d];
                    if (book == 11) {
                        for (int d = 0; d < 2; ++d) {
                            // In book 11 a magnitude of 16 marks an escape. A run of n ones and a
                            // zero come first, then n + 4 bits added to 2^(n + 4): n = 0 covers 16
                            // to 31, n = 2 covers 64 to 127. The limit of 8 caps the magnitude at
                            // 8191. The sign was read earlier and is put back afterwards.
                            if (std::abs(v[d]) != 16) continue;
                            int n = 0;
                            while (r.get_bit()) {
                                if (++n > 8 || r.overrun()) return AacStatus::malformed;
                            }
                            int mag = (1 << (n + 4)) + static_cast<int>(r.get_bits(n + 4));
                            v[d] = v[d] < 0 ? -mag : mag;
                        }
                    }
                    for (int d = 0; d < info.dimension; ++d) qw[k + d] = v[d];
                }
            }
        }
        // The next group's spectrum starts after this group's windows, not at the group number.
        window += ics.group_len[g];
    }
    if (r.overrun()) return AacStatus::malformed;
    if (ics.pulse) {
        int k = ics.bands[static_cast<size_t>(ics.pulse_start)];
        for (int i = 0; i < ics.pulse_count; ++i) {
            // Offsets accumulate: each pulse is placed relative to the one before, the first
            // relative to the start of band pulse_start. The sum can run past the spectrum, hence
            // the check before q is touched.
            k += ics.pulse_offset[i];
            if (k >= 1024) return AacStatus::malformed;
            q[k] += q[k] < 0 ? -ics.pulse_amp[i] : ics.pulse_amp[i];
        }
    }
    window = 0;
    for (int g = 0; g < ics.num_groups; ++g) {
        for (int b = 0; b < ics.max_sfb; ++b) {
            const int book = ics.book[g][b];
            const int lo = ics.bands[static_cast<size_t>(b)], hi = ics.bands[static_cast<size_t>(b) + 1];
            for (int gw = 0; gw < ics.group_len[g]; ++gw) {
                float* s = ics.coef + (window + gw) * 128;
                const int* qw = q + (window + gw) * 128;
                if (book == kNoiseBook) {
                    float energy = 0;
                    for (int k = lo; k < hi; ++k) {
                        // A linear congruential generator in wrapping 32-bit arithmetic. The seed
                        // lives in the decoder, so the noise goes on from band to band and frame
                        // to frame instead of repeating.
                        noise_seed_ = noise_seed_ * 1664525u + 1013904223u;
                        s[k] = static_cast<float>(static_cast<int32_t>(noise_seed_));
                        energy += s[k] * s[k];
                    }
                    // Normalises the random values so that the band's energy depends on the
                    // scalefactor alone: at 40 the sum of squares becomes (2^10)^2. The floor
                    // guards the division.
                    const float scale = std::exp2(0.25f * static_cast<float>(ics.sf[g][b])) / std::sqrt(std::max(energy, 1e-30f));
                    for (int k = lo; k < hi; ++k) s[k] *= scale;
                } else if (book != kZeroBook && book < kNoiseBook) {
                    // Four scalefactor steps double the amplitude; at kScalefactorOffset the gain
                    // is 1.
                    const float gain = std::exp2(0.25f * static_cast<float>(ics.sf[g][b] - kScalefactorOffset));
                    for (int k = lo; k < hi; ++k) {
                        int a = std::abs(qw[k]);
                        // The magnitude is raised to 4/3, so 8 becomes 16. Escapes and added
                        // pulses can exceed the table's range, and those values are computed
                        // directly.
                        float m = a <= kMaxQuant ? dequantize_magnitude(a) : std::pow(float(a), 4.0f / 3.0f);
                        s[k] = (qw[k] < 0 ? -m : m) * gain;
                    }
                }
            }
        }
        window += ics.group_len[g];
    }
    return AacStatus::ok;
}

// Turns one channel's spectrum into 1024 samples: TNS, inverse transform, windowing, then
// overlap-add with the previous frame. It changes both coef and the channel state, so it runs once
// per channel and frame, after any stereo combination.
void AacDecoder::synthesize(Ics& ics, Channel& ch, float* out) {
    // TNS: an all-pole filter along frequency, per window.
    if (ics.tns) {
        const int index = sample_rate_index(sample_rate_);
        const bool is_short = ics.num_windows == 8;
        const int nbands = static_cast<int>(ics.bands.size()) - 1;
        const int limit = std::min(is_short ? kTnsMaxBandsShort[index] : kTnsMaxBandsLong[index], ics.max_sfb);
        for (int w = 0; w < ics.num_windows; ++w) {
            float* s = ics.coef + w * 128;
            int top = nbands;
            for (int f = 0; f < ics.tns_filters[w]; ++f) {
                const auto& flt = ics.tns_filter[w][f];
                // Filters are stacked downwards from the top band, each starting where the last
                // one stopped. At 48 kHz with max_sfb 45 the limit is 40: a first filter of length
                // 20 spans bands 29 to 49 and is applied to 29 up to 40, and the next begins at
                // 29.
                const int bottom = std::max(top - flt.length, 0);
                const int start = ics.bands[static_cast<size_t>(std::min(bottom, limit))];
                const int end = ics.bands[static_cast<size_t>(std::min(top, limit))];
                top = bottom;
                if (flt.order == 0 || end <= start) continue;
                const int size = end - start;
                const int inc = flt.down ? -1 : 1;
                int k = flt.down ? end - 1 : start;
                float state[kTnsMaxOrderLong] = {};  // past outputs, newest first
                for (int n = 0; n < size; ++n, k += inc) {
                    float y = s[k];
                    // Works in place: each output replaces its input and joins the history that
                    // the next coefficient uses. The direction flag decides whether that history
                    // lies below or above.
                    for (int i = 0; i < flt.order; ++i) y -= flt.lpc[i + 1] * state[i];
                    for (int i = flt.order - 1; i > 0; --i) state[i] = state[i - 1];
                    state[0] = y;
                    s[k] = y;
                }
            }
        }
    }
    // The rising half uses the previous frame's shape and the falling half this frame's.
    // Overlapping halves need matching shapes, or the transform's aliasing does not cancel.
    const auto long_prev = rising_window(ch.previous_shape, false), long_cur = rising_window(ics.shape, false);
    const auto short_prev = rising_window(ch.previous_shape, true), short_cur = rising_window(ics.shape, true);
    float buf[2048];
    if (ics.sequence == kEightShort) {
        std::fill(std::begin(buf), std::end(buf), 0.0f);
        float t[256];
        // Eight 256-sample windows, 128 apart, fill positions 448 to 1599 of the 2048; the rest
        // stays zero. Only the first one overlaps the previous frame's window, so only it takes
        // the earlier shape.
        for (int w = 0; w < 8; ++w) {
            short_mdct_->inverse(std::span<const float>(ics.coef + w * 128, 128), t);
            const auto rise = w == 0 ? short_prev : short_cur;
            for (int n = 0; n < 128; ++n) {
                buf[448 + 128 * w + n] += 0.5f * t[n] * rise[static_cast<size_t>(n)];
                buf[448 + 128 * w + 128 + n] += 0.5f * t[128 + n] * short_cur[static_cast<size_t>(127 - n)];
            }
        }
    } else {
        long_mdct_->inverse(std::span<const float>(ics.coef, 1024), buf);
        for (int n = 0; n < 1024; ++n) {
            float w;
            if (ics.sequence == kLongStop)
                w = n < 448 ? 0.0f : n < 576 ? short_prev[static_cast<size_t>(n - 448)] : 1.0f;
            else
                w = long_prev[static_cast<size_t>(n)];
            buf[n] *= 0.5f * w;
        }
        for (int n = 0; n < 1024; ++n) {
            float w;
            if (ics.sequence == kLongStart)
                w = n < 448 ? 1.0f : n < 576 ? short_cur[static_cast<size_t>(127 - (n - 448))] : 0.0f;
            else
                w = long_cur[static_cast<size_t>(1023 - n)];
            buf[1024 + n] *= 0.5f * w;
        }
    }
    for (int n = 0; n < 1024; ++n) {
        // The first half completes the previous frame's tail and is output now; the second half is
        // kept, so output lags the transform by one frame.
        out[n] = ch.overlap[static_cast<size_t>(n)] + buf[n];
        ch.overlap[static_cast<size_t>(n)] = buf[1024 + n];
    }
    // Updated last, because the windows above still needed the old shape.
    ch.previous_shape = ics.shape;
}

// Decodes or skips one element. done is set only by an element that produced samples, which is how
// the caller tells audio from data that was merely skipped.
AacStatus AacDecoder::decode_element(BitReader& r, int id, float* out[2], bool& done) {
    done = false;
    switch (id) {
    case kSce: {
        r.get_bits(4);  // element_instance_tag
        if (channels_ != 1) return AacStatus::malformed;
        Ics& ics = *ics_[0];
        if (AacStatus st = decode_ics(r, ics, false); st != AacStatus::ok) return st;
        synthesize(ics, state_[0], out[0]);
        done = true;
        return AacStatus::ok;
    }
    case kCpe: {
        r.get_bits(4);
        if (channels_ != 2) return AacStatus::malformed;
        Ics& left = *ics_[0];
        Ics& right = *ics_[1];
        const bool common = r.get_bit();
        int ms_mask = 0;
        bool ms_used[8][kMaxBands] = {};
        if (common) {
            int seq;
            if (!read_ics_info(r, sample_rate_, this, seq, left.shape, left.max_sfb, left.num_windows, left.num_groups,
                               left.group_len))
                return AacStatus::malformed;
            left.sequence = static_cast<WindowSequence>(seq);
            right.sequence = left.sequence;
            right.shape = left.shape;
            right.max_sfb = left.max_sfb;
            right.num_windows = left.num_windows;
            right.num_groups = left.num_groups;
            std::copy(std::begin(left.group_len), std::end(left.group_len), right.group_len);
            // 0 means no mid/side coding, 1 a flag for each group and band, 2 the whole spectrum.
            // The flags precede both channels' data, so they have to be read here even though they
            // are used later.
            ms_mask = static_cast<int>(r.get_bits(2));
            if (ms_mask == 3) return AacStatus::malformed;
            for (int g = 0; g < left.num_groups; ++g)
                for (int b = 0; b < left.max_sfb; ++b) ms_used[g][b] = ms_mask == 2 || (ms_mask == 1 && r.get_bit());
        }
        // Both spectra have to be complete before they are combined, and combined before
        // synthesis, which overwrites them with TNS and feeds the overlap.
        if (AacStatus st = decode_ics(r, left, common); st != AacStatus::ok) return st;
        if (AacStatus st = decode_ics(r, right, common); st != AacStatus::ok) return st;
        if (common) {
            int window = 0;
            for (int g = 0; g < left.num_groups; ++g) {
                for (int b = 0; b < left.max_sfb; ++b) {
                    const int lb = left.book[g][b], rb = right.book[g][b];
                    const int lo = left.bands[static_cast<size_t>(b)], hi = left.bands[static_cast<size_t>(b) + 1];
                    for (int gw = 0; gw < left.group_len[g]; ++gw) {
                        float* l = left.coef + (window + gw) * 128;
                        float* rr = right.coef + (window + gw) * 128;
                        if (rb == kIntensityIn || rb == kIntensityOut) {
                            // An intensity band is the left spectrum at another level: a position
                            // of 4 halves it and -4 doubles it.
                            float scale = std::exp2(-0.25f * static_cast<float>(right.sf[g][b]));
                            // With per-band flags, a set flag reverses the phase given by the
                            // codebook instead of asking for mid/side.
                            bool invert = (rb == kIntensityOut) != (ms_mask == 1 && ms_used[g][b]);
                            if (invert) scale = -scale;
                            for (int k = lo; k < hi; ++k) rr[k] = l[k] * scale;
                        } else if (ms_used[g][b] && lb < kNoiseBook && rb < kNoiseBook) {
                            for (int k = lo; k < hi; ++k) {
                                // Both inputs are copied first, since l[k] is overwritten before
                                // rr[k] is computed.
                                float m = l[k], s = rr[k];
                                l[k] = m + s;
                                rr[k] = m - s;
                            }
                        } else if (ms_used[g][b] && lb == kNoiseBook && rb == kNoiseBook) {
                            // Correlated noise: the right band takes the left's noise at its own level.
                            float el = 0, er = 0;
                            for (int k = lo; k < hi; ++k) {
                                el += l[k] * l[k];
                                er += rr[k] * rr[k];
                            }
                            const float scale = std::sqrt(er / std::max(el, 1e-30f));
                            for (int k = lo; k < hi; ++k) rr[k] = l[k] * scale;
                        }
                    }
                }
                window += left.group_len[g];
            }
        } else if (left.sequence != right.sequence) {
            // Independent windows are legal; nothing to combine.
        }
        synthesize(left, state_[0], out[0]);
        synthesize(right, state_[1], out[1]);
        done = true;
        return AacStatus::ok;
    }
    case kDse: {
        r.get_bits(4);
        const bool align = r.get_bit();
        uint32_t count = r.get_bits(8);
        // 255 means that a second byte is added, for up to 510 bytes.
        if (count == 255) count += r.get_bits(8);
        if (align) r.align();
        r.skip_bits(8 * count);
        return r.overrun() ? AacStatus::malformed : AacStatus::ok;
    }
    case kFil: {
        uint32_t count = r.get_bits(4);
        // With 15 the next byte is added less 1: a byte of 10 gives 15 + 10 - 1 = 24 bytes to
        // skip.
        if (count == 15) count += r.get_bits(8) - 1;
        r.skip_bits(8 * count);
        return r.overrun() ? AacStatus::malformed : AacStatus::ok;
    }
    case kPce: {
        r.get_bits(4 + 2 + 4);  // element_instance_tag, object_type, sampling_frequency_index
        const uint32_t front = r.get_bits(4), side = r.get_bits(4), back = r.get_bits(4);
        const uint32_t lfe = r.get_bits(2), assoc = r.get_bits(3), cc = r.get_bits(4);
        if (r.get_bit()) r.get_bits(4);  // mono_mixdown
        if (r.get_bit()) r.get_bits(4);  // stereo_mixdown
        if (r.get_bit()) r.get_bits(3);  // matrix_mixdown
        // The channel layout is skipped, not applied. Front, side, back and coupling entries take
        // five bits each, LFE and associated data entries four; a wrong total would misplace the
        // comment length that follows the alignment.
        r.skip_bits(5 * (front + side + back) + 4 * (lfe + assoc) + 5 * cc);
        r.align();
        r.skip_bits(8 * r.get_bits(8));  // comment_field
        return r.overrun() ? AacStatus::malformed : AacStatus::ok;
    }
    default:
        return AacStatus::unsupported;  // coupling and LFE channels: not in mono or stereo LC
    }
}

// Decodes one raw frame and appends 1024 samples per channel to pcm. Samples are appended only at
// the end element, so a failed frame leaves pcm as it was.
AacStatus AacDecoder::decode_frame(std::span<const uint8_t> frame, std::vector<int16_t>& pcm) {
    if (!open_) return AacStatus::bad_state;
    BitReader r(frame);
    float left[1024], right[1024];
    float* out[2] = {left, right};
    bool have_audio = false;
    // Bounds the number of elements in a frame; one without an end element among the first 64 is
    // rejected.
    for (int elements = 0; elements < 64; ++elements) {
        const int id = static_cast<int>(r.get_bits(3));
        if (r.overrun()) return AacStatus::malformed;
        if (id == kEnd) {
            if (!have_audio) return AacStatus::malformed;
            const size_t base = pcm.size();
            pcm.resize(base + 1024 * static_cast<size_t>(channels_));
            for (int n = 0; n < 1024; ++n)
                for (int c = 0; c < channels_; ++c) {
                    float v = std::nearbyint(out[c][n]);
                    // NaN would pass through the clamp, and converting it to an integer is
                    // undefined, so non-finite values become silence.
                    if (!std::isfinite(v)) v = 0;
                    pcm[base + static_cast<size_t>(n * channels_ + c)] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
                }
            return AacStatus::ok;
        }
        bool done = false;
        if (have_audio && (id == kSce || id == kCpe)) return AacStatus::unsupported;  // more channels than configured
        if (AacStatus st = decode_element(r, id, out, done); st != AacStatus::ok) return st;
        have_audio = have_audio || done;
    }
    return AacStatus::malformed;
}

// Decodes the ADTS frame at the start of bytes. frame_size is set as soon as the header parses, so
// a caller can step over a frame that is then refused; if the header is invalid it is left
// unchanged.
AacStatus AacDecoder::decode_adts_frame(std::span<const uint8_t> bytes, std::vector<int16_t>& pcm, size_t& frame_size) {
    auto h = parse_adts_header(bytes);
    if (!h) return AacStatus::malformed;
    frame_size = h->frame_size;
    if (h->frame_size > bytes.size()) return AacStatus::malformed;
    if (h->object_type != 2 || h->raw_blocks != 1) return AacStatus::unsupported;
    // A change of rate or channel count reopens the decoder, which drops the overlap kept from the
    // old format.
    if (!open_ || h->sample_rate != sample_rate_ || h->channels != channels_) {
        if (AacStatus st = open(h->sample_rate, h->channels); st != AacStatus::ok) return st;
    }
    // header_size is 9 when a CRC is present, so those two bytes are not taken for payload.
    return decode_frame(bytes.subspan(h->header_size, h->frame_size - h->header_size), pcm);
}

} // namespace kmedia::aac
