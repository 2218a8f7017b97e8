/*
 * Converts a block of coefficients in scan order to and from its variable-length code. Both
 * directions handle the count and trailing ones first, then the other levels from the highest
 * frequency down, then the zeros between them. The suffix length adapts after each level by the
 * same rule on both sides, so a change to one must be mirrored in the other. Codes come from the
 * shared tables, and table_for() picks the one for the first symbol.
 */
#include "media/h264/cavlc.h"

#include <cstdlib>

#include "media/h264/cavlc_tables.h"

namespace kmedia::h264 {
namespace {

int table_for(int nc) {
    if (nc < 0) return 4;
    if (nc < 2) return 0;
    if (nc < 4) return 1;
    if (nc < 8) return 2;
    return 3;
}

void put(BitWriter& bw, const VlcCode& c) { bw.put_bits(c.code, c.len); }

} // namespace

int write_residual_block(BitWriter& bw, const int16_t* levels, int count, int nc) {
    // Scan positions of the non-zero levels, ascending; count must not exceed 16.
    int nz_pos[16];
    int total = 0;
    for (int i = 0; i < count; ++i)
        if (levels[i]) nz_pos[total++] = i;
    int t1 = 0;
    for (int i = total - 1; i >= 0 && t1 < 3; --i) {
        if (std::abs(levels[nz_pos[i]]) != 1) break;
        ++t1;
    }
    put(bw, coeff_token_code(table_for(nc), total, t1));
    if (!total) return 0;
    // trailing ones, highest frequency first
    for (int i = 0; i < t1; ++i) bw.put_bit(levels[nz_pos[total - 1 - i]] < 0);
    int suffix_len = total > 10 && t1 < 3 ? 1 : 0;
    for (int i = t1; i < total; ++i) {
        const int level = levels[nz_pos[total - 1 - i]];
        // Signs interleave: 1, -1, 2, -2 become 0, 1, 2, 3.
        int code = level > 0 ? 2 * level - 2 : -2 * level - 1;
        // With fewer than three trailing ones the next level cannot be 1 or -1, so codes 0 and 1
        // are free and the rest shift down by two.
        if (i == t1 && t1 < 3) code -= 2;
        if (suffix_len == 0) {
            if (code < 14) {
                bw.put_bits(1, code + 1);
            } else if (code < 30) {
                bw.put_bits(1, 15);
                bw.put_bits(static_cast<uint32_t>(code - 14), 4);
            } else {
                bw.put_bits(1, 16);
                bw.put_bits(static_cast<uint32_t>(code - 30), 12);
            }
        } else {
            // With suffix_len 1, level 3 has code 4: two zeros and a 1, then suffix bit 0. The
            // reader gets (2 << 1) + 0 = 4 and (4 + 2) >> 1 = 3.
            if (code < (15 << suffix_len)) {
                bw.put_bits(1, (code >> suffix_len) + 1);
                bw.put_bits(static_cast<uint32_t>(code & ((1 << suffix_len) - 1)), suffix_len);
            } else {
                bw.put_bits(1, 16);
                bw.put_bits(static_cast<uint32_t>(code - (15 << suffix_len)), 12);
            }
        }
        if (suffix_len == 0) suffix_len = 1;
        // The suffix grows once a level exceeds 3, 6, 12, 24 or 48 for lengths 1 to 5, and stops
        // at 6.
        if (std::abs(level) > (3 << (suffix_len - 1)) && suffix_len < 6) ++suffix_len;
    }
    // Positions 0 and 3 give 3 + 1 - 2 = 2 zeros below the last coefficient. A full block has
    // none, so nothing is sent for it.
    const int total_zeros = nz_pos[total - 1] + 1 - total;
    if (total < count) {
        if (count == 4) put(bw, total_zeros_dc_code(total, total_zeros));
        else put(bw, total_zeros_code(total, total_zeros));
    }
    int zeros_left = total_zeros;
    // The lowest coefficient's run is not written, as it equals the zeros still left.
    for (int i = total - 1; i > 0 && zeros_left > 0; --i) {
        const int run = nz_pos[i] - nz_pos[i - 1] - 1;
        put(bw, run_before_code(zeros_left, run));
        zeros_left -= run;
    }
    return total;
}

int read_residual_block(FastBitReader& br, int16_t* levels, int count, int nc) {
    for (int i = 0; i < count; ++i) levels[i] = 0;
    const VlcHit ct = read_coeff_token(table_for(nc), br.peek_bits(16));
    if (!ct.len) return -1;
    br.skip_bits(ct.len);
    const int total = ct.value_a, t1 = ct.value_b;
    if (total > count) return -1;
    if (!total) return 0;
    int level[16];
    for (int i = 0; i < t1; ++i) level[i] = br.get_bit() ? -1 : 1;
    int suffix_len = total > 10 && t1 < 3 ? 1 : 0;
    for (int i = t1; i < total; ++i) {
        const int prefix = br.leading_zeros();
        if (prefix > 15) return -1;  // Main profile escapes stop at 15
        br.skip_bits(static_cast<size_t>(prefix) + 1);
        int code = (prefix < 15 ? prefix : 15) << suffix_len;
        int suffix_size = suffix_len;
        if (prefix == 14 && suffix_len == 0) suffix_size = 4;
        if (prefix >= 15) suffix_size = prefix - 3;
        if (suffix_size) code += static_cast<int>(br.get_bits(suffix_size));
        // Without a suffix, prefix 14 already covers codes 14 to 29 through its four extra bits,
        // so the escape starts at 30, not 15.
        if (prefix >= 15 && suffix_len == 0) code += 15;
        if (i == t1 && t1 < 3) code += 2;
        const int v = (code & 1) ? (-code - 1) >> 1 : (code + 2) >> 1;
        level[i] = v;
        if (suffix_len == 0) suffix_len = 1;
        if (std::abs(v) > (3 << (suffix_len - 1)) && suffix_len < 6) ++suffix_len;
    }
    int zeros_left = 0;
    if (total < count) {
        const VlcHit tz = count == 4 ? read_total_zeros_dc(total, br.peek_bits(16))
                                     : read_total_zeros(total, br.peek_bits(16));
        if (!tz.len) return -1;
        br.skip_bits(tz.len);
        zeros_left = tz.value_a;
        // Keeps the highest position below count before any level is stored.
        if (zeros_left + total > count) return -1;
    }
    int pos = total + zeros_left - 1;  // scan index of the highest coefficient
    for (int i = 0; i < total; ++i) {
        levels[pos] = static_cast<int16_t>(level[i]);
        int run = 0;
        if (i < total - 1 && zeros_left > 0) {
            const VlcHit rb = read_run_before(zeros_left, br.peek_bits(16));
            // One table row serves all zeros_left above 6, so a code can match and still name a
            // run that is too long.
            if (!rb.len || rb.value_a > zeros_left) return -1;
            br.skip_bits(rb.len);
            run = rb.value_a;
            zeros_left -= run;
        }
        pos -= run + 1;
        if (pos < -1) return -1;
    }
    // Input that ran out is rejected here; on failure levels may be partly filled.
    return br.overrun() ? -1 : total;
}

} // namespace kmedia::h264
