// Fast MSB-first bit writer for coded slices (a 64-bit accumulator flushed a
// word at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kmedia::mpeg2 {

class BitBuffer {
public:
    void clear() {
        bytes_.clear();
        acc_ = 0;
        bits_ = 0;
    }
    // count 1..32; value's high bits above count must be zero.
    void put(uint32_t value, int count) {
        acc_ = (acc_ << count) | value;
        bits_ += count;
        if (bits_ >= 32) {
            bits_ -= 32;
            const uint32_t w = static_cast<uint32_t>(acc_ >> bits_);
            bytes_.push_back(static_cast<uint8_t>(w >> 24));
            bytes_.push_back(static_cast<uint8_t>(w >> 16));
            bytes_.push_back(static_cast<uint8_t>(w >> 8));
            bytes_.push_back(static_cast<uint8_t>(w));
        }
    }
    void align_zero() {
        if (bits_ & 7) put(0, 8 - (bits_ & 7));
        while (bits_ >= 8) {
            bits_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(acc_ >> bits_));
        }
        acc_ = 0;
    }
    void start_code(uint8_t code) {
        align_zero();
        bytes_.push_back(0);
        bytes_.push_back(0);
        bytes_.push_back(1);
        bytes_.push_back(code);
    }
    size_t bit_count() const { return bytes_.size() * 8 + bits_; }
    // Valid after align_zero().
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void reserve(size_t n) { bytes_.reserve(n); }

private:
    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

} // namespace kmedia::mpeg2
