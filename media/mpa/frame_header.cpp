/*
 * Converts between the 32-bit header word and its fields, and derives the frame length and
 * checksum from them. pack and parse use the same bit positions, so a layout change must touch
 * both. The rate getters index their tables unchecked and rely on indices that parse has accepted
 * or a table search has found.
 */
#include "media/mpa/frame_header.h"

#include "media/mpa/layer2_tables.h"

namespace kmedia::mpa {

int FrameHeader::bitrate_kbps() const { return kBitrates[bitrate_index]; }
int FrameHeader::sample_rate() const { return kSampleRates[sample_rate_index]; }

size_t FrameHeader::frame_bytes() const {
    // The division truncates: 192 kbit/s at 44100 Hz gives 626.9, so 626 bytes, or 627 with
    // padding.
    return static_cast<size_t>(144000 * bitrate_kbps() / sample_rate()) + (padding ? 1 : 0);
}

uint32_t FrameHeader::pack() const {
    uint32_t h = 0xfff00000u;      // syncword
    h |= 1u << 19;                 // ID: MPEG-1
    h |= 2u << 17;                 // layer: II
    h |= (protection ? 0u : 1u) << 16;
    h |= uint32_t(bitrate_index) << 12;
    h |= uint32_t(sample_rate_index) << 10;
    h |= uint32_t(padding) << 9;   // private_bit stays 0
    h |= uint32_t(mode) << 6;
    h |= uint32_t(mode_extension) << 4;
    h |= uint32_t(copyright) << 3;
    h |= uint32_t(original) << 2;
    h |= uint32_t(emphasis);
    return h;
}

bool FrameHeader::parse(const uint8_t* p, FrameHeader& out) {
    const uint32_t h = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if ((h >> 20) != 0xfff || ((h >> 19) & 1) != 1 || ((h >> 17) & 3) != 2) return false;
    out.protection = ((h >> 16) & 1) == 0;
    out.bitrate_index = (h >> 12) & 15;
    out.sample_rate_index = (h >> 10) & 3;
    // Rejecting these indices keeps the table lookups and the division in frame_bytes valid. The
    // output is already partly written here, so callers must ignore it after false.
    if (out.bitrate_index == 0 || out.bitrate_index == 15 || out.sample_rate_index == 3) return false;
    out.padding = (h >> 9) & 1;
    out.mode = static_cast<ChannelMode>((h >> 6) & 3);
    out.mode_extension = (h >> 4) & 3;
    out.copyright = (h >> 3) & 1;
    out.original = (h >> 2) & 1;
    out.emphasis = h & 3;
    return out.emphasis != 2;
}

uint16_t frame_crc(const uint8_t* frame, size_t end_bit) {
    uint32_t crc = 0xffff;
    auto feed = [&crc](uint32_t bit) {
        const uint32_t top = (crc >> 15) & 1;
        crc = (crc << 1) & 0xffff;
        if (top ^ bit) crc ^= 0x8005;
    };
    for (size_t b = 16; b < 32; ++b) feed((frame[b / 8] >> (7 - b % 8)) & 1);
    // Resumes at bit 48 because bits 32 to 47 hold the CRC word itself.
    for (size_t b = 48; b < end_bit; ++b) feed((frame[b / 8] >> (7 - b % 8)) & 1);
    return static_cast<uint16_t>(crc);
}

} // namespace kmedia::mpa
