// libFuzzer target: arbitrary bytes into the MPEG-2 video decoder, in chunks
// whose sizes the input chooses. Never run in CI.
#include "media/mpeg2v/decoder.h"

#include <cstddef>
#include <cstdint>

namespace {
struct Sink : kmedia::DecodedFrameSink {
    bool on_frame(const kmedia::DecodedFrame& f) override { return f.width > 0; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kmedia::Mpeg2VideoDecoder dec(1 + data[0] % 3);
    Sink sink;
    size_t pos = 1;
    while (pos < size) {
        const size_t n = std::min<size_t>(size - pos, 1 + (data[pos] * 37u) % 4096);
        dec.decode({data + pos, n}, static_cast<int64_t>(pos), sink);
        pos += n;
    }
    dec.flush(sink);
    return 0;
}
