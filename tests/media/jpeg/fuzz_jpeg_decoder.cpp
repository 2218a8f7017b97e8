// libFuzzer entry: any bytes as one MJPEG frame. Built only with clang and
// KESTREL_FUZZ=ON; never run by the test suites.
#include "media/jpeg/jpeg_decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmedia::jpeg::DecoderLimits limits;
    limits.max_pixels = 4096 * 4096;
    kmedia::jpeg::JpegDecoder decoder(limits);
    std::vector<uint8_t> yuy2;
    int w = 0, h = 0;
    if (decoder.decode_yuy2({data, size}, yuy2, w, h) == kmedia::jpeg::DecodeStatus::ok &&
        yuy2.size() != size_t((w + 1) & ~1) * h * 2)
        __builtin_trap();
    return 0;
}
