// libFuzzer target for the AAC decoder. The first byte picks the input: an ADTS
// stream, or raw frames (two-byte big-endian length before each) after an
// AudioSpecificConfig of mono 48 kHz or stereo 44.1 kHz. Built only with
// -DKESTREL_FUZZ=ON and clang; never run in CI.
#include "media/aac/decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kmedia::aac::AacDecoder dec;
    std::vector<int16_t> pcm;
    std::span<const uint8_t> in(data + 1, size - 1);
    if (data[0] & 1) {
        size_t pos = 0;
        while (pos < in.size()) {
            size_t frame = 0;
            dec.decode_adts_frame(in.subspan(pos), pcm, frame);
            if (frame == 0) break;
            pos += frame;
            pcm.clear();
        }
        return 0;
    }
    static const uint8_t kMono48[] = {0x11, 0x88}, kStereo44[] = {0x12, 0x10};
    if (dec.open(data[0] & 2 ? std::span<const uint8_t>(kMono48) : std::span<const uint8_t>(kStereo44)) !=
        kmedia::aac::AacStatus::ok)
        return 0;
    size_t pos = 0;
    while (pos + 2 <= in.size()) {
        size_t len = (size_t(in[pos]) << 8) | in[pos + 1];
        pos += 2;
        len = std::min(len, in.size() - pos);
        dec.decode_frame(in.subspan(pos, len), pcm);
        pcm.clear();
        pos += len;
    }
    return 0;
}
