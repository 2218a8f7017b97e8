// MPEG-1 Audio Layer II encoder: interleaved 16- or 24-bit PCM in, one frame of
// 1152 samples per channel out to a sink, stereo (or mono) at 32, 44.1 or 48 kHz.
#pragma once

#include "media/mpa/filterbank.h"
#include "media/mpa/psycho_model.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kmedia::mpa {

enum class EncodeStatus { ok, invalid_config, not_configured, invalid_input, sink_failed };

struct EncoderConfig {
    int sample_rate = 48000;   // 32000, 44100 or 48000
    int channels = 2;          // 1 or 2
    int bitrate_kbps = 256;    // a Layer II rate; 128..384 for stereo, 64..192 mono
    int bits_per_sample = 16;  // 16 or 24, little-endian signed
    bool crc = false;          // protect each frame's header and allocation with a CRC
};

// Receives each frame. `first_sample` is the index (per channel) of the frame's
// first input sample. Returning false makes the encoder report sink_failed.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual bool on_packet(std::span<const uint8_t> frame, int64_t first_sample) = 0;
};

class Layer2Encoder {
public:
    Layer2Encoder();
    ~Layer2Encoder();

    EncodeStatus configure(const EncoderConfig& config);
    // PCM bytes: whole sample frames (channels x bytes per sample) only.
    EncodeStatus encode(std::span<const uint8_t> pcm, PacketSink& sink);
    // Codes what is buffered, padded with silence, plus enough to flush the filter delay.
    EncodeStatus flush(PacketSink& sink);
    // Frame size in bytes without padding, for muxers sizing their buffers.
    size_t nominal_frame_bytes() const;

private:
    bool encode_frame(PacketSink& sink);

    EncoderConfig config_;
    bool configured_ = false;
    int bitrate_index_ = 0, rate_index_ = 0, sblimit_ = 27;
    int padding_rest_ = 0;
    int64_t frames_ = 0;
    static constexpr int kHistory = 192;  // samples before the frame for the spectrum
    std::vector<float> input_[2];  // kHistory + 1152 per channel
    int filled_ = 0;               // new samples in input_ (after the history)
    AnalysisFilter analysis_[2];
    std::unique_ptr<PsychoModel> psycho_;
    std::vector<uint8_t> frame_;
};

} // namespace kmedia::mpa
