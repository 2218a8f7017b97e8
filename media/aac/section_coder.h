// Quantisation of MDCT coefficients and the Huffman coding of one channel's
// individual_channel_stream: section data, scalefactors and spectral data.
#pragma once

#include "media/core/bits.h"

#include <array>
#include <cstdint>
#include <span>

namespace kmedia::aac {

enum WindowSequence : uint8_t { kOnlyLong = 0, kLongStart = 1, kEightShort = 2, kLongStop = 3 };

constexpr int kMaxQuant = 8191;
constexpr int kScalefactorOffset = 100;  // gain = 2^((sf - 100) / 4)
constexpr int kMaxBands = 52;

struct IcsLayout {
    WindowSequence sequence = kOnlyLong;
    int num_windows = 1;                   // 1, or 8 short windows, each its own group
    std::span<const uint16_t> bands;       // boundaries within one window
    int max_sfb = 0;
    int window_length() const { return num_windows == 1 ? 1024 : 128; }
};

struct ChannelSpectrum {
    std::array<int, 1024> q{};             // quantised values, window w from w * 128
    int sf[8][kMaxBands]{};                // scalefactors of bands with a non-zero book
    uint8_t book[8][kMaxBands]{};          // 0 (all zero) or 1..11
};

// Writes bits, or only counts them when no writer is given.
class BitSink {
public:
    explicit BitSink(BitWriter* writer = nullptr) : writer_(writer) {}
    void put(uint32_t value, int count) {
        if (writer_) writer_->put_bits(value, count);
        count_ += static_cast<size_t>(count);
    }
    size_t count() const { return count_; }

private:
    BitWriter* writer_;
    size_t count_ = 0;
};

// Quantises n coefficients with scalefactor sf into q; returns the squared error.
float quantize_band(const float* x, int n, int sf, int* q);
// |q|^(4/3) for 0 <= |q| <= kMaxQuant.
float dequantize_magnitude(int q);

// Bits to code n values with a book (1..11), or a huge number if it cannot.
int band_bits(const int* q, int n, int book);
// The cheapest book for n values (0 when all are zero); bits set to its cost.
int choose_book(const int* q, int n, int* bits);

void write_ics_info(BitSink& out, const IcsLayout& layout);
// individual_channel_stream(); ics_info only when with_info (no common window).
void write_ics(BitSink& out, const IcsLayout& layout, const ChannelSpectrum& ch, bool with_info);

} // namespace kmedia::aac
