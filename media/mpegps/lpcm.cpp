/*
 * Converts between host samples and the DVD byte layout, and writes and reads the 3-byte header
 * describing it. The pack and unpack functions check the format and the length first, then append
 * to the output without clearing it. At 24 bits the unit is a group holding two samples per
 * channel, with the low bytes stored apart from the high ones.
 */
#include "media/mpegps/lpcm.h"

#include <algorithm>

namespace kmedia {
namespace {

int rate_code(int rate) {
    switch (rate) {
    case 48000: return 0;
    case 96000: return 1;
    case 44100: return 2;
    case 32000: return 3;
    default: return -1;
    }
}
// Indexed by the codes rate_code() returns, so the two must list the rates in the same order.
constexpr int kRates[4] = {48000, 96000, 44100, 32000};

} // namespace

bool lpcm_format_supported(const LpcmFormat& f) {
    return rate_code(f.sample_rate) >= 0 && f.channels >= 1 && f.channels <= 8 &&
           (f.bits == 16 || f.bits == 24);
}

size_t lpcm_group_bytes(const LpcmFormat& f) {
    // Two 3-byte samples per channel make 6 bytes, so a 24-bit stereo group is 12 bytes.
    return f.bits == 16 ? size_t(2) * f.channels : size_t(6) * f.channels;
}

size_t lpcm_frame_bytes(const LpcmFormat& f) {
    return size_t(f.sample_rate / 600) * f.channels * (f.bits / 8);
}

// The format must have passed lpcm_format_supported(): an unknown rate gives code -1, which would
// set all the upper bits of the second byte.
void write_lpcm_header(const LpcmFormat& f, int frame_number, uint8_t out[3]) {
    out[0] = static_cast<uint8_t>(frame_number & 0x1f);  // emphasis 0, mute 0, frame number
    const int word = f.bits == 16 ? 0 : 2;
    // For example 24-bit, 48 kHz stereo gives 0x80 | 0x00 | 0x01 = 0x81.
    out[1] = static_cast<uint8_t>((word << 6) | (rate_code(f.sample_rate) << 4) | (f.channels - 1));
    out[2] = 0x80;  // dynamic range control: none
}

LpcmStatus parse_lpcm_header(const uint8_t in[3], LpcmFormat& f) {
    const int word = in[1] >> 6;
    if (word == 1 || word == 3) return LpcmStatus::unsupported_format;  // 20-bit, reserved
    f.bits = word == 0 ? 16 : 24;
    f.sample_rate = kRates[(in[1] >> 4) & 3];
    f.channels = (in[1] & 7) + 1;
    // f has already been overwritten here, so callers must go by the status, not by the contents
    // of f.
    if (in[1] & 8) return LpcmStatus::bad_header;  // reserved bit
    return LpcmStatus::ok;
}

LpcmStatus pack_lpcm_16(const LpcmFormat& f, std::span<const int16_t> samples,
                        std::vector<uint8_t>& out) {
    if (!lpcm_format_supported(f) || f.bits != 16) return LpcmStatus::unsupported_format;
    if (samples.size() % f.channels) return LpcmStatus::bad_length;
    for (int16_t s : samples) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        out.push_back(static_cast<uint8_t>(s));
    }
    return LpcmStatus::ok;
}

LpcmStatus pack_lpcm_24(const LpcmFormat& f, std::span<const int32_t> samples,
                        std::vector<uint8_t>& out) {
    if (!lpcm_format_supported(f) || f.bits != 24) return LpcmStatus::unsupported_format;
    // Counted in samples, not bytes: stereo takes 4 samples, written as 8 high bytes followed by 4
    // low bytes.
    const size_t group = size_t(2) * f.channels;
    if (samples.size() % group) return LpcmStatus::bad_length;
    for (size_t g = 0; g < samples.size(); g += group) {
        // High 16 bits of both samples of every channel, then their low bytes.
        for (size_t i = 0; i < group; ++i) {
            const uint32_t v = static_cast<uint32_t>(samples[g + i]);
            out.push_back(static_cast<uint8_t>(v >> 16));
            out.push_back(static_cast<uint8_t>(v >> 8));
        }
        for (size_t i = 0; i < group; ++i) out.push_back(static_cast<uint8_t>(samples[g + i]));
    }
    return LpcmStatus::ok;
}

LpcmStatus unpack_lpcm_16(const LpcmFormat& f, std::span<const uint8_t> data,
                          std::vector<int16_t>& out) {
    if (!lpcm_format_supported(f)) return LpcmStatus::unsupported_format;
    const size_t group = lpcm_group_bytes(f);
    if (data.size() % group) return LpcmStatus::bad_length;
    if (f.bits == 16) {
        for (size_t i = 0; i + 1 < data.size(); i += 2)
            out.push_back(static_cast<int16_t>((data[i] << 8) | data[i + 1]));
        return LpcmStatus::ok;
    }
    const size_t n = size_t(2) * f.channels;
    for (size_t g = 0; g < data.size(); g += group) {
        for (size_t i = 0; i < n; ++i) {
            // The int16_t cast carries the sign; the low byte is then added as an unsigned amount,
            // which holds for negative samples too.
            const int32_t hi = static_cast<int16_t>((data[g + 2 * i] << 8) | data[g + 2 * i + 1]);
            const int32_t v = hi * 256 + data[g + 2 * n + i];
            // Adding 128 rounds to nearest. The clamp is needed at the top: 0x7fff80 plus 128
            // shifts down to 32768, one more than int16_t holds.
            out.push_back(static_cast<int16_t>(std::clamp((v + 128) >> 8, -32768, 32767)));
        }
    }
    return LpcmStatus::ok;
}

} // namespace kmedia
