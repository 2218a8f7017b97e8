/*
 * Gathers interleaved little-endian PCM into per-channel float buffers and codes a frame whenever
 * kFrameSamples have arrived. encode_frame filters the samples into subbands, picks scale factors,
 * gets signal-to-mask ratios from the psychoacoustic model, shares out the bits and sends the
 * packed frame to the sink. The buffers keep kHistory older samples in front of the new ones, and
 * the filters and padding remainder also carry over between frames. configure must succeed before
 * encode or flush will run.
 */
#include "media/mpa/layer2_encoder.h"

#include "media/core/bits.h"
#include "media/mpa/frame_header.h"
#include "media/mpa/layer2_tables.h"
#include "media/mpa/scalefactors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace kmedia::mpa {
namespace {

// Number of scale factors sent for each selection value; it must agree with the switch in
// encode_frame that writes them.
constexpr int kScfsiCount[4] = {3, 2, 1, 2};

// Three scale factor indices to a selection: neighbours within one step (2 dB)
// share the larger factor.
int choose_scfsi(int s[3]) {
    // A smaller index means a larger factor, so taking the minimum keeps shared samples in range.
    // {5, 6, 5} becomes {5, 5, 5} with selection 2; {3, 4, 9} becomes {3, 3, 9} with selection 1.
    // The array is changed in place, and the caller quantizes with the result.
    const int m = std::min({s[0], s[1], s[2]});
    if (s[0] - m <= 1 && s[1] - m <= 1 && s[2] - m <= 1) {
        s[0] = s[1] = s[2] = m;
        return 2;
    }
    if (std::abs(s[0] - s[1]) <= 1) {
        s[0] = s[1] = std::min(s[0], s[1]);
        return 1;
    }
    if (std::abs(s[1] - s[2]) <= 1) {
        s[1] = s[2] = std::min(s[1], s[2]);
        return 3;
    }
    return 0;
}

int sample_bits(int cls) {
    // A frame has 36 samples per subband. Grouped classes spend q.bits on a triplet, the others on
    // each sample.
    const QuantClass& q = kQuantClasses[cls];
    return q.grouped ? 12 * q.bits : 36 * q.bits;
}

} // namespace

Layer2Encoder::Layer2Encoder() = default;
Layer2Encoder::~Layer2Encoder() = default;

EncodeStatus Layer2Encoder::configure(const EncoderConfig& config) {
    // Cleared first, so a rejected configuration leaves the encoder refusing input instead of
    // running on a mix of old and new settings.
    configured_ = false;
    rate_index_ = -1;
    for (int i = 0; i < 3; ++i)
        if (kSampleRates[i] == config.sample_rate) rate_index_ = i;
    bitrate_index_ = -1;
    for (int i = 1; i < 15; ++i)
        if (kBitrates[i] == config.bitrate_kbps) bitrate_index_ = i;
    if (rate_index_ < 0 || bitrate_index_ < 0) return EncodeStatus::invalid_config;
    if (config.channels != 1 && config.channels != 2) return EncodeStatus::invalid_config;
    if (config.bits_per_sample != 16 && config.bits_per_sample != 24) return EncodeStatus::invalid_config;
    const int per_channel = config.bitrate_kbps / config.channels;
    // The two high-rate allocation tables only: 56 kbit/s per channel and up.
    if (per_channel < 56 || per_channel > 192) return EncodeStatus::invalid_config;
    config_ = config;
    sblimit_ = subband_limit(config.sample_rate, per_channel);
    padding_rest_ = 0;
    frames_ = 0;
    filled_ = 0;
    // The first frame sees silence as its history.
    for (auto& in : input_) in.assign(kHistory + kFrameSamples, 0.0f);
    for (auto& a : analysis_) a = AnalysisFilter{};
    psycho_ = std::make_unique<PsychoModel>(config.sample_rate);
    configured_ = true;
    return EncodeStatus::ok;
}

size_t Layer2Encoder::nominal_frame_bytes() const {
    return static_cast<size_t>(144000 * config_.bitrate_kbps / config_.sample_rate);
}

EncodeStatus Layer2Encoder::encode(std::span<const uint8_t> pcm, PacketSink& sink) {
    if (!configured_) return EncodeStatus::not_configured;
    const int bytes = config_.bits_per_sample / 8;
    const size_t frame_bytes = size_t(bytes) * config_.channels;
    // A partial sample frame is refused before any input is consumed, so channels cannot slip out
    // of step.
    if (pcm.size() % frame_bytes) return EncodeStatus::invalid_input;
    const size_t count = pcm.size() / frame_bytes;
    const uint8_t* p = pcm.data();
    for (size_t i = 0; i < count; ++i) {
        for (int ch = 0; ch < config_.channels; ++ch, p += bytes) {
            // The 24-bit case loads the bytes into the top of a 32-bit word, so shifting right by
            // 8 extends the sign: ff ff ff becomes -1.
            float v;
            if (bytes == 2)
                v = static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0f;
            else
                v = static_cast<float>(static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 |
                                                            uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
            input_[ch][kHistory + filled_] = v;
        }
        // encode_frame sets filled_ back to 0, which keeps the write index inside the buffer. If
        // the sink fails, the rest of this input is dropped.
        if (++filled_ == kFrameSamples && !encode_frame(sink)) return EncodeStatus::sink_failed;
    }
    return EncodeStatus::ok;
}

EncodeStatus Layer2Encoder::flush(PacketSink& sink) {
    if (!configured_) return EncodeStatus::not_configured;
    // The filter bank delays by 481 samples: code at least that much silence.
    int silence = 0;
    // Runs until the frame is full and enough silence has gone in. With 1000 samples waiting, 152
    // zeros complete the frame but fall short of 481, so a further frame of silence follows.
    while (filled_ > 0 || silence < 481) {
        for (int ch = 0; ch < config_.channels; ++ch) input_[ch][kHistory + filled_] = 0;
        ++silence;
        if (++filled_ == kFrameSamples && !encode_frame(sink)) return EncodeStatus::sink_failed;
    }
    return EncodeStatus::ok;
}

bool Layer2Encoder::encode_frame(PacketSink& sink) {
    const int nch = config_.channels;
    const int sblimit = sblimit_;
    // Subband samples: [ch][36][32].
    float sb[2][36][32];
    for (int ch = 0; ch < nch; ++ch)
        for (int t = 0; t < 36; ++t) analysis_[ch].process(&input_[ch][kHistory + t * 32], sb[ch][t]);

    int scf[2][32][3];
    int scfsi[2][32];
    std::array<float, 32> smr[2];
    // Zeroed because the loop below fills only subbands under sblimit, yet the model receives the
    // whole array.
    std::array<float, 32> peaks[2] = {};
    for (int ch = 0; ch < nch; ++ch) {
        std::array<float, 32>& peak = peaks[ch];
        for (int s = 0; s < sblimit; ++s) {
            for (int part = 0; part < 3; ++part) {
                float m = 0;
                for (int t = part * 12; t < part * 12 + 12; ++t) m = std::max(m, std::fabs(sb[ch][t][s]));
                scf[ch][s][part] = scalefactor_index(m);
                peak[s] = std::max(peak[s], m);
            }
            scfsi[ch][s] = choose_scfsi(scf[ch][s]);
        }
    }
    // Reads history and new samples together, so it must run before the buffer is shifted at the
    // end.
    psycho_->smr(input_[0].data(), nch == 2 ? input_[1].data() : nullptr, peaks, smr);

    FrameHeader h;
    h.bitrate_index = bitrate_index_;
    h.sample_rate_index = rate_index_;
    h.mode = nch == 2 ? ChannelMode::stereo : ChannelMode::mono;
    h.protection = config_.crc;
    const int rate = config_.sample_rate;
    // Accumulates the bytes lost to truncation, in units of 1/rate. At 192 kbit/s and 44100 Hz
    // each frame adds 41400: the first stays unpadded, the second reaches 82800, gets a padding
    // byte and leaves 38700.
    padding_rest_ += (144000 * config_.bitrate_kbps) % rate;
    if (padding_rest_ >= rate) {
        padding_rest_ -= rate;
        h.padding = true;
    }
    const int frame_bits = static_cast<int>(h.frame_bytes()) * 8;

    // Greedy allocation: raise the subband with the lowest mask-to-noise ratio.
    int alloc[2][32] = {};
    float mnr[2][32];
    // Header, CRC and allocation fields are paid for up front; the loop below spends what remains
    // on samples, selections and scale factors.
    int available = frame_bits - 32 - (config_.crc ? 16 : 0);
    for (int s = 0; s < sblimit; ++s) available -= alloc_row(s).nbal * nch;
    for (int ch = 0; ch < nch; ++ch)
        for (int s = 0; s < sblimit; ++s) mnr[ch][s] = -smr[ch][s];
    // Cost of the next step of each subband, INT_MAX when it has none.
    int next_cost[2][32];
    auto step_cost = [&](int ch, int s) {
        const AllocRow& row = alloc_row(s);
        const int a = alloc[ch][s];
        // A subband has no further step when its field can hold no larger value or the table marks
        // the next entry negative.
        if (a + 1 >= (1 << row.nbal) || row.cls[a + 1] < 0) return INT_MAX;
        // A step replaces the coarser samples, so only the difference counts. The first step also
        // pays for the selection and its factors: 8 bits for selection 2, 20 for selection 0.
        int cost = sample_bits(row.cls[a + 1]) - (a ? sample_bits(row.cls[a]) : 0);
        if (a == 0) cost += 2 + 6 * kScfsiCount[scfsi[ch][s]];
        return cost;
    };
    for (int ch = 0; ch < nch; ++ch)
        for (int s = 0; s < sblimit; ++s) next_cost[ch][s] = step_cost(ch, s);
    // A subband whose next step no longer fits is passed over while cheaper ones may still gain.
    // The loop ends because each round uses up one of a finite number of steps.
    for (;;) {
        int best_ch = -1, best_sb = -1;
        float best = 1e30f;
        for (int ch = 0; ch < nch; ++ch)
            for (int s = 0; s < sblimit; ++s)
                if (next_cost[ch][s] <= available && mnr[ch][s] < best) {
                    best = mnr[ch][s];
                    best_ch = ch;
                    best_sb = s;
                }
        if (best_ch < 0) break;
        available -= next_cost[best_ch][best_sb];
        const int a = ++alloc[best_ch][best_sb];
        mnr[best_ch][best_sb] = kQuantClasses[alloc_row(best_sb).cls[a]].snr_db - smr[best_ch][best_sb];
        next_cost[best_ch][best_sb] = step_cost(best_ch, best_sb);
    }

    BitWriter w;
    w.put_bits(h.pack(), 32);
    if (config_.crc) w.put_bits(0, 16);  // patched below
    for (int s = 0; s < sblimit; ++s)
        for (int ch = 0; ch < nch; ++ch) w.put_bits(alloc[ch][s], alloc_row(s).nbal);
    for (int s = 0; s < sblimit; ++s)
        for (int ch = 0; ch < nch; ++ch)
            if (alloc[ch][s]) w.put_bits(scfsi[ch][s], 2);
    // Marks the end of the allocation and selection bits, the same point at which the decoder
    // checks its CRC.
    const size_t crc_end = w.bit_position();
    for (int s = 0; s < sblimit; ++s)
        for (int ch = 0; ch < nch; ++ch) {
            if (!alloc[ch][s]) continue;
            // Omits the factors that choose_scfsi made equal; the decoder's matching switch copies
            // them back.
            const int* f = scf[ch][s];
            switch (scfsi[ch][s]) {
            case 0: w.put_bits(f[0], 6); w.put_bits(f[1], 6); w.put_bits(f[2], 6); break;
            case 1: w.put_bits(f[0], 6); w.put_bits(f[2], 6); break;
            case 2: w.put_bits(f[0], 6); break;
            case 3: w.put_bits(f[0], 6); w.put_bits(f[1], 6); break;
            }
        }
    for (int gr = 0; gr < 12; ++gr)
        for (int s = 0; s < sblimit; ++s)
            for (int ch = 0; ch < nch; ++ch) {
                if (!alloc[ch][s]) continue;
                const QuantClass& q = kQuantClasses[alloc_row(s).cls[alloc[ch][s]]];
                const float inv = 1.0f / scalefactor_value(scf[ch][s][gr / 4]);
                int c[3];
                for (int i = 0; i < 3; ++i) {
                    const float x = sb[ch][gr * 3 + i][s] * inv;
                    // x lies in [-1, 1] (beyond only when clipping), so truncation is floor.
                    c[i] = std::clamp(static_cast<int>((x + 1.0f) * q.levels * 0.5f), 0, q.levels - 1);
                }
                if (q.grouped)
                    w.put_bits(static_cast<uint32_t>(c[0] + q.levels * (c[1] + q.levels * c[2])), q.bits);
                else
                    for (int i = 0; i < 3; ++i) w.put_bits(static_cast<uint32_t>(c[i]), q.bits);
            }
    frame_ = w.take();
    frame_.resize(frame_bits / 8, 0);  // ancillary space stays zero
    if (config_.crc) {
        // frame_crc skips bytes 4 and 5, so the zero placeholder does not affect the result.
        const uint16_t crc = frame_crc(frame_.data(), crc_end);
        frame_[4] = static_cast<uint8_t>(crc >> 8);
        frame_[5] = static_cast<uint8_t>(crc);
    }

    // Keep the tail of this frame as the next frame's history.
    for (int ch = 0; ch < nch; ++ch)
        std::memmove(input_[ch].data(), input_[ch].data() + kFrameSamples, kHistory * sizeof(float));
    // Buffers and counters are settled before the sink is called, so a failed write still leaves
    // the encoder at a frame boundary.
    filled_ = 0;
    const int64_t first = frames_++ * kFrameSamples;
    return sink.on_packet(frame_, first);
}

} // namespace kmedia::mpa
