// libFuzzer target for the MP4 reader: open, read every sample, seek. Built only
// with -DKESTREL_FUZZ=ON and clang; never run in CI.
#include "media/mp4/mp4_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kmedia::MemorySource src(std::span<const uint8_t>(data, size));
    kmedia::Mp4Reader reader;
    if (reader.open(src) != kmedia::Mp4Status::ok) return 0;
    std::vector<uint8_t> bytes;
    for (size_t t = 0; t < reader.tracks().size(); ++t) {
        for (size_t i = 0; i < reader.tracks()[t].samples.size(); ++i) reader.read_sample(t, i, bytes);
        size_t index = 0;
        reader.seek(t, 1.5, index);
    }
    (void)reader.duration_seconds();
    return 0;
}
