/*
 * Makes the test streams and cuts them into the pieces the MP4 suites compare. make_x264_stream
 * runs ffmpeg and hands its Annex B output to split_annex_b, which finds NAL units through
 * nal_ranges and stores them length-prefixed through put_nal. split_adts does the same job for
 * AAC, and top_level_boxes walks a finished MP4 file. The parsers for AAC and boxes stop at the
 * first thing that does not fit and return what they have so far.
 */
#include "tests/media/mp4/stream_fixtures.h"

#include "tests/media/support/oracle.h"

#include <cstring>

namespace mp4test {

namespace {

// Returns [start, end) offsets without start codes. For 00 00 00 01 67 42 00 00 00 01 68 the
// starts are 4 and 10; the first end is 10 - 3 = 7, trimmed to 6.
std::vector<std::pair<size_t, size_t>> nal_ranges(const std::vector<uint8_t>& b) {
    std::vector<std::pair<size_t, size_t>> out;
    std::vector<size_t> starts;  // payload starts
    for (size_t i = 0; i + 3 <= b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : b.size();
        while (end > starts[k] && b[end - 1] == 0) --end;  // trailing zero / 4-byte start code
        out.emplace_back(starts[k], end);
    }
    return out;
}

void put_nal(std::vector<uint8_t>& au, const uint8_t* p, size_t n) {
    // Big-endian length: 300 bytes gives 00 00 01 2c.
    for (int s = 24; s >= 0; s -= 8) au.push_back(static_cast<uint8_t>(n >> s));
    au.insert(au.end(), p, p + n);
}

} // namespace

AvcStream split_annex_b(const std::vector<uint8_t>& bytes) {
    AvcStream s;
    AvcStream::AccessUnit cur;
    bool have_slice = false;
    // Only a unit with a slice is kept. Anything gathered without one is discarded, such as SEI
    // followed by a parameter set.
    auto flush = [&] {
        if (have_slice) s.units.push_back(std::move(cur));
        cur = {};
        have_slice = false;
    };
    for (auto [a, e] : nal_ranges(bytes)) {
        if (e <= a) continue;
        const uint8_t* p = bytes.data() + a;
        size_t n = e - a;
        int type = p[0] & 0x1f;
        if (type == 9) { flush(); continue; }
        if (type == 7) { flush(); s.sps.assign(p, p + n); continue; }
        if (type == 8) { flush(); s.pps.assign(p, p + n); continue; }
        // SEI belongs to the picture after it, so it closes a finished unit but stays with the
        // next slice.
        if (type == 6) { if (have_slice) flush(); put_nal(cur.data, p, n); continue; }
        if (type == 1 || type == 5) {
            // first_mb_in_slice is Exp-Golomb coded and zero is a single 1 bit, so the top bit
            // after the NAL header marks a new picture. Later slices of the same picture have it
            // clear and join the unit.
            bool first_mb_zero = n > 1 && (p[1] & 0x80);
            if (have_slice && first_mb_zero) flush();
            put_nal(cur.data, p, n);
            have_slice = true;
            cur.idr = cur.idr || type == 5;
        }
    }
    flush();
    return s;
}

AvcStream make_x264_stream(const std::filesystem::path& dir, int width, int height, int fps, int frames, int gop) {
    auto out = dir / "x264.h264";
    // Equal -g and -keyint_min with scene cut detection off pin the keyframes to multiples of gop.
    std::string cmd = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) +
                      "x" + std::to_string(height) + ":rate=" + std::to_string(fps) + " -frames:v " +
                      std::to_string(frames) + " -c:v libx264 -preset veryfast -bf 0 -g " + std::to_string(gop) +
                      " -keyint_min " + std::to_string(gop) + " -sc_threshold 0 -pix_fmt yuv420p -f h264 " +
                      ktest::quote(out.string());
    if (ktest::run(cmd).exit_code != 0) return {};
    return split_annex_b(ktest::read_file(out));
}

AdtsStream split_adts(const std::vector<uint8_t>& b) {
    static constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};
    AdtsStream s;
    size_t pos = 0;
    while (pos + 7 <= b.size()) {
        // The mask ignores the MPEG version and CRC bits, so f0, f1, f8 and f9 all pass as the
        // second byte.
        if (b[pos] != 0xff || (b[pos + 1] & 0xf6) != 0xf0) break;
        bool crc_absent = b[pos + 1] & 1;
        int profile = (b[pos + 2] >> 6) + 1;
        int sf = (b[pos + 2] >> 2) & 0xf;
        int ch = ((b[pos + 2] & 1) << 2) | (b[pos + 3] >> 6);
        // The 13-bit length includes the header: 300 is stored as 0, 37 and 4, since 37 * 8 + 4 =
        // 300.
        size_t len = ((b[pos + 3] & 3) << 11) | (b[pos + 4] << 3) | (b[pos + 5] >> 5);
        size_t hdr = crc_absent ? 7 : 9;
        if (len < hdr || pos + len > b.size() || sf > 12) break;
        if (s.frames.empty()) {
            s.sample_rate = kRates[sf];
            s.channels = ch;
            // AAC-LC (2), rate index 3 and two channels pack into 11 90.
            s.audio_specific_config = {static_cast<uint8_t>((profile << 3) | (sf >> 1)),
                                       static_cast<uint8_t>(((sf & 1) << 7) | (ch << 3))};
        }
        s.frames.emplace_back(b.begin() + static_cast<long>(pos + hdr), b.begin() + static_cast<long>(pos + len));
        pos += len;
    }
    return s;
}

std::vector<TopBox> top_level_boxes(const std::vector<uint8_t>& f) {
    std::vector<TopBox> out;
    uint64_t pos = 0;
    while (pos + 8 <= f.size()) {
        uint64_t size = (uint64_t{f[pos]} << 24) | (f[pos + 1] << 16) | (f[pos + 2] << 8) | f[pos + 3];
        // Size 1 means a 64-bit size follows the type. Size 0 is below 8 and ends the walk.
        if (size == 1 && pos + 16 <= f.size()) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | f[pos + 8 + i];
        }
        if (size < 8 || pos + size > f.size()) break;
        TopBox b{};
        std::memcpy(b.type, &f[pos + 4], 4);
        b.offset = pos;
        b.size = size;
        out.push_back(b);
        pos += size;
    }
    return out;
}

} // namespace mp4test
