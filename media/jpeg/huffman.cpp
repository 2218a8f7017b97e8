/*
 * Turns counts per code length plus a symbol list into canonical Huffman tables. Both builders
 * hand out codes in the same order, counting up within a length and doubling between lengths, so
 * the encoder and decoder agree on every code. The decoder side also fills direct lookup tables
 * for short codes.
 */
#include "media/jpeg/huffman.h"

#include "media/jpeg/jpeg_tables.h"

#include <cstring>

namespace kmedia::jpeg {

void build_encode_table(const HuffmanTableData& table, HuffmanEncodeTable& out) {
    std::memset(&out, 0, sizeof out);
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < table.counts[len - 1]; ++i, ++k) {
            out.code[table.values[k]] = static_cast<uint16_t>(code++);
            out.length[table.values[k]] = static_cast<uint8_t>(len);
        }
        code <<= 1;
    }
}

bool HuffmanDecodeTable::build(const uint8_t counts[16], const uint8_t* values_in, int value_count) {
    // Stays false on every early return, after which the other fields may be only partly rebuilt.
    present = false;
    int total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    if (total > 256 || total > value_count) return false;
    std::memcpy(values, values_in, total);
    std::memset(fast, 0, sizeof fast);
    uint32_t code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len) {
        const int n = counts[len - 1];
        // More codes than the length allows is a broken table (C.2).
        if (code + n > (1u << len)) return false;
        // If length 2 has codes 0 and 1, length 3 starts at code 4 with k = 2, so the offset is -2
        // and code 5 finds values[3].
        value_offset[len] = k - static_cast<int32_t>(code);
        for (int i = 0; i < n; ++i, ++k, ++code) {
            if (len <= kFastBits) {
                const int shift = kFastBits - len;
                // A short code owns every index that begins with it: the 2-bit code 01 fills
                // entries 128 to 255.
                const uint32_t first = code << shift;
                for (uint32_t j = 0; j < (1u << shift); ++j)
                    fast[first + j] = static_cast<uint16_t>((len << 8) | values[k]);
            }
        }
        max_code[len] = n ? static_cast<int32_t>(code) - 1 : -1;
        code <<= 1;
    }
    max_code[17] = 0x7fffffff;
    for (int i = 0; i < (1 << kFastBits); ++i) {
        fast_ac[i] = 0;
        const uint16_t e = fast[i];
        if (!e) continue;
        const int len = e >> 8, run = (e & 0xff) >> 4, size = e & 15;
        if (size == 0 || len + size > kFastBits) continue;
        const int bits = (i >> (kFastBits - len - size)) & ((1 << size) - 1);
        // A clear top bit means a negative value: for size 3, bits 010 give 2 - 7 = -5, while 101
        // gives 5.
        const int v = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
        fast_ac[i] = static_cast<int16_t>(v * 256 + run * 16 + len + size);
    }
    present = true;
    return true;
}

} // namespace kmedia::jpeg
