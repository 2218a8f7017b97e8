// DVD-style linear PCM as carried in MPEG-2 program streams (private stream 1,
// sub-streams 0xA0..0xA7): big-endian samples, 24-bit samples in groups of two
// per channel, and a 3-byte parameter header in front of every payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kmedia {

struct LpcmFormat {
    int sample_rate = 48000;  // 32000, 44100, 48000 or 96000
    int channels = 2;         // 1..8
    int bits = 16;            // 16 or 24
};

enum class LpcmStatus { ok, unsupported_format, bad_header, bad_length };

bool lpcm_format_supported(const LpcmFormat& f);
// Smallest unit a payload may be cut at: one sample per channel at 16 bits, two
// at 24 bits.
size_t lpcm_group_bytes(const LpcmFormat& f);
// Bytes of one DVD audio frame (1/600 s).
size_t lpcm_frame_bytes(const LpcmFormat& f);

// The 3-byte parameter header (emphasis/mute/frame number, word length/rate/
// channels, dynamic range control).
void write_lpcm_header(const LpcmFormat& f, int frame_number, uint8_t out[3]);
LpcmStatus parse_lpcm_header(const uint8_t in[3], LpcmFormat& f);

// Interleaved host samples to DVD byte order. `samples` holds whole groups:
// 16-bit values for 16-bit formats, 24-bit values (in int32) for 24-bit ones.
LpcmStatus pack_lpcm_16(const LpcmFormat& f, std::span<const int16_t> samples,
                        std::vector<uint8_t>& out);
LpcmStatus pack_lpcm_24(const LpcmFormat& f, std::span<const int32_t> samples,
                        std::vector<uint8_t>& out);
// DVD byte order back to interleaved 16-bit samples (24-bit reduced by rounding
// off the low byte). A trailing partial group is an error.
LpcmStatus unpack_lpcm_16(const LpcmFormat& f, std::span<const uint8_t> data,
                          std::vector<int16_t>& out);

} // namespace kmedia
