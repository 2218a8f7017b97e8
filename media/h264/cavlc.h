// CAVLC residual_block() writing and reading (7.3.5.3.2, 9.2).
#pragma once

#include <cstdint>

#include "media/core/bits.h"
#include "media/h264/fast_bits.h"

namespace kmedia::h264 {

// nC: coeff_token context (-1 for 4:2:0 chroma DC). levels holds `count`
// coefficients in scan order (count 4, 15 or 16). Returns TotalCoeff.
int write_residual_block(BitWriter& bw, const int16_t* levels, int count, int nc);

// Reads a block into levels[0..count) (zero-filled first). Returns TotalCoeff,
// or -1 when the bits are not a valid block.
int read_residual_block(FastBitReader& br, int16_t* levels, int count, int nc);

} // namespace kmedia::h264
