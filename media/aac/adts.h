// AudioSpecificConfig and ADTS headers of AAC-LC streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kmedia::aac {

// AudioSpecificConfig: object type 2 (LC), sampling index, channel configuration.
// Empty when the rate has no index or the channel count is not 1..7.
std::vector<uint8_t> make_audio_specific_config(uint32_t sample_rate, int channels);

struct AudioSpecificConfig {
    int object_type = 0;
    uint32_t sample_rate = 0;
    int channels = 0;
};
std::optional<AudioSpecificConfig> parse_audio_specific_config(std::span<const uint8_t> asc);

constexpr size_t kAdtsHeaderSize = 7;  // without CRC

// Header for one raw frame of payload_size bytes; fullness in 32-bit words per
// channel, 0x7ff for a variable rate stream.
std::vector<uint8_t> make_adts_header(uint32_t sample_rate, int channels, size_t payload_size, uint32_t fullness);

struct AdtsHeader {
    int object_type = 0;
    uint32_t sample_rate = 0;
    int channels = 0;
    size_t header_size = 0;  // 7, or 9 with CRC
    size_t frame_size = 0;   // header included
    int raw_blocks = 1;
};
// Parses a header at the start of bytes; nullopt when it is not a valid one.
std::optional<AdtsHeader> parse_adts_header(std::span<const uint8_t> bytes);

} // namespace kmedia::aac
