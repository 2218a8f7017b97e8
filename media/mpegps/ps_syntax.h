// Program stream syntax (ISO/IEC 13818-1, 2.5.3) and PES packet headers
// (2.4.3.6): writers and the small readers the demultiplexer shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmedia::ps {

enum StreamId : uint8_t {
    kPackStart = 0xba,
    kSystemHeader = 0xbb,
    kProgramStreamMap = 0xbc,
    kPrivateStream1 = 0xbd,
    kPaddingStream = 0xbe,
    kPrivateStream2 = 0xbf,
    kAudioFirst = 0xc0,
    kAudioLast = 0xdf,
    kVideoFirst = 0xe0,
    kVideoLast = 0xef,
    kProgramEnd = 0xb9,
};

constexpr size_t kPackHeaderSize = 14;
constexpr int64_t kNoTimestamp = INT64_MIN;

// scr in 27 MHz units; mux_rate in units of 50 bytes/s.
void write_pack_header(std::vector<uint8_t>& out, int64_t scr_27mhz, uint32_t mux_rate);

struct SystemStreamBound {
    uint8_t stream_id;
    bool scale_1024;     // P-STD_buffer_bound_scale
    uint16_t size_bound; // P-STD_buffer_size_bound (13 bits)
};
void write_system_header(std::vector<uint8_t>& out, uint32_t rate_bound, int audio_bound,
                         int video_bound, const std::vector<SystemStreamBound>& streams);

// PES header of an MPEG-2 PES packet, length field filled from payload_size.
// `stuffing` 0xFF bytes are added to the header (at most 32).
void write_pes_header(std::vector<uint8_t>& out, uint8_t stream_id, size_t payload_size,
                      int64_t pts, int64_t dts, bool data_alignment, int stuffing);
size_t pes_header_size(int64_t pts, int64_t dts, int stuffing);

void write_padding_packet(std::vector<uint8_t>& out, size_t total_size);  // total_size >= 6

// 33-bit timestamp in its 5-byte form; false when marker bits are wrong.
bool read_timestamp(const uint8_t* p, int64_t& value);

} // namespace kmedia::ps
