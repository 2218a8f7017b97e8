/*
 * Appends big-endian box data to one buffer; open() leaves a zero size that close() fills in, so a
 * box must be closed right after its last byte, inner boxes first.
 */
#include "media/mp4/box_writer.h"

namespace kmedia {

// Short codes are padded with spaces and longer ones cut to four characters.
void BoxWriter::fourcc(std::string_view code) {
    for (size_t i = 0; i < 4; ++i) u8(i < code.size() ? static_cast<uint8_t>(code[i]) : ' ');
}

size_t BoxWriter::open(std::string_view type) {
    size_t start = buf_.size();
    u32(0);
    fourcc(type);
    return start;
}

size_t BoxWriter::open_full(std::string_view type, uint8_t version, uint32_t flags) {
    size_t start = open(type);
    u8(version);
    u24(flags);
    return start;
}

void BoxWriter::close(size_t box_start) {
    // The size counts the box's own header: opened at 100 and closed at 120, it is 20.
    patch_u32(box_start, static_cast<uint32_t>(buf_.size() - box_start));
}

void BoxWriter::patch_u32(size_t at, uint32_t v) {
    buf_[at] = static_cast<uint8_t>(v >> 24);
    buf_[at + 1] = static_cast<uint8_t>(v >> 16);
    buf_[at + 2] = static_cast<uint8_t>(v >> 8);
    buf_[at + 3] = static_cast<uint8_t>(v);
}

} // namespace kmedia
