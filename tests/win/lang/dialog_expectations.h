// What the program binds in each dialog template: control ids with their kind,
// radio groups, and for the encoder page which controls each format shows.
#pragma once
#include <windows.h>

#include <set>
#include <vector>

namespace langtest {

enum class Ctl { Push, DefPush, Check, Radio, GroupBox, Static, DropList, Edit, Slider, Spin, Tree };

struct Bound {
    int id;
    Ctl kind;
};

struct DialogSpec {
    int id;
    std::vector<Bound> controls;
    std::vector<std::set<int>> radioGroups;
};

const std::vector<DialogSpec>& DialogSpecs();

// Encoder page: controls shown only for some formats (the rest are always shown).
// Format 0 encoder combination, 1 MPEG-2, 2 MP4, 3 MJPEG.
std::set<int> EncMuxShownFor(int format);
const std::set<int>& EncMuxFormatControls();   // every control that depends on the format
const std::set<int>& EncMuxNeverShown();

} // namespace langtest
