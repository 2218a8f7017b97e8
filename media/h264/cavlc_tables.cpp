/*
 * Turns code tables written as bit strings into two forms: arrays of length and code for the
 * writer, and direct lookup arrays for the reader. Both are built together by the Tables
 * constructor when tables() is first called, and are constant from then on. The writer's functions
 * index by symbol, while the reader's index by the upcoming bits and get symbol and length in one
 * step. Because both forms come from the same strings, editing a string changes writing and
 * reading alike. None of the access functions checks its indices, so callers must keep them in
 * range.
 */
#include "media/h264/cavlc_tables.h"

#include <array>
#include <string_view>
#include <vector>

namespace kmedia::h264 {
namespace {

using Row4 = std::array<std::string_view, 4>;

// Table 9-5, 0 <= nC < 2, [total_coeff][trailing_ones]
constexpr std::array<Row4, 17> kCoeffToken0 = {{
    {"1", "", "", ""},
    {"000101", "01", "", ""},
    {"00000111", "000100", "001", ""},
    {"000000111", "00000110", "0000101", "00011"},
    {"0000000111", "000000110", "00000101", "000011"},
    {"00000000111", "0000000110", "000000101", "0000100"},
    {"0000000001111", "00000000110", "0000000101", "00000100"},
    {"0000000001011", "0000000001110", "00000000101", "000000100"},
    {"0000000001000", "0000000001010", "0000000001101", "0000000100"},
    {"00000000001111", "00000000001110", "0000000001001", "00000000100"},
    {"00000000001011", "00000000001010", "00000000001101", "0000000001100"},
    {"000000000001111", "000000000001110", "00000000001001", "00000000001100"},
    {"000000000001011", "000000000001010", "000000000001101", "00000000001000"},
    {"0000000000001111", "000000000000001", "000000000001001", "000000000001100"},
    {"0000000000001011", "0000000000001110", "0000000000001101", "000000000001000"},
    {"0000000000000111", "0000000000001010", "0000000000001001", "0000000000001100"},
    {"0000000000000100", "0000000000000110", "0000000000000101", "0000000000001000"},
}};

// Table 9-5, 2 <= nC < 4
constexpr std::array<Row4, 17> kCoeffToken1 = {{
    {"11", "", "", ""},
    {"001011", "10", "", ""},
    {"000111", "00111", "011", ""},
    {"0000111", "001010", "001001", "0101"},
    {"00000111", "000110", "000101", "0100"},
    {"00000100", "0000110", "0000101", "00110"},
    {"000000111", "00000110", "00000101", "001000"},
    {"00000001111", "000000110", "000000101", "000100"},
    {"00000001011", "00000001110", "00000001101", "0000100"},
    {"000000001111", "00000001010", "00000001001", "000000100"},
    {"000000001011", "000000001110", "000000001101", "00000001100"},
    {"000000001000", "000000001010", "000000001001", "00000001000"},
    {"0000000001111", "0000000001110", "0000000001101", "000000001100"},
    {"0000000001011", "0000000001010", "0000000001001", "0000000001100"},
    {"0000000000111", "00000000001011", "0000000000110", "0000000001000"},
    {"00000000001001", "00000000001000", "00000000001010", "0000000000001"},
    {"00000000000111", "00000000000110", "00000000000101", "00000000000100"},
}};

// Table 9-5, 4 <= nC < 8
constexpr std::array<Row4, 17> kCoeffToken2 = {{
    {"1111", "", "", ""},
    {"001111", "1110", "", ""},
    {"001011", "01111", "1101", ""},
    {"001000", "01100", "01110", "1100"},
    {"0001111", "01010", "01011", "1011"},
    {"0001011", "01000", "01001", "1010"},
    {"0001001", "001110", "001101", "1001"},
    {"0001000", "001010", "001001", "1000"},
    {"00001111", "0001110", "0001101", "01101"},
    {"00001011", "00001110", "0001010", "001100"},
    {"000001111", "00001010", "00001101", "0001100"},
    {"000001011", "000001110", "00001001", "00001100"},
    {"000001000", "000001010", "000001101", "00001000"},
    {"0000001101", "000000111", "000001001", "000001100"},
    {"0000001001", "0000001100", "0000001011", "0000001010"},
    {"0000000101", "0000001000", "0000000111", "0000000110"},
    {"0000000001", "0000000100", "0000000011", "0000000010"},
}};

// Table 9-5, nC == -1 (4:2:0 chroma DC)
constexpr std::array<Row4, 5> kCoeffTokenDc = {{
    {"01", "", "", ""},
    {"000111", "1", "", ""},
    {"000100", "000110", "001", ""},
    {"000011", "0000011", "0000010", "000101"},
    {"000010", "00000011", "00000010", "0000000"},
}};

// Tables 9-7 and 9-8, [total_coeff - 1][total_zeros]
constexpr std::array<std::array<std::string_view, 16>, 15> kTotalZeros = {{
    {"1", "011", "010", "0011", "0010", "00011", "00010", "000011", "000010", "0000011",
     "0000010", "00000011", "00000010", "000000011", "000000010", "000000001"},
    {"111", "110", "101", "100", "011", "0101", "0100", "0011", "0010", "00011", "00010",
     "000011", "000010", "000001", "000000"},
    {"0101", "111", "110", "101", "0100", "0011", "100", "011", "0010", "00011", "00010",
     "000001", "00001", "000000"},
    {"00011", "111", "0101", "0100", "110", "101", "100", "0011", "011", "0010", "00010",
     "00001", "00000"},
    {"0101", "0100", "0011", "111", "110", "101", "100", "011", "0010", "00001", "0001", "00000"},
    {"000001", "00001", "111", "110", "101", "100", "011", "010", "0001", "001", "000000"},
    {"000001", "00001", "101", "100", "011", "11", "010", "0001", "001", "000000"},
    {"000001", "0001", "00001", "011", "11", "10", "010", "001", "000000"},
    {"000001", "000000", "0001", "11", "10", "001", "01", "00001"},
    {"00001", "00000", "001", "11", "10", "01", "0001"},
    {"0000", "0001", "001", "010", "1", "011"},
    {"0000", "0001", "01", "1", "001"},
    {"000", "001", "1", "01"},
    {"00", "01", "1"},
    {"0", "1"},
}};

// Table 9-9 (a), chroma DC 2x2
constexpr std::array<std::array<std::string_view, 4>, 3> kTotalZerosDc = {{
    {"1", "01", "001", "000"},
    {"1", "01", "00", ""},
    {"1", "0", "", ""},
}};

// Table 9-10, [min(zeros_left, 7) - 1][run_before]
constexpr std::array<std::array<std::string_view, 15>, 7> kRunBefore = {{
    {"1", "0"},
    {"1", "01", "00"},
    {"11", "10", "01", "00"},
    {"11", "10", "01", "001", "000"},
    {"11", "10", "011", "010", "001", "000"},
    {"11", "000", "001", "011", "010", "101", "100"},
    {"111", "110", "101", "100", "011", "010", "001", "0001", "00001", "000001", "0000001",
     "00000001", "000000001", "0000000001", "00000000001"},
}};

// Leading zeros survive only in len: "000101" becomes length 6, code 5. The code has 16 bits,
// which just holds the longest strings here.
constexpr VlcCode parse(std::string_view bits) {
    VlcCode c;
    c.len = static_cast<uint8_t>(bits.size());
    for (char b : bits) c.code = static_cast<uint16_t>((c.code << 1) | (b == '1' ? 1 : 0));
    return c;
}

// A decoding table indexed by the next max_len bits.
struct Lookup {
    // Index width in bits. It must be at least the longest code added, or the shift in add() goes
    // negative, and at most 16, the width of a peek.
    int max_len = 0;
    std::vector<VlcHit> entries;
    // Fills every entry whose index starts with the code. In a 3-bit table, "01" has shift 1 and
    // first 2, so it owns entries 2 and 3, whatever the third bit is. No code is a prefix of
    // another in its table, so these ranges do not overlap and the order of adding does not
    // matter.
    void add(const VlcCode& c, uint8_t a, uint8_t b) {
        // Combinations that have no code must not claim entries; with length 0 they would
        // otherwise overwrite the whole table.
        if (!c.len) return;
        const int shift = max_len - c.len;
        const uint32_t first = uint32_t{c.code} << shift;
        for (uint32_t i = 0; i < (1u << shift); ++i) entries[first + i] = {a, b, c.len};
    }
    // Must run before add(). It resets each entry to length 0, so patterns that no code claims are
    // reported as no match.
    void size(int len) {
        max_len = len;
        entries.assign(size_t{1} << len, VlcHit{});
    }
    // Takes the top max_len bits of the peek: with max_len 3, a peek starting 010 gives index 2.
    // The peek must have nothing above its low 16 bits, or the index leaves the table.
    VlcHit at(uint32_t peek16) const { return entries[peek16 >> (16 - max_len)]; }
};

struct Tables {
    // Table, then total 0 to 16, then trailing ones 0 to 3. Pairs with more trailing ones than
    // coefficients keep length 0.
    VlcCode coeff_token[5][17][4];
    // Row 0 here and in the two arrays below stays empty, so that the count can be used as index
    // without subtracting 1.
    VlcCode total_zeros[16][16];
    VlcCode total_zeros_dc[4][4];
    // Row 7 serves 7 and more zeros left, with runs up to 14.
    VlcCode run_before[8][15];
    Lookup coeff_token_lookup[5];
    Lookup total_zeros_lookup[16];
    Lookup total_zeros_dc_lookup[4];
    Lookup run_before_lookup[8];

    // Parses the strings first and fills the lookups afterwards, since add() reads the parsed
    // codes. The fixed-length table is computed: total 5 with 2 trailing ones is (4 << 2) | 2 =
    // 18. Code 3 is free to mean no coefficients, because a total of 1 allows at most one trailing
    // one and so uses only 0 and 1.
    Tables() {
        const std::array<Row4, 17>* luma[3] = {&kCoeffToken0, &kCoeffToken1, &kCoeffToken2};
        for (int t = 0; t < 3; ++t)
            for (int tc = 0; tc <= 16; ++tc)
                for (int t1 = 0; t1 < 4; ++t1) coeff_token[t][tc][t1] = parse((*luma[t])[tc][t1]);
        // nC >= 8: six-bit fixed length, ((total_coeff - 1) << 2 | trailing_ones), 3 for none
        for (int tc = 0; tc <= 16; ++tc)
            for (int t1 = 0; t1 < 4 && t1 <= tc; ++t1)
                coeff_token[3][tc][t1] = tc == 0 ? VlcCode{6, 3}
                                                 : VlcCode{6, static_cast<uint16_t>(((tc - 1) << 2) | t1)};
        // This table stops at a total of 4; its later rows keep length 0 and are skipped when the
        // lookup is filled.
        for (int tc = 0; tc <= 4; ++tc)
            for (int t1 = 0; t1 < 4; ++t1) coeff_token[4][tc][t1] = parse(kCoeffTokenDc[tc][t1]);
        for (int tc = 1; tc <= 15; ++tc)
            for (int tz = 0; tz < 16; ++tz) total_zeros[tc][tz] = parse(kTotalZeros[tc - 1][tz]);
        for (int tc = 1; tc <= 3; ++tc)
            for (int tz = 0; tz < 4; ++tz) total_zeros_dc[tc][tz] = parse(kTotalZerosDc[tc - 1][tz]);
        for (int zl = 1; zl <= 7; ++zl)
            for (int r = 0; r < 15; ++r) run_before[zl][r] = parse(kRunBefore[zl - 1][r]);

        // Longest code in each table, in bits. This sets the memory used: the first lookup has
        // 65536 entries, the fixed-length one 64.
        const int ct_len[5] = {16, 14, 10, 6, 8};
        for (int t = 0; t < 5; ++t) {
            coeff_token_lookup[t].size(ct_len[t]);
            for (int tc = 0; tc <= 16; ++tc)
                for (int t1 = 0; t1 < 4; ++t1)
                    coeff_token_lookup[t].add(coeff_token[t][tc][t1], static_cast<uint8_t>(tc),
                                              static_cast<uint8_t>(t1));
        }
        // Each total has its own lookup, since the same bits mean different things: "1" is zero
        // zeros for a total of 1 but two zeros for a total of 13.
        for (int tc = 1; tc <= 15; ++tc) {
            // The longest code, in the row for a total of 1, has 9 bits.
            total_zeros_lookup[tc].size(9);
            for (int tz = 0; tz < 16; ++tz) total_zeros_lookup[tc].add(total_zeros[tc][tz], static_cast<uint8_t>(tz), 0);
        }
        for (int tc = 1; tc <= 3; ++tc) {
            // Three bits suffice for the longest of these codes, "001" and "000".
            total_zeros_dc_lookup[tc].size(3);
            for (int tz = 0; tz < 4; ++tz)
                total_zeros_dc_lookup[tc].add(total_zeros_dc[tc][tz], static_cast<uint8_t>(tz), 0);
        }
        for (int zl = 1; zl <= 7; ++zl) {
            // Run 14 in row 7 has the longest code, 11 bits. The shorter rows use the same width,
            // so their codes simply fill more entries.
            run_before_lookup[zl].size(11);
            for (int r = 0; r < 15; ++r) run_before_lookup[zl].add(run_before[zl][r], static_cast<uint8_t>(r), 0);
        }
    }
};

// The static is built on the first call, and C++ makes concurrent first calls wait for it. Later
// calls only read it, and references into it stay valid until program exit.
const Tables& tables() {
    static const Tables t;
    return t;
}

} // namespace

// An impossible pair, such as total 1 with 2 trailing ones, yields length 0, for which put_bits()
// writes nothing and reports nothing.
const VlcCode& coeff_token_code(int table, int total_coeff, int trailing_ones) {
    return tables().coeff_token[table][total_coeff][trailing_ones];
}
// Meant for totals 1 to 15. A block with no coefficients ends before this symbol, and a full one
// of 16 has no zeros to count.
const VlcCode& total_zeros_code(int total_coeff, int total_zeros) {
    return tables().total_zeros[total_coeff][total_zeros];
}
// Totals 1 to 3 only, as a full block of four skips the symbol.
const VlcCode& total_zeros_dc_code(int total_coeff, int total_zeros) {
    return tables().total_zeros_dc[total_coeff][total_zeros];
}
// zeros_left must be at least 1, because row 0 holds no codes. The cap sends 7 to 14 to the same
// row.
const VlcCode& run_before_code(int zeros_left, int run) {
    return tables().run_before[zeros_left > 7 ? 7 : zeros_left][run];
}
VlcHit read_coeff_token(int table, uint32_t peek16) { return tables().coeff_token_lookup[table].at(peek16); }
// total_coeff must be 1 to 15: lookup 0 is never sized and has no entries to read. The reader
// ensures this by returning early on a total of 0 and skipping the call for full blocks.
VlcHit read_total_zeros(int total_coeff, uint32_t peek16) {
    return tables().total_zeros_lookup[total_coeff].at(peek16);
}
// Here too entry 0 is unsized, so total_coeff must be 1 to 3.
VlcHit read_total_zeros_dc(int total_coeff, uint32_t peek16) {
    return tables().total_zeros_dc_lookup[total_coeff].at(peek16);
}
// Row 7 can return a run up to 14 even when fewer zeros are left, so the caller must compare the
// result with zeros_left. Zero is not a valid argument.
VlcHit read_run_before(int zeros_left, uint32_t peek16) {
    return tables().run_before_lookup[zeros_left > 7 ? 7 : zeros_left].at(peek16);
}

} // namespace kmedia::h264
