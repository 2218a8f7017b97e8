// Lookup tables for decoding the Annex B codes, derived once from tables.h.
#pragma once

#include "media/mpeg2v/bit_reader.h"

#include <cstdint>
#include <vector>

namespace kmedia::mpeg2 {

// value -1 marks an invalid code.
struct VlcEntry {
    int16_t value;
    uint8_t length;
};

// A direct table over the longest code's width.
class VlcTable {
public:
    VlcTable() = default;
    VlcTable(int max_length) : max_(max_length), entries_(size_t{1} << max_length, {-1, 0}) {}
    void add(uint32_t code, int length, int value);
    // Consumes the code; -1 (and nothing consumed) when invalid.
    int decode(SliceBitReader& r) const {
        const VlcEntry e = entries_[r.peek(max_)];
        if (e.value >= 0) r.skip(e.length);
        return e.value;
    }

private:
    int max_ = 0;
    std::vector<VlcEntry> entries_;
};

// DCT coefficient codes: run and level (sign still to read), or end of block /
// escape, resolved from 8 bits, or from 10 further bits behind six zeros.
struct DctEntry {
    uint8_t run;
    uint8_t level;   // 0 with kind set
    uint8_t length;  // code length without sign
    uint8_t kind;    // 0 coefficient, 1 end of block, 2 escape, 3 invalid
};

class DctTable {
public:
    explicit DctTable(bool table_one);
    const DctEntry& lookup(SliceBitReader& r) const {
        const uint32_t top = r.peek(16);
        if (top >> 10) return first_[top >> 8];
        return second_[top & 0x3ff];
    }

private:
    DctEntry first_[256];
    DctEntry second_[1024];
};

struct DecodeTables {
    VlcTable mb_address_increment;  // 34 = escape (+33)
    VlcTable mb_type[3];            // I, P, B: MacroblockFlags
    VlcTable coded_block_pattern;
    VlcTable motion_code;           // magnitude 0..16
    VlcTable dc_size_luma, dc_size_chroma;
    DctTable dct_zero{false}, dct_one{true};
};

const DecodeTables& decode_tables();

} // namespace kmedia::mpeg2
