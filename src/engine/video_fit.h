// Placement arithmetic of the video renderers: the letterboxed target rectangle
// (single precision, as the renderers' callers have always computed it) and the
// volume scale.
#pragma once

namespace kestrel {

struct FitRect {
    long left, top, right, bottom;
    bool operator==(const FitRect&) const = default;
};

// Target inside a client area of width x height for a picture of
// videoWidth x videoHeight, keeping the picture's ratio and centring it.
FitRect LetterboxRect(int width, int height, long videoWidth, long videoHeight);

// IBasicAudio volume for a level 0.0 (full) .. 4.0 (silence): -(10^level),
// truncated, in hundredths of a decibel. Levels outside the range are refused.
bool VolumeFromLevel(double level, long* volume);

} // namespace kestrel
