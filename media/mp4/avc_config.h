// The AVC decoder configuration record (avcC) built from one SPS and one PPS.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kmedia {

struct AvcSpsSummary {
    uint8_t profile_idc = 0;
    uint8_t constraint_flags = 0;
    uint8_t level_idc = 0;
    uint32_t chroma_format_idc = 1;
    uint32_t bit_depth_luma = 8;
    uint32_t bit_depth_chroma = 8;
};

// Reads the leading fields of an SPS NAL unit (header byte included); nullopt if
// it is not an SPS or is cut short.
std::optional<AvcSpsSummary> parse_sps_summary(std::span<const uint8_t> sps);

// The avcC payload (without box header), 4-byte NAL lengths; empty on bad input.
std::vector<uint8_t> make_avc_config(std::span<const uint8_t> sps, std::span<const uint8_t> pps);

// Removes emulation prevention bytes (00 00 03 -> 00 00).
std::vector<uint8_t> unescape_rbsp(std::span<const uint8_t> nal);

} // namespace kmedia
