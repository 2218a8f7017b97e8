/*
 * Expands the code lists of tables.h into direct lookup tables, so that one peek at the bit stream
 * resolves a code. Each code is left-aligned to its table's index width and its entry is repeated
 * for every value of the bits that follow it. build() fills one DecodeTables, and decode_tables()
 * hands out that single instance.
 */
#include "media/mpeg2v/vlc_decode.h"

#include "media/mpeg2v/tables.h"

namespace kmedia::mpeg2 {

// The spare low bits belong to whatever follows the code. In an 11-bit table the 3-bit code 011
// has 8 spare bits and fills entries 768 to 1023. length must not exceed max_, or the shift count
// goes negative.
void VlcTable::add(uint32_t code, int length, int value) {
    const int spare = max_ - length;
    const size_t first = size_t{code} << spare;
    for (size_t i = 0; i < (size_t{1} << spare); ++i)
        entries_[first + i] = {static_cast<int16_t>(value), static_cast<uint8_t>(length)};
}

DctTable::DctTable(bool table_one) {
    // Kind 3 stays in every slot that no code claims, so lookup() reports such bit patterns as
    // invalid.
    for (auto& e : first_) e = {0, 0, 0, 3};
    for (auto& e : second_) e = {0, 0, 0, 3};
    auto put = [&](uint32_t code, int length, DctEntry e) {
        // Codes of 8 bits or fewer (plus the escape) live in the first table; the
        // rest all begin with six zeros and are indexed by the following 10 bits.
        if (length <= 8) {
            const int spare = 8 - length;
            for (uint32_t i = 0; i < (1u << spare); ++i) first_[(code << spare) | i] = e;
        } else {
            const int spare = 16 - length;
            for (uint32_t i = 0; i < (1u << spare); ++i) second_[((code << spare) | i) & 0x3ff] = e;
        }
    };
    if (table_one) {
        for (const auto& c : kDctTableOne)
            put(c.code, c.length, {c.run, c.level, c.length, 0});
        // put() places the entry by the table's length, while the literal 4 is the length a reader
        // gets back, so the two must agree.
        put(kDctTableOneEndOfBlock.code, kDctTableOneEndOfBlock.length, {0, 0, 4, 1});
    } else {
        for (const auto& c : kDctTableZero)
            put(c.code, c.length, {c.run, c.level, c.length, 0});
        put(kDctEndOfBlock.code, kDctEndOfBlock.length, {0, 0, 2, 1});
    }
    // Both coefficient tables share these long codes.
    for (const auto& c : kDctLongCodes) put(c.code, c.length, {c.run, c.level, c.length, 0});
    put(kDctEscape.code, kDctEscape.length, {0, 0, 6, 2});
}

namespace {

DecodeTables build() {
    DecodeTables t;
    t.mb_address_increment = VlcTable(11);
    for (int i = 1; i <= 33; ++i)
        t.mb_address_increment.add(kMbAddressIncrement[i].code, kMbAddressIncrement[i].length, i);
    // 34 lies just past the real increments 1 to 33, which lets one decode() call tell the escape
    // apart.
    t.mb_address_increment.add(kMbAddressEscape.code, kMbAddressEscape.length, 34);
    const MbTypeCode* types[3] = {kMbTypeI, kMbTypeP, kMbTypeB};
    const size_t counts[3] = {std::size(kMbTypeI), std::size(kMbTypeP), std::size(kMbTypeB)};
    for (int k = 0; k < 3; ++k) {
        t.mb_type[k] = VlcTable(6);
        for (size_t i = 0; i < counts[k]; ++i)
            t.mb_type[k].add(types[k][i].code, types[k][i].length, types[k][i].flags);
    }
    t.coded_block_pattern = VlcTable(9);
    for (int i = 0; i < 64; ++i)
        t.coded_block_pattern.add(kCodedBlockPattern[i].code, kCodedBlockPattern[i].length, i);
    t.motion_code = VlcTable(10);
    for (int i = 0; i <= 16; ++i) t.motion_code.add(kMotionCode[i].code, kMotionCode[i].length, i);
    t.dc_size_luma = VlcTable(9);
    t.dc_size_chroma = VlcTable(10);
    for (int i = 0; i < 12; ++i) {
        t.dc_size_luma.add(kDcSizeLuma[i].code, kDcSizeLuma[i].length, i);
        t.dc_size_chroma.add(kDcSizeChroma[i].code, kDcSizeChroma[i].length, i);
    }
    return t;
}

} // namespace

const DecodeTables& decode_tables() {
    // A function-local static is initialised once even when several threads arrive together;
    // afterwards the tables are only read.
    static const DecodeTables t = build();
    return t;
}

} // namespace kmedia::mpeg2
