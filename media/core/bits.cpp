/*
 * Packs values into bytes and unpacks them again, high bit first. The writer gathers bits in acc_
 * and moves each full byte to bytes_, while the reader works from a bit position over its span.
 * The Exp-Golomb methods on both sides build on the plain bit calls. Running out of input sets a
 * flag that stays set, so callers can parse on and check overrun() later.
 */
#include "media/core/bits.h"

#include <utility>

namespace kmedia {

void BitWriter::put_bits(uint32_t value, int count) {
    if (count <= 0) return;
    // A shift by 32 would be undefined, so a full-width value skips the mask.
    if (count < 32) value &= (1u << count) - 1u;
    acc_ = (acc_ << count) | value;
    bit_count_ += count;
    while (bit_count_ >= 8) {
        bit_count_ -= 8;
        bytes_.push_back(static_cast<uint8_t>(acc_ >> bit_count_));
    }
    acc_ &= (uint64_t{1} << bit_count_) - 1u;
}

void BitWriter::put_ue(uint32_t value) {
    // 64 bits keep value + 1 from wrapping. For value 4, v is 5 and len 2, giving 00 then 101.
    uint64_t v = uint64_t{value} + 1;
    int len = 0;
    while ((v >> len) > 1) ++len;
    put_bits(0, len);
    // len+1 bits of v; split when wider than 32
    if (len + 1 > 32) {
        put_bits(static_cast<uint32_t>(v >> 32), len + 1 - 32);
        put_bits(static_cast<uint32_t>(v), 32);
    } else {
        put_bits(static_cast<uint32_t>(v), len + 1);
    }
}

void BitWriter::put_se(int32_t value) {
    // Positive values take odd numbers and the rest even ones: 2 becomes 3, -2 becomes 4.
    uint32_t mapped = value > 0 ? 2u * static_cast<uint32_t>(value) - 1u
                                : 2u * static_cast<uint32_t>(-static_cast<int64_t>(value));
    put_ue(mapped);
}

void BitWriter::align_zero() {
    if (bit_count_) put_bits(0, 8 - bit_count_);
}

std::vector<uint8_t> BitWriter::take() {
    align_zero();
    return std::exchange(bytes_, {});
}

uint32_t BitReader::peek_bits(int count) {
    if (count <= 0) return 0;
    uint64_t v = 0;
    size_t p = pos_;
    const size_t total = data_.size() * 8;
    for (int got = 0; got < count;) {
        // Missing bits read as zeros below those already taken.
        if (p >= total) {
            v <<= (count - got);
            break;
        }
        const int in_byte = 8 - static_cast<int>(p & 7);
        const int take = in_byte < count - got ? in_byte : count - got;
        const uint32_t byte = data_[p >> 3];
        v = (v << take) | ((byte >> (in_byte - take)) & ((1u << take) - 1u));
        p += take;
        got += take;
    }
    return static_cast<uint32_t>(v);
}

uint32_t BitReader::get_bits(int count) {
    if (count <= 0) return 0;
    const uint32_t v = peek_bits(count);
    skip_bits(static_cast<size_t>(count));
    return v;
}

void BitReader::skip_bits(size_t count) {
    const size_t total = data_.size() * 8;
    // Comparing with what is left avoids overflow in pos_ + count.
    if (count > total - (pos_ < total ? pos_ : total)) {
        overrun_ = true;
        pos_ = total;
        return;
    }
    pos_ += count;
}

uint32_t BitReader::get_ue() {
    int zeros = 0;
    while (!get_bit()) {
        if (++zeros > 31 || overrun_) {
            overrun_ = true;
            return 0;
        }
    }
    if (zeros == 0) return 0;
    // Two zeros then bits 01 give 3 + 1 = 4.
    return ((1u << zeros) - 1u) + get_bits(zeros);
}

int32_t BitReader::get_se() {
    const uint32_t k = get_ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
}

void BitReader::align() {
    const size_t rem = pos_ & 7;
    if (rem) skip_bits(8 - rem);
}

} // namespace kmedia
