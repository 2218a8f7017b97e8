// libFuzzer target for the AAC decoder; see decoder_fuzz_input.h for the input.
// Built only with -DKESTREL_FUZZ=ON and clang; never run in CI.
#include "tests/media/aac/decoder_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    aactest::decode_fuzz_input(data, size);
    return 0;
}
