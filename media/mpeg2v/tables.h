// Fixed tables of ISO/IEC 13818-2 (Annex B variable-length codes, scan orders,
// default quantiser matrices). Codes are given without their sign bit.
#pragma once

#include <array>
#include <cstdint>

namespace kmedia::mpeg2 {

// Constant code tables and scan orders that the macroblock layer looks up. Entries store a code
// right-aligned with its bit length, and the length is part of its identity because leading zeros
// count: 0x6 is 110 with length 3 but 0110 with length 4. Several tables use the array index as
// the decoded value, while the run/level and macroblock type tables carry their values in each
// entry. The two DCT tables share their codes of 14 to 16 bits but have separate end-of-block
// codes, so a block must be read with one table throughout.
struct Vlc {
    uint16_t code;
    uint8_t length;
};

// 7.3: zig-zag scan, scan position -> raster index.
inline constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// 7.3: alternate scan, scan position -> raster index.
inline constexpr std::array<uint8_t, 64> kAlternateScan = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// 6.3.11: default intra quantiser matrix, raster order.
inline constexpr std::array<uint8_t, 64> kDefaultIntraMatrix = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Table 7-6: non-linear quantiser_scale for q_scale_type 1, by quantiser_scale_code.
inline constexpr std::array<uint8_t, 32> kNonLinearQuantiserScale = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

// Table B.1: macroblock_address_increment 1..33 (index 0 unused).
inline constexpr std::array<Vlc, 34> kMbAddressIncrement = {{
    {0, 0},      {0x1, 1},    {0x3, 3},    {0x2, 3},    {0x3, 4},    {0x2, 4},    {0x3, 5},
    {0x2, 5},    {0x7, 7},    {0x6, 7},    {0xb, 8},    {0xa, 8},    {0x9, 8},    {0x8, 8},
    {0x7, 8},    {0x6, 8},    {0x17, 10},  {0x16, 10},  {0x15, 10},  {0x14, 10},  {0x13, 10},
    {0x12, 10},  {0x23, 11},  {0x22, 11},  {0x21, 11},  {0x20, 11},  {0x1f, 11},  {0x1e, 11},
    {0x1d, 11},  {0x1c, 11},  {0x1b, 11},  {0x1a, 11},  {0x19, 11},  {0x18, 11}}};
// May be repeated before the final code, each one adding 33: an increment of 38 is one escape
// followed by the code for 5.
inline constexpr Vlc kMbAddressEscape = {0x8, 11};  // adds 33

// Table B.9: coded_block_pattern 0..63 for 4:2:0.
inline constexpr std::array<Vlc, 64> kCodedBlockPattern = {{
    {0x1, 9}, {0xb, 5}, {0x9, 5}, {0xd, 6}, {0xd, 4}, {0x17, 7}, {0x13, 7}, {0x1f, 8},
    {0xc, 4}, {0x16, 7}, {0x12, 7}, {0x1e, 8}, {0x13, 5}, {0x1b, 8}, {0x17, 8}, {0x13, 8},
    {0xb, 4}, {0x15, 7}, {0x11, 7}, {0x1d, 8}, {0x11, 5}, {0x19, 8}, {0x15, 8}, {0x11, 8},
    {0xf, 6}, {0xf, 8},  {0xd, 8},  {0x3, 9},  {0xf, 5},  {0xb, 8},  {0x7, 8},  {0x7, 9},
    {0xa, 4}, {0x14, 7}, {0x10, 7}, {0x1c, 8}, {0xe, 6},  {0xe, 8},  {0xc, 8},  {0x2, 9},
    {0x10, 5}, {0x18, 8}, {0x14, 8}, {0x10, 8}, {0xe, 5}, {0xa, 8},  {0x6, 8},  {0x6, 9},
    {0x12, 5}, {0x1a, 8}, {0x16, 8}, {0x12, 8}, {0xd, 5}, {0x9, 8},  {0x5, 8},  {0x5, 9},
    {0xc, 5}, {0x8, 8},  {0x4, 8},  {0x4, 9},  {0x7, 3},  {0xa, 5},  {0x8, 5},  {0xc, 6}}};

// Table B.10: motion_code magnitude 0..16 (sign bit follows when non-zero).
inline constexpr std::array<Vlc, 17> kMotionCode = {{
    {0x1, 1}, {0x1, 2}, {0x1, 3}, {0x1, 4}, {0x3, 6}, {0x5, 7}, {0x4, 7}, {0x3, 7},
    {0xb, 9}, {0xa, 9}, {0x9, 9}, {0x11, 10}, {0x10, 10}, {0xf, 10}, {0xe, 10}, {0xd, 10},
    {0xc, 10}}};

// Tables B.12 and B.13: dct_dc_size for luminance and chrominance, size 0..11.
inline constexpr std::array<Vlc, 12> kDcSizeLuma = {{
    {0x4, 3}, {0x0, 2}, {0x1, 2}, {0x5, 3}, {0x6, 3}, {0xe, 4}, {0x1e, 5}, {0x3e, 6},
    {0x7e, 7}, {0xfe, 8}, {0x1fe, 9}, {0x1ff, 9}}};
// The index is the number of difference bits that follow the code. Size 0 means an unchanged DC
// value and has no further bits. Chroma gives it the short code 00, whereas luma spends three
// bits, 100, on it.
inline constexpr std::array<Vlc, 12> kDcSizeChroma = {{
    {0x0, 2}, {0x1, 2}, {0x2, 2}, {0x6, 3}, {0xe, 4}, {0x1e, 5}, {0x3e, 6}, {0x7e, 7},
    {0xfe, 8}, {0x1fe, 9}, {0x3fe, 10}, {0x3ff, 10}}};

// Table B.14 (DCT coefficients table zero): run/level pairs with their codes,
// sign bit excluded. (0,1) is listed with its "11" form; a non-intra block's
// first coefficient uses "1" instead.
struct RunLevelCode {
    // Number of zero coefficients passed over in scan order before this one: if the next scan
    // position is 5, a run of 2 puts the coefficient at position 7.
    uint8_t run;
    // Magnitude only, never zero; the sign comes from the bit after the code.
    uint8_t level;
    // Right-aligned value: 0x5 with length 4 is 0101, so with the sign bit 01010 means +1 and
    // 01011 means -1 after a run of 2.
    uint16_t code;
    // Leaves out the sign, so a coefficient takes length + 1 bits in the stream, at most 17.
    uint8_t length;
};
// The code 11 for (0, 1) differs from end of block, 10, only in its second bit. That is why the
// first coefficient of a non-intra block, where end of block can't occur, can drop to a single 1.
inline constexpr RunLevelCode kDctTableZero[] = {
    {0, 1, 0x3, 2},    {1, 1, 0x3, 3},    {0, 2, 0x4, 4},    {2, 1, 0x5, 4},
    {0, 3, 0x5, 5},    {3, 1, 0x7, 5},    {4, 1, 0x6, 5},    {1, 2, 0x6, 6},
    {5, 1, 0x7, 6},    {6, 1, 0x5, 6},    {7, 1, 0x4, 6},    {0, 4, 0x6, 7},
    {2, 2, 0x4, 7},    {8, 1, 0x7, 7},    {9, 1, 0x5, 7},    {0, 5, 0x26, 8},
    {0, 6, 0x21, 8},   {1, 3, 0x25, 8},   {3, 2, 0x24, 8},   {10, 1, 0x27, 8},
    {11, 1, 0x23, 8},  {12, 1, 0x22, 8},  {13, 1, 0x20, 8},  {0, 7, 0xa, 10},
    {1, 4, 0xc, 10},   {2, 3, 0xb, 10},   {4, 2, 0xf, 10},   {5, 2, 0x9, 10},
    {14, 1, 0xe, 10},  {15, 1, 0xd, 10},  {16, 1, 0x8, 10},  {0, 8, 0x1d, 12},
    {0, 9, 0x18, 12},  {0, 10, 0x13, 12}, {0, 11, 0x10, 12}, {1, 5, 0x1b, 12},
    {2, 4, 0x14, 12},  {3, 3, 0x1c, 12},  {4, 3, 0x12, 12},  {6, 2, 0x1e, 12},
    {7, 2, 0x15, 12},  {8, 2, 0x11, 12},  {17, 1, 0x1f, 12}, {18, 1, 0x1a, 12},
    {19, 1, 0x19, 12}, {20, 1, 0x17, 12}, {21, 1, 0x16, 12}, {0, 12, 0x1a, 13},
    {0, 13, 0x19, 13}, {0, 14, 0x18, 13}, {0, 15, 0x17, 13}, {1, 6, 0x16, 13},
    {1, 7, 0x15, 13},  {2, 5, 0x14, 13},  {3, 4, 0x13, 13},  {5, 3, 0x12, 13},
    {9, 2, 0x11, 13},  {10, 2, 0x10, 13}, {22, 1, 0x1f, 13}, {23, 1, 0x1e, 13},
    {24, 1, 0x1d, 13}, {25, 1, 0x1c, 13}, {26, 1, 0x1b, 13},
};
// For table zero only. In an intra block it may directly follow the DC value; at the start of a
// non-intra block the same two bits read as the coefficient (0, +1).
inline constexpr Vlc kDctEndOfBlock = {0x2, 2};
// Followed by a 6-bit run and a 12-bit signed level, 24 bits in total. It serves pairs without a
// code of their own, such as run 2 with level 6.
inline constexpr Vlc kDctEscape = {0x1, 6};

// Codes of 14 to 16 bits (sign excluded) shared by tables B.14 and B.15.
inline constexpr RunLevelCode kDctLongCodes[] = {
    {0, 16, 0x1f, 14}, {0, 17, 0x1e, 14}, {0, 18, 0x1d, 14}, {0, 19, 0x1c, 14},
    {0, 20, 0x1b, 14}, {0, 21, 0x1a, 14}, {0, 22, 0x19, 14}, {0, 23, 0x18, 14},
    {0, 24, 0x17, 14}, {0, 25, 0x16, 14}, {0, 26, 0x15, 14}, {0, 27, 0x14, 14},
    {0, 28, 0x13, 14}, {0, 29, 0x12, 14}, {0, 30, 0x11, 14}, {0, 31, 0x10, 14},
    {0, 32, 0x18, 15}, {0, 33, 0x17, 15}, {0, 34, 0x16, 15}, {0, 35, 0x15, 15},
    {0, 36, 0x14, 15}, {0, 37, 0x13, 15}, {0, 38, 0x12, 15}, {0, 39, 0x11, 15},
    {0, 40, 0x10, 15}, {1, 8, 0x1f, 15},  {1, 9, 0x1e, 15},  {1, 10, 0x1d, 15},
    {1, 11, 0x1c, 15}, {1, 12, 0x1b, 15}, {1, 13, 0x1a, 15}, {1, 14, 0x19, 15},
    {1, 15, 0x13, 16}, {1, 16, 0x12, 16}, {1, 17, 0x11, 16}, {1, 18, 0x10, 16},
    {6, 3, 0x14, 16},  {11, 2, 0x1a, 16}, {12, 2, 0x19, 16}, {13, 2, 0x18, 16},
    {14, 2, 0x17, 16}, {15, 2, 0x16, 16}, {16, 2, 0x15, 16}, {27, 1, 0x1f, 16},
    {28, 1, 0x1e, 16}, {29, 1, 0x1d, 16}, {30, 1, 0x1c, 16}, {31, 1, 0x1b, 16},
};

// Table B.15 (DCT coefficients table one, intra blocks when intra_vlc_format
// is set), codes up to 13 bits; the longer ones are kDctLongCodes.
inline constexpr RunLevelCode kDctTableOne[] = {
    {0, 1, 0x2, 2},    {1, 1, 0x2, 3},    {0, 2, 0x6, 3},    {2, 1, 0x5, 5},
    {0, 3, 0x7, 4},    {3, 1, 0x7, 5},    {4, 1, 0x6, 6},    {1, 2, 0x6, 5},
    {5, 1, 0x7, 6},    {6, 1, 0x6, 7},    {7, 1, 0x4, 7},    {0, 4, 0x1c, 5},
    {2, 2, 0x7, 7},    {8, 1, 0x5, 7},    {9, 1, 0x78, 7},   {0, 5, 0x1d, 5},
    {0, 6, 0x5, 6},    {1, 3, 0x79, 7},   {3, 2, 0x26, 8},   {10, 1, 0x7a, 7},
    {11, 1, 0x21, 8},  {12, 1, 0x25, 8},  {13, 1, 0x24, 8},  {0, 7, 0x4, 6},
    {1, 4, 0x27, 8},   {2, 3, 0xfc, 8},   {4, 2, 0xfd, 8},   {5, 2, 0x4, 9},
    {14, 1, 0x5, 9},   {15, 1, 0x7, 9},   {16, 1, 0xd, 10},  {0, 8, 0x7b, 7},
    {0, 9, 0x7c, 7},   {0, 10, 0x23, 8},  {0, 11, 0x22, 8},  {1, 5, 0x20, 8},
    {2, 4, 0xc, 10},   {3, 3, 0x1c, 12},  {4, 3, 0x12, 12},  {6, 2, 0x1e, 12},
    {7, 2, 0x15, 12},  {8, 2, 0x11, 12},  {17, 1, 0x1f, 12}, {18, 1, 0x1a, 12},
    {19, 1, 0x19, 12}, {20, 1, 0x17, 12}, {21, 1, 0x16, 12}, {0, 12, 0xfa, 8},
    {0, 13, 0xfb, 8},  {0, 14, 0xfe, 8},  {0, 15, 0xff, 8},  {1, 6, 0x16, 13},
    {1, 7, 0x15, 13},  {2, 5, 0x14, 13},  {3, 4, 0x13, 13},  {5, 3, 0x12, 13},
    {9, 2, 0x11, 13},  {10, 2, 0x10, 13}, {22, 1, 0x1f, 13}, {23, 1, 0x1e, 13},
    {24, 1, 0x1d, 13}, {25, 1, 0x1c, 13}, {26, 1, 0x1b, 13},
};
// Table one needs its own code because it gives 10, the end of block of table zero, to the pair
// (0, 1). Mixing them up would end blocks early or run past their end.
inline constexpr Vlc kDctTableOneEndOfBlock = {0x6, 4};

// Macroblock types (Tables B.2, B.3, B.4) as flag sets.
enum MacroblockFlags : uint8_t {
    // A new 5-bit quantiser code follows and stays in force for later macroblocks until another
    // replaces it. In the tables below it appears only together with kMbPattern or kMbIntra, where
    // there are coefficients to scale.
    kMbQuant = 1,
    // Forward vectors follow. In a P picture a non-intra macroblock without this flag is still
    // predicted forward, with a zero vector.
    kMbForward = 2,
    // Used in the B table only; combined with kMbForward, the two predictions are averaged.
    kMbBackward = 4,
    // A coded_block_pattern follows. Without this flag a non-intra macroblock has no residual and
    // is the plain prediction.
    kMbPattern = 8,
    // All six blocks are coded, so no pattern is sent; none of the tables combines this flag with
    // kMbPattern or a direction.
    kMbIntra = 16,
};
// One variable-length code and the set of flags it stands for. The flags tell the decoder which
// syntax elements come next.
struct MbTypeCode {
    uint8_t code, length, flags;
};
inline constexpr MbTypeCode kMbTypeI[] = {{0x1, 1, kMbIntra}, {0x1, 2, kMbIntra | kMbQuant}};
// The shortest code goes to a macroblock with both a vector and a residual. The entries with
// kMbPattern but no kMbForward save the vector bits when there is no motion.
inline constexpr MbTypeCode kMbTypeP[] = {
    {0x1, 1, kMbForward | kMbPattern},           {0x1, 2, kMbPattern},
    {0x1, 3, kMbForward},                        {0x3, 5, kMbIntra},
    {0x2, 5, kMbForward | kMbPattern | kMbQuant}, {0x1, 5, kMbPattern | kMbQuant},
    {0x1, 6, kMbIntra | kMbQuant}};
// Each non-intra entry names at least one direction, as B pictures have no implied zero-vector
// case. Bidirectional types get the two-bit codes 10 and 11, where the last bit tells whether a
// residual follows.
inline constexpr MbTypeCode kMbTypeB[] = {
    {0x2, 2, kMbForward | kMbBackward},
    {0x3, 2, kMbForward | kMbBackward | kMbPattern},
    {0x2, 3, kMbBackward},
    {0x3, 3, kMbBackward | kMbPattern},
    {0x2, 4, kMbForward},
    {0x3, 4, kMbForward | kMbPattern},
    {0x3, 5, kMbIntra},
    {0x2, 5, kMbForward | kMbBackward | kMbPattern | kMbQuant},
    {0x3, 6, kMbForward | kMbPattern | kMbQuant},
    {0x2, 6, kMbBackward | kMbPattern | kMbQuant},
    {0x1, 6, kMbIntra | kMbQuant}};

} // namespace kmedia::mpeg2
