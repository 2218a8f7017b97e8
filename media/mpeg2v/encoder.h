// MPEG-2 video encoder (Main Profile, 4:2:0, I and P frame pictures, closed
// GOPs). Takes packed 4:2:2 (YUY2) frames and hands each coded picture to a
// sink as one elementary-stream access unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "media/core/field_order.h"

namespace kmedia {

enum class VideoEncodeStatus { ok, invalid_config, not_open, invalid_frame, sink_failed };

struct Mpeg2EncoderConfig {
    int width = 0;   // 16..1920, even
    int height = 0;  // 16..1088
    int frame_rate_num = 30000;
    int frame_rate_den = 1001;
    FieldOrder field_order = FieldOrder::progressive;
    int bitrate = 0;      // bits/s; 0 picks the default for the picture size
    int gop_length = 0;   // pictures per GOP; 0 = about half a second
    int threads = 0;      // 0 = one per core (at most 8)
    int fixed_quantiser = 0;  // 1..112 codes every picture at this quantiser_scale; 0 = rate control
};

struct EncodedPicture {
    std::span<const uint8_t> data;  // sequence/GOP headers (when present) and the picture
    int64_t pts = 0;                // 90 kHz; equal to dts (no reordering)
    int64_t dts = 0;
    bool keyframe = false;          // I picture opening a GOP
    char type = 'I';                // 'I' or 'P'
    int quantiser_scale = 0;
    int intra_macroblocks = 0;      // in P pictures
    int skipped_macroblocks = 0;
};

// Receives coded pictures in decode order. Returning false aborts encoding.
class EncodedPictureSink {
public:
    virtual ~EncodedPictureSink() = default;
    virtual bool on_picture(const EncodedPicture& picture) = 0;
};

// Default bit rate for a picture size and rate, in bits/s.
int default_mpeg2_bitrate(int width, int height, double frame_rate);

class Mpeg2VideoEncoder {
public:
    Mpeg2VideoEncoder();
    ~Mpeg2VideoEncoder();
    Mpeg2VideoEncoder(const Mpeg2VideoEncoder&) = delete;
    Mpeg2VideoEncoder& operator=(const Mpeg2VideoEncoder&) = delete;

    // Validates the configuration; the sink must outlive the encoder.
    VideoEncodeStatus open(const Mpeg2EncoderConfig& config, EncodedPictureSink& sink);
    // One YUY2 frame of the configured size; stride in bytes (>= width*2).
    VideoEncodeStatus encode(const uint8_t* yuy2, size_t stride);
    // Writes the sequence end code as a final, empty-picture packet.
    VideoEncodeStatus finish();

    const Mpeg2EncoderConfig& config() const;  // with defaults filled in

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kmedia
