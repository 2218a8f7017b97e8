// A bit reader for the decoder's inner loops: reads up to 32 bits with one
// 64-bit load. Past the end it yields zero bits and flags overrun(), like
// kmedia::BitReader, whose position it can take over.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kmedia::h264 {

class FastBitReader {
public:
    FastBitReader(std::span<const uint8_t> data, size_t bit_position)
        : data_(data.data()), size_(data.size()), total_(data.size() * 8), pos_(bit_position) {
        if (pos_ > total_) {
            pos_ = total_;
            overrun_ = true;
        }
    }

    uint32_t peek_bits(int count) const {
        if (count <= 0) return 0;
        return static_cast<uint32_t>((load(pos_ >> 3) << (pos_ & 7)) >> (64 - count));
    }
    void skip_bits(size_t count) {
        if (count > total_ - pos_) {
            pos_ = total_;
            overrun_ = true;
            return;
        }
        pos_ += count;
    }
    uint32_t get_bits(int count) {
        const uint32_t v = peek_bits(count);
        skip_bits(static_cast<size_t>(count));
        return v;
    }
    bool get_bit() { return get_bits(1) != 0; }
    // Leading zero bits before the next one bit, at most 32.
    int leading_zeros() const { return std::countl_zero(peek_bits(32)); }
    uint32_t get_ue() {
        const int lz = leading_zeros();
        if (lz > 31) {
            overrun_ = true;
            pos_ = total_;
            return 0;
        }
        if (lz <= 15) return get_bits(2 * lz + 1) - 1;
        skip_bits(static_cast<size_t>(lz) + 1);
        return static_cast<uint32_t>((uint64_t{1} << lz) - 1 + get_bits(lz));
    }
    int32_t get_se() {
        const uint32_t k = get_ue();
        return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    void align() { skip_bits((8 - (pos_ & 7)) & 7); }
    size_t bit_position() const { return pos_; }
    bool overrun() const { return overrun_; }

private:
    uint64_t load(size_t byte) const {
        uint64_t v = 0;
        if (byte + 8 <= size_) {
            for (int i = 0; i < 8; ++i) v = v << 8 | data_[byte + static_cast<size_t>(i)];
        } else {
            for (int i = 0; i < 8; ++i) {
                const size_t b = byte + static_cast<size_t>(i);
                v = v << 8 | (b < size_ ? data_[b] : 0u);
            }
        }
        return v;
    }

    const uint8_t* data_;
    size_t size_, total_, pos_;
    bool overrun_ = false;
};

} // namespace kmedia::h264
