// AAC-LC decoder: raw frames (from MP4) or ADTS frames in, interleaved 16-bit PCM
// out, 1024 samples per channel a frame. Mono and stereo; M/S and intensity
// stereo, noise substitution, pulse data and TNS. Other object types, channel
// layouts and tools are refused with unsupported, broken frames with malformed;
// after an error the next frame decodes normally.
#pragma once

#include "media/aac/encoder.h"
#include "media/aac/mdct.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kmedia::aac {

class AacDecoder {
public:
    AacDecoder();
    ~AacDecoder();
    // From an AudioSpecificConfig (MP4 esds).
    AacStatus open(std::span<const uint8_t> audio_specific_config);
    AacStatus open(uint32_t sample_rate, int channels);
    // One raw_data_block; appends 1024 * channels() samples on success.
    AacStatus decode_frame(std::span<const uint8_t> frame, std::vector<int16_t>& pcm);
    // One ADTS frame (header included); opens or reopens from the header.
    // frame_size gets the whole frame's length when the header is valid.
    AacStatus decode_adts_frame(std::span<const uint8_t> bytes, std::vector<int16_t>& pcm, size_t& frame_size);

    int channels() const { return channels_; }
    uint32_t sample_rate() const { return sample_rate_; }

private:
    struct Ics;
    struct Channel {
        std::vector<float> overlap = std::vector<float>(1024, 0.0f);
        int previous_shape = 0;
    };
    AacStatus decode_ics(BitReader& r, Ics& ics, bool common_window);
    AacStatus decode_element(BitReader& r, int id, float* out[2], bool& done);
    void synthesize(Ics& ics, Channel& ch, float* out);

    uint32_t sample_rate_ = 0;
    int channels_ = 0;
    bool open_ = false;
    uint32_t noise_seed_ = 0x1f2e3d4c;
    std::vector<Channel> state_;
    std::unique_ptr<Mdct> long_mdct_, short_mdct_;
    std::unique_ptr<Ics> ics_[2];
};

} // namespace kmedia::aac
