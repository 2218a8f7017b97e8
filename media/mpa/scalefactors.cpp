/*
 * Builds the scale factor table once, on first use, and answers lookups by index and by peak.
 */
#include "media/mpa/scalefactors.h"

#include <array>
#include <cmath>

namespace kmedia::mpa {
namespace {

struct Table {
    std::array<float, 64> v;
    Table() {
        for (int i = 0; i < 63; ++i) v[i] = static_cast<float>(std::pow(2.0, 1.0 - i / 3.0));
        v[63] = 0;  // not a valid index; read as silence
    }
};
const Table& table() {
    static const Table t;
    return t;
}

} // namespace

float scalefactor_value(int index) { return table().v[index & 63]; }

int scalefactor_index(float peak) {
    const auto& v = table().v;
    // Walks from the smallest factor upwards; a peak of 0.9 stops at index 3, factor 1.0.
    int i = 62;
    while (i > 0 && v[i] < peak) --i;
    return i;
}

} // namespace kmedia::mpa
