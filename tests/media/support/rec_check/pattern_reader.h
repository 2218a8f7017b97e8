// Reads the frame number the simulated board writes into its test picture: a line
// "<format> #NNNNNNNN" of 5x7 glyphs, each dot a square of `scale` pixels, white on
// the black band below the moving box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace krec {

class PatternReader {
public:
    PatternReader(int width, int height);

    // The frame number in an 8-bit luma plane (width x height, top-down), or none
    // when the line cannot be read.
    std::optional<int64_t> FrameNumber(const uint8_t* luma) const;
    // The characters read from the line ('?' for a cell that matches no glyph).
    std::string Line(const uint8_t* luma) const;

private:
    char Cell(const uint8_t* luma, int x, int y) const;

    int width_, height_, scale_, top_, left_;
};

} // namespace krec
