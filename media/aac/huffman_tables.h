// AAC Huffman codebooks: codeword and length per index.
#pragma once

#include <cstdint>

namespace kmedia::aac {

struct HuffmanCode {
    uint32_t code;
    uint8_t bits;
};

// Index = scalefactor difference + 60.
extern const HuffmanCode kScalefactorBook[121];

// Spectrum codebooks 1..11 (entry 0 unused). Books 1-4 code quadruples, 5-11 pairs.
extern const HuffmanCode* const kSpectrumBooks[12];

struct SpectrumBookInfo {
    uint8_t dimension;  // values per codeword
    bool is_signed;     // signed values; unsigned books carry sign bits after the codeword
    uint8_t largest;    // largest absolute value (16 = escape for book 11)
    uint8_t modulus;    // values per coordinate in the index
    int16_t offset;     // added to a value to form its coordinate
};

constexpr SpectrumBookInfo kSpectrumBookInfo[12] = {
    {0, false, 0, 0, 0},  {4, true, 1, 3, 1},   {4, true, 1, 3, 1},   {4, false, 2, 3, 0},
    {4, false, 2, 3, 0},  {2, true, 4, 9, 4},   {2, true, 4, 9, 4},   {2, false, 7, 8, 0},
    {2, false, 7, 8, 0},  {2, false, 12, 13, 0}, {2, false, 12, 13, 0}, {2, false, 16, 17, 0},
};

} // namespace kmedia::aac
