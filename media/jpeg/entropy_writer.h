// Entropy-coded segment writer: bits MSB first with a zero byte stuffed after
// every 0xFF (T.81 F.1.2.3), into a caller-sized buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmedia::jpeg {

class EntropyWriter {
public:
    // `out` must hold the worst case of what will be written; the encoder sizes it.
    explicit EntropyWriter(uint8_t* out) : start_(out), p_(out) {}

    void put(uint32_t bits, int count) {
        acc_ = (acc_ << count) | bits;
        count_ += count;
        if (count_ >= 32) flush32();
    }
    // Pads the last byte with one bits, as F.1.2.3 asks before a marker.
    void finish() {
        const int pad = (8 - (count_ & 7)) & 7;
        put((1u << pad) - 1, pad);
        while (count_ >= 8) {
            count_ -= 8;
            put_byte(static_cast<uint8_t>(acc_ >> count_));
        }
    }
    void put_marker(uint8_t code) {
        *p_++ = 0xff;
        *p_++ = code;
    }
    size_t size() const { return static_cast<size_t>(p_ - start_); }

private:
    void put_byte(uint8_t b) {
        *p_++ = b;
        if (b == 0xff) *p_++ = 0;
    }
    void flush32() {
        count_ -= 32;
        const uint32_t w = static_cast<uint32_t>(acc_ >> count_);
        const uint32_t inv = ~w;
        if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {  // no 0xFF byte
            p_[0] = static_cast<uint8_t>(w >> 24);
            p_[1] = static_cast<uint8_t>(w >> 16);
            p_[2] = static_cast<uint8_t>(w >> 8);
            p_[3] = static_cast<uint8_t>(w);
            p_ += 4;
        } else {
            put_byte(static_cast<uint8_t>(w >> 24));
            put_byte(static_cast<uint8_t>(w >> 16));
            put_byte(static_cast<uint8_t>(w >> 8));
            put_byte(static_cast<uint8_t>(w));
        }
    }

    uint8_t* start_;
    uint8_t* p_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

} // namespace kmedia::jpeg
