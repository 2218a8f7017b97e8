/*
 * Reads a line of 5x7 glyphs from a luma plane and takes the eight digits after its '#' as a
 * number. The constructor derives dot size and line position from the picture size; FrameNumber
 * then calls Line, which calls Cell for each character position. The plane must have the
 * constructed width and height, with no padding between rows.
 */
#include "tests/media/support/rec_check/pattern_reader.h"

#include <algorithm>
#include <bit>

#include "drivers/board/pattern_glyphs.h"

namespace krec {
namespace {

using kboard::Glyph;
using kboard::kGlyphs;

// Dots a cell may get wrong after lossy coding and still count as its glyph.
constexpr int kMaxWrongDots = 3;

// Packs the dots into 35 bits with the top left one highest, the order in which Cell fills its own
// value, so an XOR compares matching dots.
uint64_t Bits(const uint8_t (&rows)[7]) {
    uint64_t v = 0;
    for (int r = 0; r < 7; ++r) v = (v << 5) | (rows[r] & 0x1F);
    return v;
}

} // namespace

// For example, 1920x1080 gives scale 6, left 12 and top 822.
PatternReader::PatternReader(int width, int height)
    : width_(width), height_(height), scale_(std::max(1, height / 160)) {
    left_ = 2 * scale_;
    top_ = height * 3 / 4 + 2 * scale_;
}

char PatternReader::Cell(const uint8_t* luma, int x, int y) const {
    // Each dot is read from the middle of its square, away from coding ringing at its edges.
    const int inset = scale_ >= 3 ? 1 : 0;
    uint64_t seen = 0;
    for (int gy = 0; gy < 7; ++gy) {
        for (int gx = 0; gx < 5; ++gx) {
            int sum = 0, n = 0;
            for (int py = inset; py < scale_ - inset; ++py) {
                const uint8_t* row = luma + static_cast<size_t>(y + gy * scale_ + py) * width_;
                for (int px = inset; px < scale_ - inset; ++px, ++n) sum += row[x + gx * scale_ + px];
            }
            // Compares the mean with 125 without dividing; a dot must be brighter than that to
            // count as set.
            seen = (seen << 1) | (sum > 125 * n ? 1u : 0u);
        }
    }
    char best = '?';
    // Starting one above the limit rejects glyphs with more than three wrong dots; on a tie the
    // earlier table entry stays.
    int bestWrong = kMaxWrongDots + 1;
    for (const Glyph& g : kGlyphs) {
        const int wrong = std::popcount(seen ^ Bits(g.rows));
        if (wrong < bestWrong) {
            bestWrong = wrong;
            best = g.ch;
        }
    }
    return best;
}

std::string PatternReader::Line(const uint8_t* luma) const {
    std::string text;
    if (top_ + 7 * scale_ > height_) return text;
    // Each step is five dots of glyph and one of spacing.
    for (int x = left_; x + 5 * scale_ <= width_; x += 6 * scale_) text.push_back(Cell(luma, x, top_));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::optional<int64_t> PatternReader::FrameNumber(const uint8_t* luma) const {
    const std::string text = Line(luma);
    const size_t hash = text.find('#');
    // The '#' and all eight digits must be there, so a line cut short gives no number.
    if (hash == std::string::npos || hash + 9 > text.size()) return std::nullopt;
    int64_t n = 0;
    for (size_t i = hash + 1; i < hash + 9; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

} // namespace krec
