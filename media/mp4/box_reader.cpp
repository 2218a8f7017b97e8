/*
 * Walks box structures by moving an offset through a span without copying it. The BoxCursor reads
 * go through need(), and once one fails the later ones fail too, so a caller can read a run of
 * fields and test failed() once. BoxIterator parses each header with a fresh cursor and hands out
 * bodies as views, valid only while the underlying bytes are.
 */
#include "media/mp4/box_reader.h"

namespace kmedia {

bool BoxCursor::need(size_t n) {
    // pos_ stays within the size, so this subtraction cannot wrap, whereas pos_ + n could for a
    // huge n.
    if (failed_ || data_.size() - pos_ < n) {
        failed_ = true;
        return false;
    }
    return true;
}

uint8_t BoxCursor::u8() { return need(1) ? data_[pos_++] : 0; }

uint16_t BoxCursor::u16() {
    if (!need(2)) return 0;
    uint16_t v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
}

uint32_t BoxCursor::u24() {
    if (!need(3)) return 0;
    uint32_t v = (uint32_t{data_[pos_]} << 16) | (uint32_t{data_[pos_ + 1]} << 8) | data_[pos_ + 2];
    pos_ += 3;
    return v;
}

uint32_t BoxCursor::u32() {
    if (!need(4)) return 0;
    uint32_t v = (uint32_t{data_[pos_]} << 24) | (uint32_t{data_[pos_ + 1]} << 16) | (uint32_t{data_[pos_ + 2]} << 8) |
                 data_[pos_ + 3];
    pos_ += 4;
    return v;
}

uint64_t BoxCursor::u64() {
    // The high half is read in its own statement because C++ does not fix the order in which
    // operands of | are evaluated.
    uint64_t hi = u32();
    return (hi << 32) | u32();
}

void BoxCursor::skip(size_t n) {
    if (need(n)) pos_ += n;
}

std::span<const uint8_t> BoxCursor::bytes(size_t n) {
    if (!need(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

bool Box::is(std::string_view t) const {
    return t.size() == 4 && type == ((uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
                                     (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3])));
}

std::optional<Box> BoxIterator::next() {
    // Fewer than 8 trailing bytes end the walk without setting malformed_.
    if (malformed_ || data_.size() - pos_ < 8) return std::nullopt;
    BoxCursor c(data_.subspan(pos_));
    uint64_t size = c.u32();
    uint32_t type = c.u32();
    size_t header = 8;
    if (size == 1) {
        size = c.u64();
        header = 16;
    } else if (size == 0) {
        size = data_.size() - pos_;
    }
    // Refusing a size below the header length also ensures that each step moves forward.
    if (c.failed() || size < header || size > data_.size() - pos_) {
        malformed_ = true;
        return std::nullopt;
    }
    Box b{type, data_.subspan(pos_ + header, static_cast<size_t>(size) - header)};
    pos_ += static_cast<size_t>(size);
    return b;
}

// The result is also nullopt when a malformed box comes before the wanted one.
std::optional<Box> find_child(std::span<const uint8_t> data, uint32_t type) {
    BoxIterator it(data);
    while (auto b = it.next())
        if (b->type == type) return b;
    return std::nullopt;
}

} // namespace kmedia
