// CAVLC code tables (H.264 clause 9.2, tables 9-5, 9-7, 9-8, 9-9, 9-10) as
// bit strings, read once into (length, code) form for writing and lookup
// tables for reading.
#pragma once

#include <cstdint>

namespace kmedia::h264 {

struct VlcCode {
    uint8_t len = 0;   // 0: no code
    uint16_t code = 0;
};

// coeff_token for table index 0..3 (nC ranges 0-1, 2-3, 4-7, 8+) and 4 (chroma
// DC, nC = -1), indexed [total_coeff][trailing_ones].
const VlcCode& coeff_token_code(int table, int total_coeff, int trailing_ones);
// total_zeros for 4x4 blocks: [total_coeff 1..15][total_zeros]; chroma DC 2x2:
// [total_coeff 1..3][total_zeros].
const VlcCode& total_zeros_code(int total_coeff, int total_zeros);
const VlcCode& total_zeros_dc_code(int total_coeff, int total_zeros);
// run_before: [min(zeros_left, 7)][run].
const VlcCode& run_before_code(int zeros_left, int run);

// Reading: each returns the decoded value and the code length for a peek of
// the next 16 bits, or len 0 when the bits match no code.
struct VlcHit {
    uint8_t value_a = 0; // coeff_token: total_coeff; others: the value
    uint8_t value_b = 0; // coeff_token: trailing_ones
    uint8_t len = 0;
};
VlcHit read_coeff_token(int table, uint32_t peek16);
VlcHit read_total_zeros(int total_coeff, uint32_t peek16);
VlcHit read_total_zeros_dc(int total_coeff, uint32_t peek16);
VlcHit read_run_before(int zeros_left, uint32_t peek16);

} // namespace kmedia::h264
