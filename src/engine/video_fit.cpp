/*
 * Computes where a picture goes in a window and which volume a level means, without calling any
 * renderer.
 */
#include "src/engine/video_fit.h"

#include <cmath>

namespace kestrel {

FitRect LetterboxRect(int width, int height, long videoWidth, long videoHeight) {
    if (width <= 0 || height <= 0 || videoWidth <= 0 || videoHeight <= 0)
        return {0, 0, width, height};
    const float r = static_cast<float>(width) / static_cast<float>(height);
    const float v = static_cast<float>(videoWidth) / static_cast<float>(videoHeight);
    if (r > v) {
        // The window is wider than the picture, so the height is filled. A 640 x 480 picture in
        // 1600 x 900 gets g = 1200 and x = 200, giving {200, 0, 1400, 900}.
        const long g = static_cast<long>(static_cast<float>(height) * v * 1000.0f) / 1000;
        const long x = width / 2 - g / 2;
        return {x, 0, x + g, height};
    }
    if (r < v) {
        const long g = static_cast<long>(static_cast<float>(width) / v * 1000.0f) / 1000;
        const long y = height / 2 - g / 2;
        return {0, y, width, y + g};
    }
    return {0, 0, width, height};
}

bool VolumeFromLevel(double level, long* volume) {
    // Written as a negated range so that NaN is refused too. Level 0 gives -1, level 2 gives -100
    // and level 4 gives -10000.
    if (!volume || !(level >= 0.0 && level <= 4.0)) return false;
    *volume = -static_cast<long>(std::pow(10.0, level));
    return true;
}

} // namespace kestrel
