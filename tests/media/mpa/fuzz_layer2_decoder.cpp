// libFuzzer entry: any bytes as a Layer II stream, fed in two pieces. Built
// only with clang and KESTREL_FUZZ=ON; never run by the test suites.
#include "media/mpa/layer2_decoder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmedia::mpa::Layer2Decoder decoder;
    std::vector<int16_t> pcm;
    const size_t half = size / 2;
    decoder.decode({data, half}, pcm);
    decoder.decode({data + half, size - half}, pcm);
    decoder.finish(pcm);
    if (pcm.size() % 1152) __builtin_trap();
    return 0;
}
