// Baseline (and extended sequential 8-bit Huffman) JPEG decoder: one or three
// components, luma sampling 1x1, 2x1, 1x2 or 2x2 over 1x1 chroma, restart
// intervals, and MJPEG frames that carry two field images back to back.
#pragma once

#include "media/jpeg/dct.h"
#include "media/jpeg/huffman.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kmedia::jpeg {

enum class DecodeStatus {
    ok,
    no_image,          // no SOI where a frame should start
    unsupported,       // progressive, arithmetic, lossless, 12-bit, odd sampling
    too_large,         // beyond the decoder's size limits
    corrupt,           // broken marker segment or entropy-coded data
    truncated,         // the data ends before the image does
};

const char* to_string(DecodeStatus status);

// A decoded frame in planes at the coded sampling; fields already interleaved.
struct Picture {
    int width = 0, height = 0;
    int components = 0;         // 1 or 3
    int h_factor = 1, v_factor = 1;  // luma sampling over chroma: 2,1 is 4:2:2
    bool interlaced = false;    // two field images were woven into this frame
    bool top_field_first = true;  // temporal order, from AVI1 (polarity 1: bottom first)
    int chroma_width = 0, chroma_height = 0;
    std::vector<uint8_t> y, cb, cr;  // tightly packed planes
};

struct DecoderLimits {
    int max_width = 8192;
    int max_height = 8192;
    int64_t max_pixels = 8192LL * 4352;
};

class JpegDecoder {
public:
    JpegDecoder();
    explicit JpegDecoder(const DecoderLimits& limits);

    // Decodes one frame (one image, or two field images of equal size).
    DecodeStatus decode(std::span<const uint8_t> frame, Picture& out);
    // Decodes and converts to YUY2 (chroma resampled to 4:2:2), rows of width*2 bytes.
    DecodeStatus decode_yuy2(std::span<const uint8_t> frame, std::vector<uint8_t>& out, int& width,
                             int& height);

private:
    struct Component {
        int id = 0, h = 1, v = 1, tq = 0;
        int td = 0, ta = 0;
        int blocks_w = 0, blocks_h = 0;  // in the padded plane
        int stride = 0;
        std::vector<uint8_t> plane;
    };
    DecodeStatus decode_image(std::span<const uint8_t> data, size_t& pos, Picture& out);
    DecodeStatus parse_sof(std::span<const uint8_t> seg);
    DecodeStatus parse_dqt(std::span<const uint8_t> seg);
    DecodeStatus parse_dht(std::span<const uint8_t> seg);
    DecodeStatus decode_scan(std::span<const uint8_t> data, size_t& pos, std::span<const uint8_t> seg);
    void reset_image();

    DecoderLimits limits_;
    uint16_t quant_[4][64] = {};
    bool quant_present_[4] = {};
    InverseQuant inverse_[4];
    HuffmanDecodeTable dc_[4], ac_[4];
    int restart_interval_ = 0;
    int polarity_ = -1;
    bool have_frame_ = false;
    int width_ = 0, height_ = 0, hmax_ = 1, vmax_ = 1, mcus_x_ = 0, mcus_y_ = 0;
    std::vector<Component> comps_;
};

// Converts a picture to YUY2 rows of width*2 bytes. Vertical chroma upsampling
// is done within each field for interlaced pictures.
void picture_to_yuy2(const Picture& picture, std::vector<uint8_t>& out);

} // namespace kmedia::jpeg
