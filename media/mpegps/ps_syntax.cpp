/*
 * Appends program stream headers to a byte vector, bit field by bit field, and reads PES
 * timestamps back. The writers only append, so the caller's order of calls is the order in the
 * pack. pes_header_size() tells a caller beforehand how much write_pes_header() will emit, so both
 * must keep the same rule for leaving out a DTS.
 */
#include "media/mpegps/ps_syntax.h"

namespace kmedia::ps {
namespace {

void put_start(std::vector<uint8_t>& out, uint8_t id) { out.insert(out.end(), {0, 0, 1, id}); }

// Spreads 33 bits as groups of 3, 15 and 15, each followed by a marker 1, behind a 4-bit prefix.
// Time 45000 with prefix 2 becomes 21 00 03 5F 91 in hex. Higher bits are masked off, so 90 kHz
// times wrap after about 26.5 hours.
void put_timestamp(std::vector<uint8_t>& out, int prefix, int64_t t) {
    const uint64_t v = static_cast<uint64_t>(t) & 0x1ffffffffULL;
    out.push_back(static_cast<uint8_t>((prefix << 4) | ((v >> 29) & 0x0e) | 1));
    out.push_back(static_cast<uint8_t>(v >> 22));
    out.push_back(static_cast<uint8_t>(((v >> 14) & 0xfe) | 1));
    out.push_back(static_cast<uint8_t>(v >> 7));
    out.push_back(static_cast<uint8_t>(((v << 1) & 0xfe) | 1));
}

} // namespace

void write_pack_header(std::vector<uint8_t>& out, int64_t scr_27mhz, uint32_t mux_rate) {
    // The SCR splits into a 90 kHz base and a remainder of 0 to 299: 8763 gives base 29 and
    // extension 63.
    const uint64_t base = static_cast<uint64_t>(scr_27mhz / 300) & 0x1ffffffffULL;
    const uint32_t ext = static_cast<uint32_t>(scr_27mhz % 300);
    put_start(out, kPackStart);
    // '01', SCR base [32..30], marker, [29..28]
    out.push_back(static_cast<uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3)));
    out.push_back(static_cast<uint8_t>(base >> 20));                                    // [27..20]
    out.push_back(static_cast<uint8_t>(((base >> 12) & 0xf8) | 4 | ((base >> 13) & 3))); // [19..15] marker [14..13]
    out.push_back(static_cast<uint8_t>(base >> 5));                                      // [12..5]
    out.push_back(static_cast<uint8_t>(((base << 3) & 0xf8) | 4 | ((ext >> 7) & 3)));    // [4..0] marker ext[8..7]
    out.push_back(static_cast<uint8_t>(((ext << 1) & 0xfe) | 1));                        // ext[6..0] marker
    out.push_back(static_cast<uint8_t>(mux_rate >> 14));                                 // program_mux_rate
    out.push_back(static_cast<uint8_t>(mux_rate >> 6));
    out.push_back(static_cast<uint8_t>(((mux_rate << 2) & 0xfc) | 3));                  // two markers
    out.push_back(0xf8);  // reserved, pack_stuffing_length 0
}

void write_system_header(std::vector<uint8_t>& out, uint32_t rate_bound, int audio_bound,
                         int video_bound, const std::vector<SystemStreamBound>& streams) {
    put_start(out, kSystemHeader);
    // Counts only what follows the length field. With the start code and the field itself the
    // header takes 12 bytes plus 3 per stream, the figure the muxer's payload_capacity() sets
    // aside.
    const size_t length = 6 + 3 * streams.size();
    out.push_back(static_cast<uint8_t>(length >> 8));  // header_length
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(0x80 | (rate_bound >> 15)));  // marker, rate_bound
    out.push_back(static_cast<uint8_t>(rate_bound >> 7));
    out.push_back(static_cast<uint8_t>((rate_bound << 1) | 1));      // marker
    // audio_bound, fixed_flag 0, CSPS_flag 0
    out.push_back(static_cast<uint8_t>(audio_bound << 2));
    // system_audio_lock_flag 0, system_video_lock_flag 0, marker, video_bound
    out.push_back(static_cast<uint8_t>(0x20 | video_bound));
    out.push_back(0x7f);  // packet_rate_restriction_flag 0, reserved
    for (const auto& s : streams) {
        out.push_back(s.stream_id);
        // Two 1 bits, the scale bit, then the top 5 of 13 size bits: 1194 with the 1024 scale
        // gives 0xe4 0xaa. A size above 13 bits would spill into the scale bit.
        out.push_back(static_cast<uint8_t>(0xc0 | (s.scale_1024 ? 0x20 : 0) | (s.size_bound >> 8)));
        out.push_back(static_cast<uint8_t>(s.size_bound));
    }
}

size_t pes_header_size(int64_t pts, int64_t dts, int stuffing) {
    // The fixed 9 bytes are the start code (4), packet length (2), flags (2) and header data
    // length (1).
    size_t n = 9 + static_cast<size_t>(stuffing);
    if (pts != kNoTimestamp) n += 5;
    if (pts != kNoTimestamp && dts != kNoTimestamp && dts != pts) n += 5;
    return n;
}

void write_pes_header(std::vector<uint8_t>& out, uint8_t stream_id, size_t payload_size,
                      int64_t pts, int64_t dts, bool data_alignment, int stuffing) {
    const bool has_pts = pts != kNoTimestamp;
    const bool has_dts = has_pts && dts != kNoTimestamp && dts != pts;
    const size_t header_data = (has_pts ? 5 : 0) + (has_dts ? 5 : 0) + static_cast<size_t>(stuffing);
    // The 3 covers the two flag bytes and the header data length. 2020 payload bytes with a PTS
    // alone give 2028; the whole packet is 6 bytes longer.
    const size_t length = 3 + header_data + payload_size;
    put_start(out, stream_id);
    out.push_back(static_cast<uint8_t>(length >> 8));  // PES_packet_length
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(data_alignment ? 0x84 : 0x80);      // '10', data_alignment_indicator
    out.push_back(has_dts ? 0xc0 : has_pts ? 0x80 : 0x00);  // PTS_DTS_flags
    out.push_back(static_cast<uint8_t>(header_data)); // PES_header_data_length
    if (has_pts) put_timestamp(out, has_dts ? 3 : 2, pts);
    if (has_dts) put_timestamp(out, 1, dts);
    out.insert(out.end(), static_cast<size_t>(stuffing), 0xff);
}

void write_padding_packet(std::vector<uint8_t>& out, size_t total_size) {
    // total_size includes the 6 bytes of start code and length; a smaller total would wrap round
    // in size_t.
    const size_t length = total_size - 6;
    put_start(out, kPaddingStream);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), length, 0xff);
}

bool read_timestamp(const uint8_t* p, int64_t& value) {
    // Only the marker bits are tested, not the prefix, and value stays untouched on failure. The
    // caller must have 5 readable bytes at p.
    if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1)) return false;
    value = (int64_t{p[0] & 0x0e} << 29) | (int64_t{p[1]} << 22) | (int64_t{p[2] & 0xfe} << 14) |
            (int64_t{p[3]} << 7) | (p[4] >> 1);
    return true;
}

} // namespace kmedia::ps
