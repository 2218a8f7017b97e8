/*
 * Turns one byte string into a run of decoder calls, as ADTS or as length-prefixed raw frames.
 * Frame statuses are ignored and the samples dropped, so one decoder carries its state across bad
 * frames.
 */
#include "tests/media/aac/decoder_fuzz_input.h"

#include "media/aac/decoder.h"

#include <algorithm>

namespace aactest {

void decode_fuzz_input(const uint8_t* data, size_t size) {
    if (size < 1) return;
    kmedia::aac::AacDecoder dec;
    std::vector<int16_t> pcm;
    std::span<const uint8_t> in(data + 1, size - 1);
    if (data[0] & 1) {
        size_t pos = 0;
        while (pos < in.size()) {
            size_t frame = 0;
            dec.decode_adts_frame(in.subspan(pos), pcm, frame);
            // A frame size of 0 would leave pos unchanged and loop forever.
            if (frame == 0) break;
            pos += frame;
            pcm.clear();
        }
        return;
    }
    static const uint8_t kMono48[] = {0x11, 0x88}, kStereo44[] = {0x12, 0x10};
    if (dec.open(data[0] & 2 ? std::span<const uint8_t>(kMono48) : std::span<const uint8_t>(kStereo44)) !=
        kmedia::aac::AacStatus::ok)
        return;
    size_t pos = 0;
    while (pos + 2 <= in.size()) {
        size_t len = (size_t(in[pos]) << 8) | in[pos + 1];
        pos += 2;
        // A length of 16 with 5 bytes left becomes 5.
        len = std::min(len, in.size() - pos);
        dec.decode_frame(in.subspan(pos, len), pcm);
        pcm.clear();
        pos += len;
    }
    return;
}

} // namespace aactest
