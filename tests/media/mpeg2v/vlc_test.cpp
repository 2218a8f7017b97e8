/*
 * Checks the constant tables of the MPEG-2 video coder for the structure that reading bits one
 * code at a time depends on. Each variable length table is flattened into a list of Code values,
 * and expect_prefix_free compares the entries as strings of 0 and 1. The coefficient tables are
 * also checked for repeated run and level pairs, and the two scans for visiting each of the 64
 * positions once.
 */
#include "media/mpeg2v/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace kmedia::mpeg2;

// The code sits in the low length bits, so leading zeros exist only through length: {1, 3} stands
// for 001.
struct Code {
    uint32_t bits;
    int length;
};

std::string text(Code c) {
    std::string s;
    for (int i = c.length - 1; i >= 0; --i) s += ((c.bits >> i) & 1) ? '1' : '0';
    return s;
}

// No code may be a prefix of another (including equal codes).
void expect_prefix_free(const std::vector<Code>& codes, const char* name) {
    // Both orders of a pair are tried, because the shorter code may stand at either index.
    for (size_t i = 0; i < codes.size(); ++i)
        for (size_t j = 0; j < codes.size(); ++j) {
            if (i == j) continue;
            const std::string a = text(codes[i]), b = text(codes[j]);
            // With a = 01 and b = 011 the first two characters match and the check fails; equal
            // codes fail in the same way.
            EXPECT_FALSE(b.compare(0, a.size(), a) == 0 && a.size() <= b.size())
                << name << ": " << a << " prefixes " << b;
        }
}

TEST(VlcTables, EveryTableIsPrefixFree) {
    std::vector<Code> c;
    // Increments run from 1 to 33, so entry 0 stays out of the set.
    for (int i = 1; i <= 33; ++i) c.push_back({kMbAddressIncrement[i].code, kMbAddressIncrement[i].length});
    c.push_back({kMbAddressEscape.code, kMbAddressEscape.length});
    expect_prefix_free(c, "macroblock_address_increment");

    c.clear();
    for (const auto& v : kCodedBlockPattern) c.push_back({v.code, v.length});
    expect_prefix_free(c, "coded_block_pattern");

    c.clear();
    for (const auto& v : kMotionCode) c.push_back({v.code, v.length});
    expect_prefix_free(c, "motion_code");

    for (const auto* t : {&kDcSizeLuma, &kDcSizeChroma}) {
        c.clear();
        for (const auto& v : *t) c.push_back({v.code, v.length});
        expect_prefix_free(c, "dct_dc_size");
    }

    // DCT tables: every code is followed by a sign bit, so compare code+sign
    // forms against end of block and escape.
    for (int table = 0; table < 2; ++table) {
        c.clear();
        const auto add = [&](const RunLevelCode& e) {
            // Appending the sign turns a code 11 of length 2 into 110 and 111, both of length 3.
            c.push_back({uint32_t(e.code) << 1, e.length + 1});
            c.push_back({(uint32_t(e.code) << 1) | 1, e.length + 1});
        };
        if (table == 0) {
            for (const auto& e : kDctTableZero) add(e);
            c.push_back({kDctEndOfBlock.code, kDctEndOfBlock.length});
        } else {
            for (const auto& e : kDctTableOne) add(e);
            c.push_back({kDctTableOneEndOfBlock.code, kDctTableOneEndOfBlock.length});
        }
        // The long codes belong to both tables, so they join the set on each pass.
        for (const auto& e : kDctLongCodes) add(e);
        c.push_back({kDctEscape.code, kDctEscape.length});
        expect_prefix_free(c, table ? "table B.15" : "table B.14");
    }

    const std::vector<std::vector<MbTypeCode>> types = {
        {std::begin(kMbTypeI), std::end(kMbTypeI)},
        {std::begin(kMbTypeP), std::end(kMbTypeP)},
        {std::begin(kMbTypeB), std::end(kMbTypeB)}};
    for (const auto& t : types) {
        c.clear();
        for (const auto& v : t) c.push_back({v.code, v.length});
        expect_prefix_free(c, "macroblock_type");
    }
}

TEST(VlcTables, RunLevelPairsAreUniqueAndComplete) {
    // Both tables code every (run, level) of the same set; each pair once.
    for (int table = 0; table < 2; ++table) {
        std::vector<std::pair<int, int>> pairs;
        if (table == 0)
            for (const auto& e : kDctTableZero) pairs.emplace_back(e.run, e.level);
        else
            for (const auto& e : kDctTableOne) pairs.emplace_back(e.run, e.level);
        for (const auto& e : kDctLongCodes) pairs.emplace_back(e.run, e.level);
        // adjacent_find only sees neighbours, so equal pairs must first be sorted next to each
        // other.
        std::sort(pairs.begin(), pairs.end());
        EXPECT_EQ(std::adjacent_find(pairs.begin(), pairs.end()), pairs.end());
        EXPECT_EQ(pairs.size(), 111u);  // 113 codes of each table, less end of block and escape
    }
}

TEST(VlcTables, ScansArePermutations) {
    for (const auto* scan : {&kZigzag, &kAlternateScan}) {
        std::vector<int> seen(64, 0);
        // A repeated entry shows up as a count of 2, a left out position as 0.
        for (auto v : *scan) ++seen[v];
        for (int s : seen) EXPECT_EQ(s, 1);
    }
}

} // namespace
