/*
 * Packs and unpacks the two descriptions of an AAC stream: the short configuration record and the
 * 7-byte header that precedes each ADTS frame. Both go through the sampling rate table, where a
 * rate is stored as its index. The writers return an empty vector for values the fields cannot
 * hold, and the parsers return nullopt for input they reject, so callers have to test the result
 * before using it.
 */
#include "media/aac/adts.h"

#include "media/aac/band_tables.h"
#include "media/core/bits.h"

namespace kmedia::aac {

std::vector<uint8_t> make_audio_specific_config(uint32_t sample_rate, int channels) {
    int index = sample_rate_index(sample_rate);
    // 48000 Hz stereo has index 3 and gives the bits 00010 0011 0010 000, the bytes 0x11 0x90.
    if (index < 0 || channels < 1 || channels > 7) return {};
    BitWriter w;
    w.put_bits(2, 5);                 // audioObjectType: AAC LC
    w.put_bits(static_cast<uint32_t>(index), 4);  // samplingFrequencyIndex
    w.put_bits(static_cast<uint32_t>(channels), 4);  // channelConfiguration
    w.put_bits(0, 3);                 // frameLengthFlag, dependsOnCoreCoder, extensionFlag
    return w.take();
}

std::optional<AudioSpecificConfig> parse_audio_specific_config(std::span<const uint8_t> asc) {
    BitReader r(asc);
    AudioSpecificConfig c;
    c.object_type = static_cast<int>(r.get_bits(5));
    // 31 is an escape: six more bits follow and count from 32.
    if (c.object_type == 31) c.object_type = 32 + static_cast<int>(r.get_bits(6));
    uint32_t index = r.get_bits(4);
    // Index 15 announces an explicit 24-bit rate. 13 and 14 have no table entry and become 0,
    // which is rejected below.
    c.sample_rate = index == 15 ? r.get_bits(24) : index < 13 ? kSampleRates[index] : 0;
    c.channels = static_cast<int>(r.get_bits(4));
    if (r.overrun() || c.sample_rate == 0) return std::nullopt;
    return c;
}

std::vector<uint8_t> make_adts_header(uint32_t sample_rate, int channels, size_t payload_size, uint32_t fullness) {
    int index = sample_rate_index(sample_rate);
    size_t frame = payload_size + kAdtsHeaderSize;
    // The length field has 13 bits and includes the header, so the payload may be at most 8191 - 7
    // = 8184 bytes.
    if (index < 0 || channels < 1 || channels > 7 || frame > 0x1fff) return {};
    BitWriter w;
    w.put_bits(0xfff, 12);            // syncword
    w.put_bits(0, 1);                 // ID: MPEG-4
    w.put_bits(0, 2);                 // layer
    w.put_bits(1, 1);                 // protection_absent
    w.put_bits(1, 2);                 // profile_ObjectType: LC
    w.put_bits(static_cast<uint32_t>(index), 4);  // sampling_frequency_index
    w.put_bits(0, 1);                 // private_bit
    w.put_bits(static_cast<uint32_t>(channels), 3);  // channel_configuration
    w.put_bits(0, 4);                 // original_copy, home, copyright bits
    w.put_bits(static_cast<uint32_t>(frame), 13);  // aac_frame_length
    // Clamped because the field has 11 bits.
    w.put_bits(fullness > 0x7ff ? 0x7ff : fullness, 11);  // adts_buffer_fullness
    w.put_bits(0, 2);                 // number_of_raw_data_blocks_in_frame - 1
    return w.take();
}

std::optional<AdtsHeader> parse_adts_header(std::span<const uint8_t> bytes) {
    if (bytes.size() < kAdtsHeaderSize) return std::nullopt;
    BitReader r(bytes.first(kAdtsHeaderSize));
    if (r.get_bits(12) != 0xfff) return std::nullopt;
    r.get_bits(1);                    // ID
    if (r.get_bits(2) != 0) return std::nullopt;  // layer
    bool protection_absent = r.get_bit();
    AdtsHeader h;
    // The header stores the object type minus 1, so LC is 1 here and 2 in the result.
    h.object_type = static_cast<int>(r.get_bits(2)) + 1;
    uint32_t index = r.get_bits(4);
    r.get_bits(1);
    h.channels = static_cast<int>(r.get_bits(3));
    r.get_bits(4);
    h.frame_size = r.get_bits(13);
    r.get_bits(11);
    h.raw_blocks = static_cast<int>(r.get_bits(2)) + 1;
    h.header_size = protection_absent ? 7 : 9;
    // A frame shorter than its own header would make the caller's payload size, frame_size -
    // header_size, wrap around.
    if (index >= 13 || h.frame_size < h.header_size) return std::nullopt;
    h.sample_rate = kSampleRates[index];
    return h;
}

} // namespace kmedia::aac
