// MPEG-2 video decoder (Main Profile frame pictures: I, P and B; frame or field
// prediction and DCT; either scan; up to 1920x1088). Elementary-stream bytes in,
// in any chunking; YUY2 frames out in display order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kmedia {

enum class VideoDecodeStatus { ok, damaged, unsupported, sink_failed };

struct DecodedFrame {
    const uint8_t* yuy2 = nullptr;  // width*2 bytes per row
    size_t stride = 0;
    int width = 0, height = 0;
    int64_t pts = -1;               // clock ticks (90 kHz unless set); interpolated when the stream gave none
    bool damaged = false;           // some slices did not decode: their area holds the prediction
    char type = 'I';
    bool progressive_frame = true;
    bool top_field_first = false;
    // The decoded 4:2:0 planes behind the YUY2 picture (coded size).
    const uint8_t* y = nullptr;
    const uint8_t* cb = nullptr;
    const uint8_t* cr = nullptr;
    int luma_stride = 0, chroma_stride = 0;
};

// Receives frames in display order; returning false stops decoding.
class DecodedFrameSink {
public:
    virtual ~DecodedFrameSink() = default;
    virtual bool on_frame(const DecodedFrame& frame) = 0;
};

struct VideoDecodeStats {
    int64_t pictures = 0;       // decoded
    int64_t damaged_slices = 0; // skipped for errors (their area keeps the prediction)
    int64_t skipped_pictures = 0; // undecodable: missing reference, unsupported syntax
};

class Mpeg2VideoDecoder {
public:
    // threads: slices of a picture decoded in parallel; 0 = one per core (at most 8).
    explicit Mpeg2VideoDecoder(int threads = 0);
    ~Mpeg2VideoDecoder();
    Mpeg2VideoDecoder(const Mpeg2VideoDecoder&) = delete;
    Mpeg2VideoDecoder& operator=(const Mpeg2VideoDecoder&) = delete;

    // `pts` (clock ticks, or -1) belongs to the first picture starting in `data`.
    VideoDecodeStatus decode(std::span<const uint8_t> data, int64_t pts, DecodedFrameSink& sink);
    // Decodes what is buffered and outputs the last reference picture.
    VideoDecodeStatus flush(DecodedFrameSink& sink);
    // Forgets buffered data and references (after a seek).
    void reset();
    // Units of the pts values in and out, 90000 by default; interpolated times
    // advance by one frame period in these units.
    void set_clock_rate(int64_t ticks_per_second);

    const VideoDecodeStats& stats() const;
    int width() const;
    int height() const;
    double frame_rate() const;  // 0 before the first sequence header

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace kmedia
