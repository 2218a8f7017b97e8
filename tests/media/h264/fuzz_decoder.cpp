// libFuzzer entry for the H.264 decoder: the input is split into an avcC
// record, an Annex B stream and length-prefixed samples. Built only by clang
// (configure with CXX=clang++); never run by ctest.
#include <cstddef>
#include <cstdint>
#include <span>

#include "media/h264/h264_decoder.h"

namespace {

struct Drop : kmedia::Yuy2FrameSink {
    bool on_frame(const kmedia::Yuy2Frame&) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t cut = data[0] % (size - 1) + 1;
    std::span<const uint8_t> all(data + 1, size - 1);
    kmedia::H264Decoder dec;
    Drop drop;
    dec.set_sink(&drop);
    dec.decode_annexb(all, 0);
    kmedia::H264Decoder dec2;
    dec2.set_sink(&drop);
    dec2.configure_avcc(all.first(cut - 1 < all.size() ? cut - 1 : all.size()));
    dec2.decode_length_prefixed(all.subspan(cut - 1 < all.size() ? cut - 1 : all.size()), 4, 0);
    return 0;
}
