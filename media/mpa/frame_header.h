// The 32-bit MPEG-1 audio frame header (ISO/IEC 11172-3 2.4.1.3), Layer II only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmedia::mpa {

enum class ChannelMode { stereo = 0, joint_stereo = 1, dual_channel = 2, mono = 3 };

struct FrameHeader {
    bool protection = false;  // a CRC follows the header
    int bitrate_index = 0;    // 1..14
    int sample_rate_index = 0;
    bool padding = false;
    ChannelMode mode = ChannelMode::stereo;
    int mode_extension = 0;
    bool copyright = false;
    bool original = true;
    int emphasis = 0;

    int bitrate_kbps() const;
    int sample_rate() const;
    int channels() const { return mode == ChannelMode::mono ? 1 : 2; }
    size_t frame_bytes() const;  // header included

    uint32_t pack() const;
    // False unless p holds a Layer II MPEG-1 header with a usable bitrate and rate.
    static bool parse(const uint8_t* p, FrameHeader& out);
};

// CRC-16 of a Layer II frame (2.4.3.1): generator 0x8005 from 0xffff over the
// header's last 16 bits and the bits [48, end_bit) of the frame, that is the
// bit allocation and scale factor selection that follow the CRC word.
uint16_t frame_crc(const uint8_t* frame, size_t end_bit);

} // namespace kmedia::mpa
