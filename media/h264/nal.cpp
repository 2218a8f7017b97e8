/*
 * Converts between raw payloads and NAL units, and between NAL units and the two ways of storing
 * them in a stream. The splitters return views into the input, so that buffer must outlive them,
 * while payload conversion returns new vectors. Split units still carry their header byte and
 * emulation prevention bytes, which extract_rbsp then removes.
 */
#include "media/h264/nal.h"

namespace kmedia::h264 {

std::vector<uint8_t> make_nal(int nal_ref_idc, NalType type, std::span<const uint8_t> rbsp) {
    std::vector<uint8_t> out;
    out.reserve(rbsp.size() + rbsp.size() / 64 + 2);
    out.push_back(static_cast<uint8_t>((nal_ref_idc & 3) << 5 | static_cast<uint8_t>(type)));
    int zeros = 0;
    for (uint8_t b : rbsp) {
        // Two zeros followed by 0 to 3 could be mistaken for a start code or an escape. 00 00 01
        // becomes 00 00 03 01, and four zeros become 00 00 03 00 00, as the count restarts after
        // the insertion.
        if (zeros >= 2 && b <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<uint8_t> extract_rbsp(std::span<const uint8_t> nal) {
    std::vector<uint8_t> out;
    if (nal.size() < 2) return out;
    out.reserve(nal.size());
    int zeros = 0;
    // Starts after the header byte, which is neither copied nor counted as part of a zero run.
    for (size_t i = 1; i < nal.size(); ++i) {
        const uint8_t b = nal[i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

std::vector<std::span<const uint8_t>> split_annexb(std::span<const uint8_t> s) {
    std::vector<std::span<const uint8_t>> out;
    const size_t n = s.size();
    size_t i = 0;
    // Matches the three-byte form; the extra zero of a four-byte code is trimmed from the end of
    // the preceding unit.
    auto start_code_at = [&](size_t p) { return p + 2 < n && s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 1; };
    while (i < n && !start_code_at(i)) ++i;
    while (i < n) {
        i += 3;
        size_t j = i;
        while (j < n && !start_code_at(j)) ++j;
        size_t end = j;
        while (end > i && s[end - 1] == 0) --end;  // trailing zeros belong to the next start code
        if (end > i) out.push_back(s.subspan(i, end - i));
        i = j;
    }
    return out;
}

bool split_length_prefixed(std::span<const uint8_t> d, int length_size, std::vector<std::span<const uint8_t>>& out) {
    size_t i = 0;
    while (i < d.size()) {
        if (d.size() - i < static_cast<size_t>(length_size)) return false;
        size_t len = 0;
        for (int k = 0; k < length_size; ++k) len = len << 8 | d[i + k];
        i += static_cast<size_t>(length_size);
        // Compares with what is left instead of adding to i, which could overflow. Units found
        // before a failure stay in out.
        if (len > d.size() - i) return false;
        if (len) out.push_back(d.subspan(i, len));
        i += len;
    }
    return true;
}

void append_annexb(std::vector<uint8_t>& out, std::span<const uint8_t> nal) {
    static constexpr uint8_t kStart[4] = {0, 0, 0, 1};
    out.insert(out.end(), kStart, kStart + 4);
    out.insert(out.end(), nal.begin(), nal.end());
}

void append_length_prefixed(std::vector<uint8_t>& out, std::span<const uint8_t> nal) {
    const uint32_t n = static_cast<uint32_t>(nal.size());
    const uint8_t len[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n)};
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), nal.begin(), nal.end());
}

} // namespace kmedia::h264
