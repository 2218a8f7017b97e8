// AAC-LC encoder: interleaved 16- or 24-bit PCM in, raw AAC frames out (one
// raw_data_block of 1024 samples per channel each), at a constant bitrate with
// a bit reservoir.
#pragma once

#include "media/aac/mdct.h"
#include "media/aac/psy_model.h"
#include "media/aac/section_coder.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kmedia::aac {

enum class AacStatus { ok, invalid_argument, bad_state, malformed, unsupported };
const char* to_string(AacStatus status);

enum class PcmFormat { s16, s24 };  // little-endian; s24 packed in three bytes

struct AacEncoderConfig {
    uint32_t sample_rate = 48000;  // 32000, 44100 or 48000
    int channels = 2;              // 1 or 2
    uint32_t bitrate = 192000;     // total bits per second, 96000..256000 for stereo
    PcmFormat format = PcmFormat::s16;
};

// The one place an encoder configuration is checked and clamped: the bitrate is
// brought into 48..160 kbit/s per channel; anything else wrong is refused.
AacStatus validate(AacEncoderConfig& config);

struct AacPacket {
    std::vector<uint8_t> data;  // one raw frame
    int64_t pts = 0;            // first sample it codes; the first packet's is -1024 (priming)
    uint32_t buffer_fullness = 0x7ff;  // bit reservoir after this frame, 32-bit words per channel
};

class AacEncoder {
public:
    static constexpr int kFrameSamples = 1024;
    static constexpr int kPriming = 1024;  // samples a decoder outputs before the input

    AacEncoder();
    ~AacEncoder();
    AacStatus open(const AacEncoderConfig& config);
    // Appends every frame that the new samples complete. Any number of bytes; a
    // partial sample waits for the next call.
    AacStatus encode(std::span<const uint8_t> pcm, std::vector<AacPacket>& out);
    // Codes the rest, padded with silence; the encoder is closed afterwards.
    AacStatus flush(std::vector<AacPacket>& out);

    const AacEncoderConfig& config() const { return config_; }
    std::vector<uint8_t> audio_specific_config() const;
    // ADTS header plus the frame (its reservoir state in adts_buffer_fullness).
    std::vector<uint8_t> to_adts(const AacPacket& packet) const;

private:
    struct Frame;
    void encode_frame(std::vector<AacPacket>& out);
    void analyse_channel(int ch, WindowSequence seq, Frame& f);
    void rate_control(Frame& f, double target_bits);
    size_t write_frame(const Frame& f, BitWriter* w, size_t fill_bits) const;

    AacEncoderConfig config_;
    bool open_ = false;
    std::vector<std::vector<float>> history_;   // per channel, from (k-1)*1024 for frame k
    std::vector<uint8_t> partial_;
    int64_t input_samples_ = 0;
    int64_t frames_ = 0;
    WindowSequence previous_ = kOnlyLong;
    double average_bits_ = 0;
    double reservoir_ = 0;
    double reservoir_max_ = 0;
    int cutoff_long_ = 1024, cutoff_short_ = 128;
    std::unique_ptr<Mdct> long_mdct_, short_mdct_;
    std::unique_ptr<PsyModel> long_psy_, short_psy_;
    std::vector<float> long_window_, short_window_;
    std::unique_ptr<Frame> frame_;
};

} // namespace kmedia::aac
