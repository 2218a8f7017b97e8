/*
 * Turns raw SPS and PPS NAL units into the record an MP4 sample entry carries. make_avc_config has
 * parse_sps_summary read the profile, level, chroma format and bit depths, which in turn strips
 * escape bytes through unescape_rbsp so that the bit reader sees plain syntax. The parameter sets
 * themselves are copied into the record still escaped, as they arrived.
 */
#include "media/mp4/avc_config.h"

#include "media/core/bits.h"

namespace kmedia {

std::vector<uint8_t> unescape_rbsp(std::span<const uint8_t> nal) {
    std::vector<uint8_t> out;
    out.reserve(nal.size());
    int zeros = 0;
    for (uint8_t b : nal) {
        // Dropping the 3 also restarts the zero count, so 00 00 03 00 00 03 01 comes out as 00 00
        // 00 00 01.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

std::optional<AvcSpsSummary> parse_sps_summary(std::span<const uint8_t> sps) {
    if (sps.size() < 4 || (sps[0] & 0x1f) != 7) return std::nullopt;
    auto rbsp = unescape_rbsp(sps.subspan(1));
    BitReader r(rbsp);
    AvcSpsSummary s;
    s.profile_idc = static_cast<uint8_t>(r.get_bits(8));
    s.constraint_flags = static_cast<uint8_t>(r.get_bits(8));
    s.level_idc = static_cast<uint8_t>(r.get_bits(8));
    r.get_ue();  // seq_parameter_set_id
    // Only these profiles code chroma format and bit depths at this point; for the rest the struct
    // defaults stand, 4:2:0 with 8 bits.
    switch (s.profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118:
    case 128: case 138: case 139: case 134: case 135:
        s.chroma_format_idc = r.get_ue();
        if (s.chroma_format_idc == 3) r.get_bit();  // separate_colour_plane_flag
        s.bit_depth_luma = r.get_ue() + 8;
        s.bit_depth_chroma = r.get_ue() + 8;
        break;
    default:
        break;
    }
    // One overrun check after the last read covers the reads above. The depth limit of 14 keeps
    // depth minus 8 within the three bits it gets in the record.
    if (r.overrun() || s.chroma_format_idc > 3 || s.bit_depth_luma > 14 || s.bit_depth_chroma > 14)
        return std::nullopt;
    return s;
}

std::vector<uint8_t> make_avc_config(std::span<const uint8_t> sps, std::span<const uint8_t> pps) {
    auto s = parse_sps_summary(sps);
    if (!s || pps.empty() || (pps[0] & 0x1f) != 8 || sps.size() > 0xffff || pps.size() > 0xffff) return {};
    std::vector<uint8_t> c;
    c.push_back(1);  // configurationVersion
    c.push_back(s->profile_idc);
    c.push_back(s->constraint_flags);
    c.push_back(s->level_idc);
    c.push_back(0xfc | 3);  // reserved, lengthSizeMinusOne
    c.push_back(0xe0 | 1);  // reserved, numOfSequenceParameterSets
    // Lengths are 16-bit big-endian, so 300 bytes are stored as 01 2c.
    c.push_back(static_cast<uint8_t>(sps.size() >> 8));
    c.push_back(static_cast<uint8_t>(sps.size()));
    c.insert(c.end(), sps.begin(), sps.end());
    c.push_back(1);  // numOfPictureParameterSets
    c.push_back(static_cast<uint8_t>(pps.size() >> 8));
    c.push_back(static_cast<uint8_t>(pps.size()));
    c.insert(c.end(), pps.begin(), pps.end());
    if (s->profile_idc == 100 || s->profile_idc == 110 || s->profile_idc == 122 || s->profile_idc == 144) {
        c.push_back(static_cast<uint8_t>(0xfc | s->chroma_format_idc));
        c.push_back(static_cast<uint8_t>(0xf8 | (s->bit_depth_luma - 8)));
        c.push_back(static_cast<uint8_t>(0xf8 | (s->bit_depth_chroma - 8)));
        c.push_back(0);  // numOfSequenceParameterSetExt
    }
    return c;
}

} // namespace kmedia
