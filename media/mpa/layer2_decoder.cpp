/*
 * Collects bytes in a buffer, finds frames in it and turns each into PCM. decode and finish both
 * go through run, which moves start_ past what it has used and hands whole frames to decode_frame.
 * The consumed part is erased only at the next decode call. Filter history in synthesis_ carries
 * over from frame to frame, so frames must be decoded in stream order, with a reset after a jump.
 */
#include "media/mpa/layer2_decoder.h"

#include "media/core/bits.h"
#include "media/mpa/layer2_tables.h"
#include "media/mpa/scalefactors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kmedia::mpa {

DecodeStatus Layer2Decoder::decode(std::span<const uint8_t> bytes, std::vector<int16_t>& pcm) {
    // Drop consumed input before growing the buffer, so it holds a few frames at most.
    if (start_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return run(pcm, false);
}

void Layer2Decoder::finish(std::vector<int16_t>& pcm) {
    run(pcm, true);
    buffer_.clear();
    start_ = 0;
}

void Layer2Decoder::reset() {
    buffer_.clear();
    start_ = 0;
    for (auto& s : synthesis_) s = SynthesisFilter{};
}

DecodeStatus Layer2Decoder::run(std::vector<int16_t>& pcm, bool final) {
    DecodeStatus status = DecodeStatus::ok;
    const size_t n = buffer_.size();
    while (start_ + 4 <= n) {
        FrameHeader h;
        const uint8_t* p = buffer_.data() + start_;
        if (!FrameHeader::parse(p, h)) {
            // Resynchronises one byte at a time, since a header may begin at any byte offset.
            ++start_;
            ++stats_.skipped_bytes;
            continue;
        }
        const size_t len = h.frame_bytes();
        if (start_ + len > n) break;  // wait for the rest
        // A frame is believed when the next header follows it (or the stream ends).
        FrameHeader next;
        // Requiring a second header exactly one frame length on filters out sync patterns that
        // occur by chance inside audio data. With too little input to look, only the final run
        // accepts the frame.
        const bool confirmed = start_ + len + 4 <= n ? FrameHeader::parse(p + len, next)
                                                     : final;
        if (!confirmed) {
            if (start_ + len + 4 > n) break;  // wait for the next header
            ++start_;
            ++stats_.skipped_bytes;
            continue;
        }
        bool unsupported = false;
        // A damaged frame still appends its length in silence, while an unsupported one appends
        // nothing. Both are stepped over as a whole.
        if (!decode_frame(p, h, pcm, unsupported)) {
            if (unsupported) status = DecodeStatus::unsupported;
            else ++stats_.bad_frames;
        } else {
            ++stats_.frames;
        }
        start_ += len;
    }
    if (final && start_ < n) stats_.skipped_bytes += static_cast<int64_t>(n - start_), start_ = n;
    return status;
}

bool Layer2Decoder::decode_frame(const uint8_t* p, const FrameHeader& h, std::vector<int16_t>& pcm,
                                 bool& unsupported) {
    const int nch = h.channels();
    // Stereo at 96 kbit/s gives 48 per channel and is refused; mono at the same rate passes.
    const int per_channel = h.bitrate_kbps() / nch;
    if (per_channel < 56) {
        unsupported = true;  // the low-rate tables (B.2c, B.2d) are not implemented
        return false;
    }
    const int sblimit = subband_limit(h.sample_rate(), per_channel);
    // Subbands from bound upward share one allocation and one set of sample codes between the
    // channels. A mode_extension of 1 puts the bound at 8, unless sblimit is lower.
    const int bound = h.mode == ChannelMode::joint_stereo ? std::min(sblimit, 4 + 4 * h.mode_extension) : sblimit;
    if (sample_rate_ != h.sample_rate() || channels_ != nch) {
        sample_rate_ = h.sample_rate();
        channels_ = nch;
        // History from another rate or channel layout would leak into the new stream's first
        // samples.
        for (auto& s : synthesis_) s = SynthesisFilter{};
    }

    BitReader r(std::span<const uint8_t>(p, h.frame_bytes()));
    r.skip_bits(32);
    const uint32_t crc_word = h.protection ? r.get_bits(16) : 0;
    int alloc[2][32] = {};
    for (int s = 0; s < sblimit; ++s) {
        const int nbal = alloc_row(s).nbal;
        if (s < bound) {
            for (int ch = 0; ch < nch; ++ch) alloc[ch][s] = static_cast<int>(r.get_bits(nbal));
        } else {
            alloc[0][s] = alloc[1][s] = static_cast<int>(r.get_bits(nbal));
        }
    }
    // Parsing continues after a bad allocation, but the sample loop tests this flag before it
    // starts, so a negative class never indexes kQuantClasses there.
    bool valid = true;
    for (int ch = 0; ch < nch; ++ch)
        for (int s = 0; s < sblimit; ++s)
            if (alloc[ch][s] && alloc_row(s).cls[alloc[ch][s]] < 0) valid = false;
    int scfsi[2][32] = {};
    for (int s = 0; s < sblimit; ++s)
        for (int ch = 0; ch < nch; ++ch)
            if (alloc[ch][s]) scfsi[ch][s] = static_cast<int>(r.get_bits(2));
    // A protected frame whose allocation fails its CRC would decode to noise.
    if (h.protection && frame_crc(p, r.bit_position()) != crc_word) valid = false;
    int scf[2][32][3] = {};
    for (int s = 0; s < sblimit; ++s)
        for (int ch = 0; ch < nch; ++ch) {
            if (!alloc[ch][s]) continue;
            int* f = scf[ch][s];
            // Expands the transmitted factors to three, one for each third of the frame, so the
            // sample loop needs no knowledge of the selection.
            switch (scfsi[ch][s]) {
            case 0: f[0] = r.get_bits(6); f[1] = r.get_bits(6); f[2] = r.get_bits(6); break;
            case 1: f[0] = f[1] = r.get_bits(6); f[2] = r.get_bits(6); break;
            case 2: f[0] = f[1] = f[2] = r.get_bits(6); break;
            case 3: f[0] = r.get_bits(6); f[1] = f[2] = r.get_bits(6); break;
            }
        }
    float sb[2][36][32] = {};
    for (int gr = 0; gr < 12 && valid; ++gr)
        for (int s = 0; s < sblimit; ++s) {
            int codes[2][3] = {};
            for (int ch = 0; ch < nch; ++ch) {
                if (!alloc[ch][s]) continue;
                const QuantClass& q = kQuantClasses[alloc_row(s).cls[alloc[ch][s]]];
                if (ch == 1 && s >= bound) {
                    // Relies on channel 0 being read first in this pass. Each channel still
                    // applies its own scale factors below.
                    std::memcpy(codes[1], codes[0], sizeof codes[0]);  // intensity: shared samples
                } else if (q.grouped) {
                    // One codeword holds three base-levels digits, the first sample lowest. With 3
                    // levels, 5 yields 2, 1, 0; 31 yields 1, 1, 0 and leaves 1, which no valid
                    // triplet can do.
                    uint32_t v = r.get_bits(q.bits);
                    for (int i = 0; i < 3; ++i) {
                        codes[ch][i] = static_cast<int>(v % q.levels);
                        v /= q.levels;
                    }
                    if (v) valid = false;
                } else {
                    for (int i = 0; i < 3; ++i) codes[ch][i] = static_cast<int>(r.get_bits(q.bits));
                }
                const float scale = scalefactor_value(scf[ch][s][gr / 4]);
                for (int i = 0; i < 3; ++i) {
                    if (codes[ch][i] >= q.levels) valid = false;
                    // Maps codes to evenly spaced values around zero: with 3 levels, codes 0, 1
                    // and 2 become -2/3, 0 and 2/3 of the scale factor.
                    sb[ch][gr * 3 + i][s] = (2.0f * codes[ch][i] - (q.levels - 1)) / q.levels * scale;
                }
            }
        }
    if (r.overrun()) valid = false;
    // The zeros still run through the synthesis filter, so the previous frame's tail fades out
    // properly and the history stays in step.
    if (!valid) std::memset(sb, 0, sizeof sb);  // keep time: a damaged frame plays as silence

    const size_t base = pcm.size();
    pcm.resize(base + size_t(kFrameSamples) * nch);
    int16_t* out = pcm.data() + base;
    for (int t = 0; t < 36; ++t)
        for (int ch = 0; ch < nch; ++ch) {
            float o[32];
            synthesis_[ch].process(sb[ch][t], o);
            for (int j = 0; j < 32; ++j) {
                // Clamping must precede the narrowing: a sample of 1.0 scales to 32768, one more
                // than int16_t can hold.
                const float v = std::clamp(o[j] * 32768.0f, -32768.0f, 32767.0f);
                out[(t * 32 + j) * nch + ch] = static_cast<int16_t>(std::lrint(v));
            }
        }
    return valid;
}

} // namespace kmedia::mpa
