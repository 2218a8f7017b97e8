// Decoding of the AAC Huffman codebooks: a lookup by (length, code) built once.
#pragma once

#include "media/core/bits.h"

#include <cstdint>

namespace kmedia::aac {

// Decodes one codeword of a spectrum book (1..11) and returns its index, or -1
// when the bits form no codeword.
int decode_spectrum_index(BitReader& r, int book);
// Decodes one scalefactor difference (-60..60); sets *ok false on a bad codeword.
int decode_scalefactor_delta(BitReader& r, bool* ok);

} // namespace kmedia::aac
