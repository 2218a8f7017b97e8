/*
 * Grows a codeword one bit at a time until its length and value match an entry in hash maps, which
 * are built on first use and shared by later calls.
 */
#include "media/aac/huffman_decoder.h"

#include "media/aac/huffman_tables.h"

#include <array>
#include <unordered_map>
#include <vector>

namespace kmedia::aac {
namespace {

struct Book {
    std::unordered_map<uint32_t, int16_t> by_code;  // key: bits << 24 | code
    int max_bits = 0;
};

Book build(const HuffmanCode* codes, int count) {
    Book b;
    for (int i = 0; i < count; ++i) {
        // The length is part of the key because codewords 0 and 00 have the same value: their keys
        // are 0x01000000 and 0x02000000. A code must fit in 24 bits to stay clear of the length.
        b.by_code.emplace((uint32_t{codes[i].bits} << 24) | codes[i].code, static_cast<int16_t>(i));
        if (codes[i].bits > b.max_bits) b.max_bits = codes[i].bits;
    }
    return b;
}

const std::array<Book, 12>& books() {
    static const std::array<Book, 12> all = [] {
        std::array<Book, 12> a;
        static constexpr int kSizes[12] = {121, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
        a[0] = build(kScalefactorBook, kSizes[0]);
        for (int i = 1; i < 12; ++i) a[static_cast<size_t>(i)] = build(kSpectrumBooks[i], kSizes[i]);
        return a;
    }();
    return all;
}

// No Huffman codeword is the prefix of another, so the first match is final.
int decode(BitReader& r, const Book& b) {
    uint32_t code = 0;
    for (int len = 1; len <= b.max_bits; ++len) {
        code = (code << 1) | r.get_bits(1);
        auto it = b.by_code.find((uint32_t(len) << 24) | code);
        if (it != b.by_code.end()) return it->second;
        if (r.overrun()) return -1;
    }
    return -1;
}

} // namespace

int decode_spectrum_index(BitReader& r, int book) { return decode(r, books()[static_cast<size_t>(book)]); }

// On success *ok is left alone, so the caller must set it true beforehand and can check it once
// after several calls.
int decode_scalefactor_delta(BitReader& r, bool* ok) {
    int i = decode(r, books()[0]);
    if (i < 0) {
        *ok = false;
        return 0;
    }
    return i - 60;
}

} // namespace kmedia::aac
