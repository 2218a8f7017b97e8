/*
 * Quantizes spectral bands, picks the cheapest Huffman book for each and writes a channel's
 * bitstream. A band goes through quantize_band, then choose_book, which prices books with
 * band_bits; write_ics later emits the chosen books, scalefactors and values. The counting and
 * writing sides share tuple_index and must agree on sign and escape bits, or the predicted size of
 * a band will differ from what is written.
 */
#include "media/aac/section_coder.h"

#include "media/aac/huffman_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kmedia::aac {
namespace {

const std::vector<float>& pow43_table() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kMaxQuant + 1);
        for (int i = 0; i <= kMaxQuant; ++i) t[i] = static_cast<float>(std::pow(double(i), 4.0 / 3.0));
        return t;
    }();
    return table;
}

// Reads the values as digits of a number in base modulus, first value most significant. In book 1
// (modulus 3, offset 1) the values 1, 0, -1, 0 become digits 2, 1, 0, 1 and index 64. In book 11
// the pair 20, -3 is clamped to 16, 3 and gives 16 * 17 + 3 = 275; the sign and the excess are
// coded separately.
int tuple_index(const int* v, const SpectrumBookInfo& info) {
    int idx = 0;
    for (int i = 0; i < info.dimension; ++i) {
        int c = info.is_signed ? v[i] : std::abs(v[i]);
        if (!info.is_signed && c > 16) c = 16;
        idx = idx * info.modulus + c + info.offset;
    }
    return idx;
}

int escape_bits(int magnitude) {
    if (magnitude < 16) return 0;
    int n = 0;
    while ((magnitude >> (n + 5)) != 0) ++n;
    return 2 * n + 5;  // n ones, a zero, n + 4 value bits
}

// The top bit of the magnitude is implied by n and not sent. 20 gives n = 0, a zero and 4 in four
// bits; 40 gives n = 1, the bits 1 and 0, then 8 in five bits. The magnitude must be at least 16,
// and the length must match escape_bits.
void put_escape(BitSink& out, int magnitude) {
    int n = 0;
    while ((magnitude >> (n + 5)) != 0) ++n;
    for (int i = 0; i < n; ++i) out.put(1, 1);
    out.put(0, 1);
    out.put(static_cast<uint32_t>(magnitude - (1 << (n + 4))), n + 4);
}

constexpr int kSectionBits[2] = {5, 3};  // sect_len width: long, short

} // namespace

// q must not be negative, since it becomes a table index; only the upper end is clamped.
float dequantize_magnitude(int q) { return pow43_table()[static_cast<size_t>(std::min(q, kMaxQuant))]; }

// Returns the squared error that the quantized values leave, in the units of x, so it can be
// compared with a band's allowed noise energy. Raising sf by 4 doubles the step.
float quantize_band(const float* x, int n, int sf, int* q) {
    const float gain = std::exp2(0.25f * static_cast<float>(sf - kScalefactorOffset));
    const float inv = 1.0f / gain;
    const auto& p43 = pow43_table();
    float err = 0;
    for (int i = 0; i < n; ++i) {
        float a = std::fabs(x[i]) * inv;
        // The nested roots give a to the power 3/4, and adding 0.4054 before truncation rounds up
        // less often than 0.5 would. With gain 1, x = 10 gives 5.62 + 0.41, so v = 6, which is
        // rebuilt as about 10.9.
        int v = static_cast<int>(std::sqrt(a * std::sqrt(a)) + 0.4054f);
        if (v > kMaxQuant) v = kMaxQuant;
        float r = p43[static_cast<size_t>(v)] * gain;
        float d = std::fabs(x[i]) - r;
        err += d * d;
        q[i] = x[i] < 0 ? -v : v;
    }
    return err;
}

// The book must be 1 to 11, as entry 0 has dimension 0 and the loop would not advance. n must be a
// multiple of the book's dimension, because whole tuples are read.
int band_bits(const int* q, int n, int book) {
    const SpectrumBookInfo& info = kSpectrumBookInfo[book];
    const HuffmanCode* codes = kSpectrumBooks[book];
    int bits = 0;
    for (int i = 0; i < n; i += info.dimension) {
        for (int d = 0; d < info.dimension; ++d) {
            int a = std::abs(q[i + d]);
            // A prohibitive cost, so that choose_book does not pick a book that cannot hold the
            // value.
            if (a > info.largest && !(book == 11)) return 1 << 28;
            if (!info.is_signed && a != 0) ++bits;
            if (book == 11) bits += escape_bits(a);
        }
        bits += codes[tuple_index(q + i, info)].bits;
    }
    return bits;
}

int choose_book(const int* q, int n, int* bits) {
    int peak = 0;
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(q[i]));
    // Book 0 marks an all-zero band: write_ics sends neither a scalefactor nor values for it.
    if (peak == 0) {
        *bits = 0;
        return 0;
    }
    static constexpr int kCandidates[][4] = {
        {0, 0, 0, 0}, {1, 2, 3, 4}, {3, 4, 5, 6}, {5, 6, 7, 8}, {5, 6, 7, 8}, {7, 8, 9, 10},
        {7, 8, 9, 10}, {7, 8, 9, 10}, {9, 10, 11, 11}, {9, 10, 11, 11}, {9, 10, 11, 11},
        {9, 10, 11, 11}, {9, 10, 11, 11},
    };
    // Books 9 and 10 stop at 12, so only the escape book can hold a larger peak.
    if (peak > 12) {
        *bits = band_bits(q, n, 11);
        return 11;
    }
    // Book 11 can code any peak and serves as the baseline; another book must be strictly cheaper
    // to replace it. The 11s in the table only pad the rows and are skipped below.
    int best = 11, best_bits = band_bits(q, n, 11);
    for (int book : kCandidates[peak]) {
        if (book == 11 || kSpectrumBookInfo[book].largest < peak) continue;
        int b = band_bits(q, n, book);
        if (b < best_bits) {
            best_bits = b;
            best = book;
        }
    }
    *bits = best_bits;
    return best;
}

void write_ics_info(BitSink& out, const IcsLayout& layout) {
    out.put(0, 1);                         // ics_reserved_bit
    out.put(layout.sequence, 2);           // window_sequence
    out.put(0, 1);                         // window_shape: sine
    if (layout.sequence == kEightShort) {
        out.put(static_cast<uint32_t>(layout.max_sfb), 4);
        out.put(0, 7);                     // scale_factor_grouping: every window alone
    } else {
        out.put(static_cast<uint32_t>(layout.max_sfb), 6);
        out.put(0, 1);                     // predictor_data_present
    }
}

void write_ics(BitSink& out, const IcsLayout& layout, const ChannelSpectrum& ch, bool with_info) {
    const bool is_short = layout.num_windows == 8;
    const int len_bits = kSectionBits[is_short ? 1 : 0];
    const uint32_t esc = (1u << len_bits) - 1;

    // Taking the first coded band's scalefactor makes the first difference below zero. If no band
    // is coded, the default offset is sent.
    int global_gain = kScalefactorOffset;
    for (int w = 0, found = 0; w < layout.num_windows && !found; ++w)
        for (int b = 0; b < layout.max_sfb; ++b)
            if (ch.book[w][b]) {
                global_gain = ch.sf[w][b];
                found = 1;
                break;
            }
    out.put(static_cast<uint32_t>(global_gain), 8);  // global_gain
    if (with_info) write_ics_info(out, layout);

    // section_data(): runs of bands with the same book.
    for (int w = 0; w < layout.num_windows; ++w) {
        // Sections restart in each window, so a run never crosses into the next.
        int b = 0;
        while (b < layout.max_sfb) {
            int end = b + 1;
            while (end < layout.max_sfb && ch.book[w][end] == ch.book[w][b]) ++end;
            out.put(ch.book[w][b], 4);     // sect_cb
            uint32_t len = static_cast<uint32_t>(end - b);
            // The all-ones value means that more length follows, so a run that is an exact
            // multiple of esc still needs a closing zero. For long blocks esc is 31: a run of 40
            // is sent as 31, 9 and a run of 31 as 31, 0.
            while (len >= esc) {
                out.put(esc, len_bits);    // sect_len_incr escape
                len -= esc;
            }
            out.put(len, len_bits);
            b = end;
        }
    }
    // scale_factor_data(): differences along the bands of all windows.
    int last = global_gain;
    for (int w = 0; w < layout.num_windows; ++w)
        for (int b = 0; b < layout.max_sfb; ++b) {
            if (!ch.book[w][b]) continue;
            // Consecutive coded bands must differ by at most 60 either way, or the index leaves
            // the 121-entry book. Bands with book 0 are skipped and leave last unchanged, and it
            // carries over from one window to the next.
            const HuffmanCode& c = kScalefactorBook[ch.sf[w][b] - last + 60];
            out.put(c.code, c.bits);
            last = ch.sf[w][b];
        }
    out.put(0, 1);                         // pulse_data_present
    out.put(0, 1);                         // tns_data_present
    out.put(0, 1);                         // gain_control_data_present
    // spectral_data()
    for (int w = 0; w < layout.num_windows; ++w) {
        for (int b = 0; b < layout.max_sfb; ++b) {
            const int book = ch.book[w][b];
            if (!book) continue;
            const SpectrumBookInfo& info = kSpectrumBookInfo[book];
            const HuffmanCode* codes = kSpectrumBooks[book];
            // Each short window owns 128 lines of q, and the band boundaries count from its start;
            // a long block has only window 0.
            const int* q = ch.q.data() + w * 128;
            for (int k = layout.bands[b]; k < layout.bands[b + 1]; k += info.dimension) {
                const HuffmanCode& c = codes[tuple_index(q + k, info)];
                out.put(c.code, c.bits);
                // The order within a tuple is fixed: the codeword, the signs of its nonzero
                // values, then the escapes. In book 11 both signs therefore come before the first
                // escape.
                if (!info.is_signed)
                    for (int d = 0; d < info.dimension; ++d)
                        if (q[k + d]) out.put(q[k + d] < 0 ? 1 : 0, 1);
                if (book == 11)
                    for (int d = 0; d < 2; ++d)
                        if (std::abs(q[k + d]) >= 16) put_escape(out, std::abs(q[k + d]));
            }
        }
    }
}

} // namespace kmedia::aac
