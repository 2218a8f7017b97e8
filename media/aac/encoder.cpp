/*
 * Turns interleaved PCM into AAC packets. encode converts samples into a per-channel history and
 * runs encode_frame while three blocks of 1024 are waiting; flush pads with silence until the tail
 * is covered, then closes the encoder. encode_frame picks a window sequence, transforms the
 * channels, may turn bands into mid/side, searches for a noise level that meets the bit budget and
 * writes the packet. The working data sits in one reused Frame, while history_, previous_,
 * reservoir_ and frames_ carry over between frames. encode and flush need a successful open first.
 */
#include "media/aac/encoder.h"

#include "media/aac/adts.h"
#include "media/aac/band_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kmedia::aac {
namespace {

constexpr int kLong = 1024, kShort = 128;
constexpr int kMaxFrameBitsPerChannel = 6144;  // decoder input buffer per channel
constexpr float kTransformGain = 2.0f;         // the decoder's inverse transform scales by 2/N

} // namespace

const char* to_string(AacStatus status) {
    switch (status) {
    case AacStatus::ok: return "ok";
    case AacStatus::invalid_argument: return "invalid argument";
    case AacStatus::bad_state: return "call out of order";
    case AacStatus::malformed: return "malformed AAC data";
    case AacStatus::unsupported: return "unsupported AAC feature";
    }
    return "unknown";
}

// Changes its argument: a bitrate outside 48000 to 128000 per channel is pulled into range, not
// refused. Stereo at 64000 becomes 96000, for example.
AacStatus validate(AacEncoderConfig& c) {
    if (long_bands(c.sample_rate).empty()) return AacStatus::invalid_argument;
    if (c.channels < 1 || c.channels > 2) return AacStatus::invalid_argument;
    if (c.format != PcmFormat::s16 && c.format != PcmFormat::s24) return AacStatus::invalid_argument;
    const uint32_t lo = 48000u * static_cast<uint32_t>(c.channels), hi = 128000u * static_cast<uint32_t>(c.channels);
    c.bitrate = std::clamp(c.bitrate, lo, hi);
    return AacStatus::ok;
}

// Scratch data for one frame, indexed by channel, window and band. A long frame uses window 0
// only, and only bands below layout.max_sfb are filled, so entries beyond those are left from
// earlier frames.
struct AacEncoder::Frame {
    IcsLayout layout;
    float coef[2][kLong];
    float energy[2][8][kMaxBands];
    float threshold[2][8][kMaxBands];
    bool ms[8][kMaxBands];
    bool ms_any = false;
    ChannelSpectrum spectrum[2];
};

// Defined here because frame_ can only be destroyed where Frame is a complete type.
AacEncoder::AacEncoder() = default;
AacEncoder::~AacEncoder() = default;

// Works on a copy, so a refused config leaves the encoder as it was. Success resets the whole
// stream state.
AacStatus AacEncoder::open(const AacEncoderConfig& config) {
    AacEncoderConfig c = config;
    if (AacStatus st = validate(c); st != AacStatus::ok) return st;
    config_ = c;
    // 1024 zeros stand before the first sample, so the first frame's block is silence followed by
    // the first 1024 samples.
    history_.assign(static_cast<size_t>(c.channels), std::vector<float>(kLong, 0.0f));
    partial_.clear();
    input_samples_ = 0;
    frames_ = 0;
    previous_ = kOnlyLong;
    // Kept as a fraction so that the rate does not drift: 128000 bit/s at 44100 Hz gives about
    // 2972.15 bits a frame.
    average_bits_ = double(c.bitrate) * kLong / c.sample_rate;
    reservoir_ = 0;
    reservoir_max_ = kMaxFrameBitsPerChannel * c.channels - average_bits_;

    const uint32_t per_channel = c.bitrate / static_cast<uint32_t>(c.channels);
    double cutoff = per_channel >= 96000 ? 19500 : per_channel >= 80000 ? 17500 : per_channel >= 64000 ? 16000 : 14000;
    cutoff = std::min(cutoff, c.sample_rate / 2.0);
    // Cutoff as a coefficient index. 16000 Hz at 44100 Hz gives 743 of 1024 long lines and 92 of
    // 128 short ones.
    cutoff_long_ = static_cast<int>(cutoff * 2 * kLong / c.sample_rate);
    cutoff_short_ = static_cast<int>(cutoff * 2 * kShort / c.sample_rate);

    long_mdct_ = std::make_unique<Mdct>(2 * kLong);
    short_mdct_ = std::make_unique<Mdct>(2 * kShort);
    long_psy_ = std::make_unique<PsyModel>(c.sample_rate, long_bands(c.sample_rate), kLong);
    short_psy_ = std::make_unique<PsyModel>(c.sample_rate, short_bands(c.sample_rate), kShort);
    long_window_.resize(2 * kLong);
    short_window_.resize(2 * kShort);
    for (int n = 0; n < 2 * kLong; ++n)
        long_window_[static_cast<size_t>(n)] = static_cast<float>(std::sin(std::numbers::pi / (2 * kLong) * (n + 0.5)));
    for (int n = 0; n < 2 * kShort; ++n)
        short_window_[static_cast<size_t>(n)] = static_cast<float>(std::sin(std::numbers::pi / (2 * kShort) * (n + 0.5)));
    frame_ = std::make_unique<Frame>();
    open_ = true;
    return AacStatus::ok;
}

std::vector<uint8_t> AacEncoder::audio_specific_config() const {
    return make_audio_specific_config(config_.sample_rate, config_.channels);
}

// Reads config_ without checking open_, so packets can still be wrapped after flush.
std::vector<uint8_t> AacEncoder::to_adts(const AacPacket& packet) const {
    auto out = make_adts_header(config_.sample_rate, config_.channels, packet.data.size(), packet.buffer_fullness);
    out.insert(out.end(), packet.data.begin(), packet.data.end());
    return out;
}

AacStatus AacEncoder::encode(std::span<const uint8_t> pcm, std::vector<AacPacket>& out) {
    if (!open_) return AacStatus::bad_state;
    const size_t bytes_per_sample = config_.format == PcmFormat::s16 ? 2 : 3;
    const size_t frame_bytes = bytes_per_sample * static_cast<size_t>(config_.channels);
    // Input may be cut anywhere, even inside a sample. With 16-bit stereo, 10 bytes yield two
    // sample frames and the last 2 bytes wait for the next call.
    partial_.insert(partial_.end(), pcm.begin(), pcm.end());
    const size_t whole = partial_.size() / frame_bytes;
    const uint8_t* p = partial_.data();
    for (size_t i = 0; i < whole; ++i) {
        for (int ch = 0; ch < config_.channels; ++ch, p += bytes_per_sample) {
            float v;
            if (bytes_per_sample == 2) {
                v = static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8)));
            } else {
                // The three bytes go to the top of the word so that the shift back down extends
                // the sign. Dividing by 256 then gives the 16-bit scale: 00 00 80 becomes
                // -8388608, then -32768.
                int32_t s = (p[0] << 8) | (p[1] << 16) | (p[2] << 24);
                v = static_cast<float>(s >> 8) / 256.0f;
            }
            history_[static_cast<size_t>(ch)].push_back(v);
        }
    }
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<long>(whole * frame_bytes));
    input_samples_ += static_cast<int64_t>(whole);
    while (history_[0].size() >= 3 * kLong) encode_frame(out);
    return AacStatus::ok;
}

// Bytes of an incomplete sample frame in partial_ are not encoded. Afterwards open_ is false, so
// further input needs a new open.
AacStatus AacEncoder::flush(std::vector<AacPacket>& out) {
    if (!open_) return AacStatus::bad_state;
    // The decoder lags one frame: the input is covered once (frames - 1) * 1024 >= samples.
    const int64_t needed = (input_samples_ + kLong - 1) / kLong + 1;
    // One sample needs 2 frames, 1025 need 3, and no input at all still gives 1.
    while (frames_ < needed) {
        // encode leaves fewer than three blocks behind, so this resize only appends silence and
        // never cuts samples.
        for (auto& h : history_) h.resize(3 * kLong, 0.0f);
        encode_frame(out);
    }
    open_ = false;
    return AacStatus::ok;
}

// Fills coef, energy and threshold for one channel. f.layout must be set before the call, since it
// gives the window count and the number of bands to analyse.
void AacEncoder::analyse_channel(int ch, WindowSequence seq, Frame& f) {
    const float* x = history_[static_cast<size_t>(ch)].data();
    float* coef = f.coef[ch];
    float block[2 * kLong];
    if (seq == kEightShort) {
        float sblock[2 * kShort];
        for (int w = 0; w < 8; ++w) {
            // The eight blocks overlap by half and cover samples 448 to 1599 of the 2048. These
            // are the spans where the start and stop windows have their short slopes, so
            // neighbouring frames overlap correctly.
            const float* s = x + 448 + kShort * w;
            for (int i = 0; i < 2 * kShort; ++i) sblock[i] = s[i] * short_window_[static_cast<size_t>(i)];
            short_mdct_->forward(sblock, std::span<float>(coef + w * kShort, kShort));
        }
    } else {
        for (int n = 0; n < 2 * kLong; ++n) {
            float w;
            if (n < kLong) {
                // A stop window rises along the short slope over 448 to 575 to match the last
                // short block before it, then stays flat. Its second half is the normal long
                // slope.
                w = seq == kLongStop ? (n < 448 ? 0.0f : n < 576 ? short_window_[static_cast<size_t>(n - 448)] : 1.0f)
                                     : long_window_[static_cast<size_t>(n)];
            } else {
                // Mirror image of the stop window: flat to 1471, falling along the second half of
                // the short window to 1599, then zero.
                w = seq == kLongStart ? (n < 1472 ? 1.0f : n < 1600 ? short_window_[static_cast<size_t>(n - 1472 + kShort)] : 0.0f)
                                      : long_window_[static_cast<size_t>(n)];
            }
            block[n] = x[n] * w;
        }
        long_mdct_->forward(block, std::span<float>(coef, kLong));
    }
    for (int k = 0; k < kLong; ++k) coef[k] *= kTransformGain;
    const int count = f.layout.max_sfb;
    for (int w = 0; w < f.layout.num_windows; ++w) {
        const PsyModel& psy = f.layout.num_windows == 8 ? *short_psy_ : *long_psy_;
        psy.analyse(coef + w * f.layout.window_length(), count, f.energy[ch][w], f.threshold[ch][w]);
    }
}

namespace {

// Quantises one channel with the thresholds scaled by lambda; a larger lambda allows more noise
// and so coarser steps. Each call rebuilds q and the books from coef, so rate_control can repeat
// it with different values.
void quantize_channel(const IcsLayout& layout, const float* coef, const float (*energy)[kMaxBands],
                      const float (*threshold)[kMaxBands], float lambda, ChannelSpectrum& out) {
    std::fill(out.q.begin(), out.q.end(), 0);
    const int wl = layout.window_length();
    // 1. The scalefactor each band wants: noise at its allowed level, values within range.
    int want[8 * kMaxBands];
    int order[8 * kMaxBands];  // coded bands in bitstream order, as w * kMaxBands + b
    int coded = 0;
    for (int w = 0; w < layout.num_windows; ++w) {
        const float* x = coef + w * wl;
        for (int b = 0; b < layout.max_sfb; ++b) {
            out.book[w][b] = 0;
            const float allowed = threshold[w][b] * lambda;
            // A band whose energy is within the allowed noise is dropped: book 0, q left at zero
            // and no place in the scalefactor chain.
            if (energy[w][b] <= allowed || energy[w][b] < 1e-3f) continue;
            const int lo = layout.bands[static_cast<size_t>(b)], hi = layout.bands[static_cast<size_t>(b) + 1];
            float root_sum = 0, peak = 0;
            for (int k = lo; k < hi; ++k) {
                float a = std::fabs(x[k]);
                root_sum += std::sqrt(a);
                peak = std::max(peak, a);
            }
            // The step is 2^(s/4), with s the scalefactor less its offset. With the 3/4 power
            // quantiser, the noise of a line is about 4/27 * step^1.5 * sqrt(|x|). Setting the
            // band's sum equal to allowed and solving for s gives this formula; floor rounds to
            // the finer side.
            int sf = static_cast<int>(std::floor(kScalefactorOffset + (8.0f / 3.0f) * std::log2(27.0f * allowed / (4.0f * root_sum))));
            // Never so fine that values overflow the largest escape.
            const int finest = static_cast<int>(std::ceil(kScalefactorOffset + 4.0f * std::log2(peak / 165113.0f)));
            // The larger scalefactor is the coarser one, so the range limit wins over the noise
            // target.
            want[w * kMaxBands + b] = std::clamp(std::max(sf, finest), 0, 255);
            order[coded++] = w * kMaxBands + b;
        }
    }
    // 2. Neighbours may differ by 60 at most: only ever raise (coarsen), never clip.
    for (bool changed = true; changed;) {
        // Raising one band can break the pair before it, hence the repeated passes: 50, 60, 200
        // becomes 50, 140, 200 and then 80, 140, 200. It ends because no value is raised above the
        // largest one.
        changed = false;
        for (int i = 1; i < coded; ++i) {
            int& prev = want[order[i - 1]];
            int& cur = want[order[i]];
            if (cur < prev - 60) { cur = prev - 60; changed = true; }
            if (prev < cur - 60) { prev = cur - 60; changed = true; }
        }
    }
    // 3. Quantise; bands that come out all zero leave the chain, so keep it valid as we go.
    int last = -1;
    for (int i = 0; i < coded; ++i) {
        const int w = order[i] / kMaxBands, b = order[i] % kMaxBands;
        const int lo = layout.bands[static_cast<size_t>(b)], hi = layout.bands[static_cast<size_t>(b) + 1];
        int sf = want[order[i]];
        // A band dropped in this loop makes its neighbours adjacent, and they may lie up to 120
        // apart. Clamping against the last band really coded keeps each difference within 60.
        if (last >= 0) sf = std::clamp(sf, last - 60, last + 60);
        int* q = out.q.data() + w * wl;
        quantize_band(coef + w * wl + lo, hi - lo, sf, q + lo);
        int bits;
        const int book = choose_book(q + lo, hi - lo, &bits);
        out.book[w][b] = static_cast<uint8_t>(book);
        if (book) {
            out.sf[w][b] = sf;
            last = sf;
        }
    }
}

} // namespace

// With a null writer this only counts bits, so sizing and writing take the same path and agree.
// The result is in bits, rounded up to whole bytes.
size_t AacEncoder::write_frame(const Frame& f, BitWriter* w, size_t fill_bytes) const {
    BitSink out(w);
    if (config_.channels == 2) {
        out.put(1, 3);                     // id_syn_ele: CPE
        out.put(0, 4);                     // element_instance_tag
        out.put(1, 1);                     // common_window
        // Both channels share this layout, so it is written once here and the two write_ics calls
        // pass false; the mono branch passes true.
        write_ics_info(out, f.layout);
        out.put(f.ms_any ? 1 : 0, 2);      // ms_mask_present
        if (f.ms_any)
            for (int g = 0; g < f.layout.num_windows; ++g)
                for (int b = 0; b < f.layout.max_sfb; ++b) out.put(f.ms[g][b] ? 1 : 0, 1);
        write_ics(out, f.layout, f.spectrum[0], false);
        write_ics(out, f.layout, f.spectrum[1], false);
    } else {
        out.put(0, 3);                     // id_syn_ele: SCE
        out.put(0, 4);
        write_ics(out, f.layout, f.spectrum[0], true);
    }
    while (fill_bytes > 0) {
        // 269 is the most one element can hold: the escape count n - 14 then reaches 255, the
        // limit of its 8 bits. A fill of 300 becomes 269 and 31.
        size_t n = std::min<size_t>(fill_bytes, 269);
        out.put(6, 3);                     // id_syn_ele: FIL
        if (n < 15) {
            out.put(static_cast<uint32_t>(n), 4);
        } else {
            out.put(15, 4);
            out.put(static_cast<uint32_t>(n - 14), 8);  // esc_count
        }
        out.put(0, 8);                     // extension_type EXT_FILL, fill_nibble
        for (size_t i = 1; i < n; ++i) out.put(0xa5, 8);  // fill_byte
        fill_bytes -= n;
    }
    out.put(7, 3);                         // id_syn_ele: END
    size_t bits = out.count();
    // Padding goes through the sink so that a counting pass includes it too.
    if (bits % 8) out.put(0, static_cast<int>(8 - bits % 8));
    if (w) w->align_zero();
    return out.count();
}

// Searches for the smallest lambda, in dB, whose frame fits target_bits, relying on size falling
// as lambda grows. The chosen quantisation is left in f.spectrum.
void AacEncoder::rate_control(Frame& f, double target_bits) {
    const int nch = config_.channels;
    auto trial = [&](float lambda_db) {
        const float lambda = std::pow(10.0f, lambda_db / 10.0f);
        for (int ch = 0; ch < nch; ++ch)
            quantize_channel(f.layout, f.coef[ch], f.energy[ch], f.threshold[ch], lambda, f.spectrum[ch]);
        return static_cast<double>(write_frame(f, nullptr, 0));
    };
    float lo = -30.0f, hi = 30.0f;
    // If even the finest setting fits, its result is kept and the remaining bits go unspent.
    if (trial(lo) <= target_bits) return;
    // Widens the range in 30 dB steps up to 120 dB, where it stops whether the frame fits or not.
    while (trial(hi) > target_bits && hi < 120.0f) {
        lo = hi;
        hi += 30.0f;
    }
    // Each step halves the range, keeping the fitting end in hi. Seven steps narrow the first 60
    // dB to about 0.5 dB.
    for (int i = 0; i < 7; ++i) {
        float mid = 0.5f * (lo + hi);
        if (trial(mid) <= target_bits) hi = mid; else lo = mid;
    }
    // The last trial may have been a midpoint that was too big, so the spectrum is built again for
    // hi.
    trial(hi);
}

// Needs three blocks per channel in history_: two are transformed, and the third is only looked at
// for attacks.
void AacEncoder::encode_frame(std::vector<AacPacket>& out) {
    Frame& f = *frame_;
    const int nch = config_.channels;
    // Window switching: attacks are looked for in this frame's block and the next one,
    // since a short run must be entered through a start window.
    bool attack_next = false;
    for (int ch = 0; ch < nch; ++ch)
        attack_next = attack_next || detect_attack(std::span<const float>(history_[static_cast<size_t>(ch)]).subspan(kLong, 2 * kLong));
    bool attack_now = false;
    for (int ch = 0; ch < nch; ++ch)
        attack_now = attack_now || detect_attack(std::span<const float>(history_[static_cast<size_t>(ch)]).first(2 * kLong));
    WindowSequence seq;
    // A start window must be followed by short blocks. A short run goes on while an attack lies in
    // this block or the next, because a stop window ends in a long slope that short blocks cannot
    // follow. An attack in either channel switches both.
    if (previous_ == kLongStart) seq = kEightShort;
    else if (previous_ == kEightShort) seq = (attack_now || attack_next) ? kEightShort : kLongStop;
    else seq = attack_next ? kLongStart : kOnlyLong;

    f.layout.sequence = seq;
    f.layout.num_windows = seq == kEightShort ? 8 : 1;
    f.layout.bands = seq == kEightShort ? short_bands(config_.sample_rate) : long_bands(config_.sample_rate);
    const int cutoff = seq == kEightShort ? cutoff_short_ : cutoff_long_;
    // Counts the bands that start below the cutoff, so the last one may reach past it.
    int max_sfb = 0;
    while (max_sfb + 1 < static_cast<int>(f.layout.bands.size()) && f.layout.bands[static_cast<size_t>(max_sfb)] < cutoff) ++max_sfb;
    f.layout.max_sfb = max_sfb;

    for (int ch = 0; ch < nch; ++ch) analyse_channel(ch, seq, f);

    f.ms_any = false;
    if (nch == 2) {
        const int wl = f.layout.window_length();
        for (int w = 0; w < f.layout.num_windows; ++w) {
            for (int b = 0; b < max_sfb; ++b) {
                float* l = f.coef[0] + w * wl;
                float* r = f.coef[1] + w * wl;
                float em = 0, es = 0;
                for (int k = f.layout.bands[static_cast<size_t>(b)]; k < f.layout.bands[static_cast<size_t>(b) + 1]; ++k) {
                    float m = 0.5f * (l[k] + r[k]), s = 0.5f * (l[k] - r[k]);
                    em += m * m;
                    es += s * s;
                }
                const float el = f.energy[0][w][b], er = f.energy[1][w][b];
                // Mid/side is used only when one of the two is well below the weaker channel.
                // Identical channels give es = 0 and qualify; with one channel silent the right
                // side is 0 and the band stays left/right.
                const bool use = std::min(em, es) < 0.5f * std::min(el, er);
                f.ms[w][b] = use;
                if (!use) continue;
                f.ms_any = true;
                for (int k = f.layout.bands[static_cast<size_t>(b)]; k < f.layout.bands[static_cast<size_t>(b) + 1]; ++k) {
                    float m = 0.5f * (l[k] + r[k]), s = 0.5f * (l[k] - r[k]);
                    l[k] = m;
                    r[k] = s;
                }
                // Noise in M and S adds up in both L and R.
                const float t = 0.5f * std::min(f.threshold[0][w][b], f.threshold[1][w][b]);
                // With noise t in each of M and S, left and right each get 2t, which is the
                // smaller of the two old thresholds.
                f.threshold[0][w][b] = f.threshold[1][w][b] = t;
                // quantize_channel compares energy with threshold, so the energies must now
                // describe M and S.
                f.energy[0][w][b] = em;
                f.energy[1][w][b] = es;
            }
        }
    }

    const double usable = std::min(average_bits_ + reservoir_, double(kMaxFrameBitsPerChannel * nch)) - 8;
    // Frames around an attack may draw more of the saved bits. With an average of 2972 and 4000
    // saved, a steady frame aims at 3972 bits and a start or short frame at 5372.
    double target = seq == kEightShort || seq == kLongStart ? average_bits_ + 0.6 * reservoir_
                                                             : average_bits_ + 0.25 * reservoir_;
    rate_control(f, std::min(target, usable));

    size_t bits = write_frame(f, nullptr, 0);
    // A frame below the average adds to the reservoir and one above it draws from it.
    reservoir_ += average_bits_ - static_cast<double>(bits);
    size_t fill = 0;
    if (reservoir_ > reservoir_max_) {
        // Constant rate: bits the reservoir cannot hold go out as fill.
        double excess = reservoir_ - reservoir_max_;
        // Rounded up so the reservoir ends at or below its limit. An excess of 100 bits gives 13
        // bytes, and the element header comes on top, so the real growth is measured by counting
        // again.
        fill = static_cast<size_t>(std::ceil(excess / 8.0));
        size_t padded = write_frame(f, nullptr, fill);
        reservoir_ -= static_cast<double>(padded - bits);
        bits = padded;
    }
    BitWriter w;
    write_frame(f, &w, fill);
    // Expressed in units of 32 bits per channel. A negative reservoir is reported as 0, and the
    // cap stays below 0x7ff, which ADTS uses to signal variable rate.
    const auto fullness = static_cast<uint32_t>(std::max(0.0, reservoir_) / (32.0 * nch));
    out.push_back(AacPacket{w.take(), frames_ * kLong - kPriming, std::min<uint32_t>(fullness, 0x7fe)});

    previous_ = seq;
    ++frames_;
    // Drops one block only: the second half of this frame's block is the first half of the next
    // one.
    for (auto& h : history_) h.erase(h.begin(), h.begin() + kLong);
}

} // namespace kmedia::aac
