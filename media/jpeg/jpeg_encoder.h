// Baseline JPEG encoder for packed 4:2:2 (YUY2) frames, the picture format of
// MJPEG in AVI. Samples are coded as they arrive (no range conversion), with
// quantisation and Huffman tables in every frame so each frame stands alone.
#pragma once

#include "media/core/field_order.h"
#include "media/jpeg/dct.h"
#include "media/jpeg/huffman.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kmedia::jpeg {

class BandWorkers;

using FieldOrder = kmedia::FieldOrder;

enum class EncodeStatus { ok, invalid_config, not_configured, invalid_frame, sink_failed };

struct EncoderConfig {
    int width = 0;    // even, 2..65535
    int height = 0;   // 1..65535; even when interlaced
    int quality = 75; // clamped to 15..95; scales the Annex K tables
    // Interlaced frames are coded as two field images in one frame, bottom field first.
    FieldOrder field_order = FieldOrder::progressive;
    int threads = 1;  // bands of restart intervals coded in parallel; clamped to 1..16
};

// Receives each coded frame. Called on the encoding thread; the data lives only
// for the call. Returning false makes encode() report sink_failed.
class PacketSink {
public:
    virtual ~PacketSink() = default;
    virtual bool on_packet(std::span<const uint8_t> data, int64_t timestamp) = 0;
};

// Luminance and chrominance tables for a quality, natural order (IJG scaling).
void scaled_quant_tables(int quality, uint16_t luma[64], uint16_t chroma[64]);

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Validates and clamps the configuration; invalid_config for sizes out of range.
    EncodeStatus configure(const EncoderConfig& config);
    const EncoderConfig& config() const { return config_; }

    // Codes one YUY2 frame (stride bytes between rows) into `out`, replacing its content.
    EncodeStatus encode(const uint8_t* yuy2, size_t stride, std::vector<uint8_t>& out);
    // The same, handing the frame to `sink`.
    EncodeStatus encode(const uint8_t* yuy2, size_t stride, int64_t timestamp, PacketSink& sink);

private:
    struct Band;
    void encode_image(const uint8_t* src, ptrdiff_t row_step, int height, int polarity,
                      std::vector<uint8_t>& out);
    void encode_rows(const uint8_t* src, ptrdiff_t row_step, int height, int row_begin,
                     int row_end, int total_rows, Band& band) const;
    void write_headers(int height, int polarity, std::vector<uint8_t>& out) const;

    EncoderConfig config_;
    bool configured_ = false;
    uint16_t quant_[2][64];
    ForwardQuant forward_[2];
    HuffmanEncodeTable dc_[2], ac_[2];
    std::vector<std::unique_ptr<Band>> bands_;
    std::unique_ptr<BandWorkers> workers_;  // threads - 1 helpers
    std::vector<uint8_t> frame_;
};

} // namespace kmedia::jpeg
