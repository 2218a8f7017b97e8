// NAL unit framing: emulation prevention, Annex B start codes and
// length-prefixed (avcC style) units.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kmedia::h264 {

enum class NalType : uint8_t {
    slice = 1, partition_a = 2, idr = 5, sei = 6, sps = 7, pps = 8, aud = 9,
};

// nal_unit_header + RBSP with emulation prevention bytes inserted.
std::vector<uint8_t> make_nal(int nal_ref_idc, NalType type, std::span<const uint8_t> rbsp);
// The RBSP of a NAL unit's payload (after its header byte), emulation prevention removed.
std::vector<uint8_t> extract_rbsp(std::span<const uint8_t> nal);

// Splits an Annex B byte stream into NAL units (start codes removed).
std::vector<std::span<const uint8_t>> split_annexb(std::span<const uint8_t> stream);
// Splits length-prefixed units; returns false when a length runs past the end.
bool split_length_prefixed(std::span<const uint8_t> data, int length_size, std::vector<std::span<const uint8_t>>& out);

void append_annexb(std::vector<uint8_t>& out, std::span<const uint8_t> nal);
void append_length_prefixed(std::vector<uint8_t>& out, std::span<const uint8_t> nal);  // 4-byte big-endian length

} // namespace kmedia::h264
