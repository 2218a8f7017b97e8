// Types shared by the H.264 encoder and decoder interfaces.
#pragma once

#include <cstdint>
#include <span>

#include "media/core/field_order.h"

namespace kmedia {

// How NAL units are framed in an access unit.
enum class NalFraming {
    annexb,           // 00 00 00 01 start codes
    length_prefixed,  // 4-byte big-endian lengths (avcC with lengthSizeMinusOne = 3)
};

enum class H264Error {
    none,
    invalid_config,  // size, rate or option out of range
    invalid_frame,   // frame buffer too small or stride invalid
    sink_failed,     // the sink refused a unit
    not_open,
    unsupported,     // stream uses a feature outside the decoder's subset
    corrupt,         // stream is malformed
    missing_parameters,
    out_of_memory,
};

// One coded picture: all its NAL units framed as configured.
struct H264AccessUnit {
    std::span<const uint8_t> data;
    int64_t pts = 0;
    int64_t dts = 0;
    bool idr = false;
};

class H264AccessUnitSink {
public:
    virtual ~H264AccessUnitSink() = default;
    // Called once per encoded picture, in decoding order. Returning false stops
    // the encoder with H264Error::sink_failed.
    virtual bool on_access_unit(const H264AccessUnit& unit) = 0;
};

// A decoded picture in packed YUY2 (4:2:2, 8-bit, limited range).
struct Yuy2Frame {
    std::span<const uint8_t> data;
    int width = 0, height = 0, stride = 0;
    int64_t pts = 0;
    // From the stream's picture timing; interlaced pictures have their
    // chroma lines assigned to fields.
    FieldOrder field_order = FieldOrder::progressive;
};

class Yuy2FrameSink {
public:
    virtual ~Yuy2FrameSink() = default;
    // Called once per decoded picture, in output order. Returning false stops
    // decoding with H264Error::sink_failed.
    virtual bool on_frame(const Yuy2Frame& frame) = 0;
};

} // namespace kmedia
