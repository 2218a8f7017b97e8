// MPEG-1 Audio Layer II decoder: a byte stream in (any chunking), interleaved
// 16-bit PCM out. Finds frames by their headers, skips damaged ones, and keeps
// at most a few frames of input buffered.
#pragma once

#include "media/mpa/filterbank.h"
#include "media/mpa/frame_header.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kmedia::mpa {

enum class DecodeStatus { ok, unsupported };

struct DecoderStats {
    int64_t frames = 0;          // frames decoded
    int64_t skipped_bytes = 0;   // bytes dropped while looking for a frame
    int64_t bad_frames = 0;      // frames with impossible content, output as silence
};

class Layer2Decoder {
public:
    // Appends the PCM of every complete frame in `bytes` (plus what was buffered)
    // to `pcm`. unsupported: the stream uses a rate or mode outside Layer II's
    // high-rate tables; the frame is skipped.
    DecodeStatus decode(std::span<const uint8_t> bytes, std::vector<int16_t>& pcm);
    // Decodes a final frame that lacks only its next header for confirmation.
    void finish(std::vector<int16_t>& pcm);
    // Forgets buffered input and the filter bank's history (after a seek).
    void reset();
    // Input held back: a frame waiting for its successor's header, or a partial one.
    std::span<const uint8_t> buffered() const { return {buffer_.data() + start_, buffer_.size() - start_}; }

    int sample_rate() const { return sample_rate_; }
    int channels() const { return channels_; }
    const DecoderStats& stats() const { return stats_; }

private:
    // False when the frame's content is impossible.
    bool decode_frame(const uint8_t* p, const FrameHeader& h, std::vector<int16_t>& pcm, bool& unsupported);
    DecodeStatus run(std::vector<int16_t>& pcm, bool final);

    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    int sample_rate_ = 0, channels_ = 0;
    SynthesisFilter synthesis_[2];
    DecoderStats stats_;
};

} // namespace kmedia::mpa
