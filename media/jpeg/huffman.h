// Huffman code tables of baseline JPEG (T.81 Annex C and F.2.2.3), built from
// the counts-and-values form DHT carries.
#pragma once

#include <cstdint>

namespace kmedia::jpeg {

struct HuffmanTableData;

// Code and length per symbol, for the encoder. Length 0: symbol absent.
struct HuffmanEncodeTable {
    uint16_t code[256];
    uint8_t length[256];
};
void build_encode_table(const HuffmanTableData& table, HuffmanEncodeTable& out);

// Decoder lookup: one probe of kFastBits for short codes, a canonical walk for the rest.
struct HuffmanDecodeTable {
    static constexpr int kFastBits = 9;
    uint16_t fast[1 << kFastBits];  // (length << 8) | symbol, 0 when the code is longer
    int32_t max_code[18];           // largest code of each length, -1 when none
    int32_t value_offset[17];       // index of the first value of each length minus its first code
    uint8_t values[256];
    // For AC tables: code and magnitude bits together within kFastBits, as
    // value << 8 | run << 4 | total length; 0 where that does not apply.
    int16_t fast_ac[1 << kFastBits];
    bool present = false;

    // False for a table whose counts overfill the code space or exceed 256 values.
    bool build(const uint8_t counts[16], const uint8_t* values_in, int value_count);
    // Symbol for the 16 bits at the top of `bits`, and its length; -1 on an invalid code.
    int decode(uint32_t bits16, int& length) const {
        const uint16_t e = fast[bits16 >> (16 - kFastBits)];
        if (e) {
            length = e >> 8;
            return e & 0xff;
        }
        for (int l = kFastBits + 1; l <= 16; ++l) {
            const int32_t code = static_cast<int32_t>(bits16 >> (16 - l));
            if (code <= max_code[l]) {
                length = l;
                return values[(value_offset[l] + code) & 0xff];
            }
        }
        return -1;
    }
};

} // namespace kmedia::jpeg
