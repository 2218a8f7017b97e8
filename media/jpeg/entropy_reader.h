// Entropy-coded segment reader: removes stuffed zero bytes and stops in front
// of the next marker, feeding zero bits from there on and counting them, so
// damaged data can never read outside its buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmedia::jpeg {

class EntropyReader {
public:
    EntropyReader(const uint8_t* begin, const uint8_t* end) : p_(begin), end_(end) {}

    uint32_t peek16() {
        if (count_ < 16) refill();
        return static_cast<uint32_t>(acc_ >> 48);
    }
    void skip(int n) {
        acc_ <<= n;
        count_ -= n;
    }
    uint32_t get(int n) {  // n 1..16
        if (count_ < n) refill();
        const uint32_t v = static_cast<uint32_t>(acc_ >> (64 - n));
        skip(n);
        return v;
    }
    // Position of the next unread byte: the marker that ended the data, or the end.
    const uint8_t* position() const { return p_; }
    // Bytes of zero padding the reader invented past a marker or the end.
    int padding() const { return padding_; }
    bool at_end() const { return p_ >= end_; }
    // True once a decoded symbol used invented bits: the data was cut or damaged.
    bool overrun() const { return padding_ * 8 > count_; }
    // Drops buffered bits, as before a restart marker.
    void reset_bits() {
        acc_ = 0;
        count_ = 0;
        padding_ = 0;
    }
    void set_position(const uint8_t* p) {
        p_ = p;
        reset_bits();
    }

private:
    void refill() {
        while (count_ <= 56) {
            uint32_t b = 0;
            if (p_ < end_ && *p_ != 0xff) {
                b = *p_++;
            } else if (p_ + 1 < end_ && p_[1] == 0x00) {
                b = 0xff;
                p_ += 2;
            } else {
                ++padding_;  // marker or end: stay in front of it
            }
            acc_ |= static_cast<uint64_t>(b) << (56 - count_);
            count_ += 8;
        }
    }

    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t acc_ = 0;
    int count_ = 0;
    int padding_ = 0;
};

} // namespace kmedia::jpeg
