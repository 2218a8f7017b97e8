// Fast MSB-first bit reader for the slice layer: a 64-bit cache refilled a
// byte at a time. Reading past the end yields zeros and sets overrun(), so
// damaged slices can never read outside their buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmedia::mpeg2 {

class SliceBitReader {
public:
    SliceBitReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) { refill(); }

    // n 1..24
    uint32_t peek(int n) const { return static_cast<uint32_t>(cache_ >> (64 - n)); }
    void skip(int n) {
        cache_ <<= n;
        bits_ -= n;
        consumed_ += n;
        if (bits_ < 32) refill();
    }
    uint32_t get(int n) {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    bool get_bit() { return get(1) != 0; }
    bool overrun() const { return consumed_ > total_bits(); }
    size_t bits_left() const { return overrun() ? 0 : total_bits() - consumed_; }
    size_t position() const { return consumed_; }

private:
    size_t total_bits() const { return size_ * 8; }
    void refill() {
        while (bits_ <= 56) {
            const uint64_t byte = p_ < end_ ? *p_++ : 0;
            cache_ |= byte << (56 - bits_);
            bits_ += 8;
        }
    }

    const uint8_t* p_;
    const uint8_t* end_;
    size_t size_ = static_cast<size_t>(end_ - p_);
    uint64_t cache_ = 0;
    int bits_ = 0;  // valid bits at the top of cache_
    size_t consumed_ = 0;
};

} // namespace kmedia::mpeg2
