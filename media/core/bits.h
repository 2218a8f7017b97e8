// Bit-level reading and writing, most significant bit first, as every MPEG and
// JPEG syntax is written. No codec knowledge lives here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kmedia {

// Appends bits to a growing byte buffer.
class BitWriter {
public:
    void put_bits(uint32_t value, int count);  // count 0..32, value's low bits
    void put_bit(bool bit) { put_bits(bit ? 1u : 0u, 1); }
    void put_ue(uint32_t value);               // Exp-Golomb, unsigned
    void put_se(int32_t value);                // Exp-Golomb, signed
    void align_zero();                         // pad with zero bits to a byte boundary
    bool byte_aligned() const { return bit_count_ == 0; }
    size_t bit_position() const { return bytes_.size() * 8 + bit_count_; }
    // Bytes written so far; the last partial byte only after align_zero().
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> take();               // aligns, then moves the buffer out

private:
    std::vector<uint8_t> bytes_;
    uint64_t acc_ = 0;  // pending bits, right aligned
    int bit_count_ = 0; // pending bit count, 0..7 between calls
};

// Reads bits from a byte span. Reading past the end yields zero bits and sets
// overrun(), so a truncated stream can never read outside its buffer.
class BitReader {
public:
    BitReader() = default;
    explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

    uint32_t get_bits(int count);   // count 0..32
    uint32_t peek_bits(int count);  // count 0..32, position unchanged
    bool get_bit() { return get_bits(1) != 0; }
    void skip_bits(size_t count);
    uint32_t get_ue();              // Exp-Golomb; sets overrun() on more than 31 zeros
    int32_t get_se();
    void align();                   // skip to the next byte boundary
    bool byte_aligned() const { return (pos_ & 7) == 0; }
    size_t bit_position() const { return pos_; }
    size_t bits_left() const { return pos_ >= data_.size() * 8 ? 0 : data_.size() * 8 - pos_; }
    bool overrun() const { return overrun_; }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

} // namespace kmedia
