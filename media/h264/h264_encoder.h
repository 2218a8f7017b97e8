// H.264 encoder: Main profile, 4:2:0 8-bit, CAVLC, I and P slices, in-loop
// deblocking, an IDR about every two seconds and rate control to a bitrate.
// YUY2 frames in, one access unit per frame out to a sink.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/h264/h264_types.h"

namespace kmedia {

namespace h264 {
struct Picture;
class EncoderCore;
}

struct H264EncoderConfig {
    int width = 0, height = 0;        // even, up to 4096 x 2304
    int fps_num = 30, fps_den = 1;    // frame rate
    FieldOrder field_order = FieldOrder::progressive;
    int bitrate = 0;                  // bits per second; 0 picks one for the picture size
    int idr_interval = 0;             // frames between IDRs; 0 is about two seconds
    NalFraming framing = NalFraming::annexb;
    int threads = 1;                  // slices coded in parallel; 0 uses the machine's cores
    int qp = 0;                       // 1..51 fixes the quantiser and turns rate control off
};

class H264Encoder {
public:
    H264Encoder();
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    H264Error open(const H264EncoderConfig& config, H264AccessUnitSink* sink);
    // One YUY2 frame of the configured size; stride in bytes (>= 2 * width).
    H264Error encode(const uint8_t* yuy2, int stride, int64_t pts);

    // Parameter set NAL units (header byte first, no start code or length) for avcC.
    const std::vector<uint8_t>& sps() const;
    const std::vector<uint8_t>& pps() const;
    // Effective settings after defaults were applied.
    const H264EncoderConfig& config() const;
    // The last encoded picture exactly as a decoder reconstructs it, as YUY2.
    std::vector<uint8_t> reconstruction_yuy2() const;
    // The same picture as planar 4:2:0 (Y, then Cb, then Cr), cropped to the frame size.
    std::vector<uint8_t> reconstruction_i420() const;
    int last_qp() const;

private:
    std::unique_ptr<h264::EncoderCore> core_;
};

} // namespace kmedia
