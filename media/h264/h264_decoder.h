// H.264 decoder for progressive streams with I and P slices, CAVLC or CABAC
// (Baseline, Constrained Baseline, and Main without B slices or weighted
// prediction). Streams using anything else are refused with a message,
// never guessed at.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "media/h264/h264_types.h"

namespace kmedia {

namespace h264 {
class DecoderCore;
}

class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder&) = delete;
    H264Decoder& operator=(const H264Decoder&) = delete;

    void set_sink(Yuy2FrameSink* sink);
    // Parameter sets from an avcC box (AVCDecoderConfigurationRecord).
    H264Error configure_avcc(std::span<const uint8_t> avcc);
    // Annex B data: complete NAL units, one or more pictures. Pictures are
    // emitted as they complete; the last one when the call ends.
    H264Error decode_annexb(std::span<const uint8_t> data, int64_t pts);
    // One sample of length-prefixed NAL units (as stored in MP4).
    H264Error decode_length_prefixed(std::span<const uint8_t> data, int length_size, int64_t pts);
    // Forgets the reference pictures and any picture under way (after a seek);
    // decoding starts again at the next IDR picture. Parameter sets are kept.
    void reset();
    // Why the last call failed.
    const std::string& error_message() const;
    int width() const;
    int height() const;

private:
    H264Error annexb(std::span<const uint8_t> data, int64_t pts);
    H264Error length_prefixed(std::span<const uint8_t> data, int length_size, int64_t pts);
    H264Error avcc_record(std::span<const uint8_t> avcc);

    std::unique_ptr<h264::DecoderCore> core_;
};

} // namespace kmedia
