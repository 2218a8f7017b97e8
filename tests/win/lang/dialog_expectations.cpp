/*
 * Supplies the tables that the dialog tests hold the real templates against. DialogSpecs lists the
 * controls and radio groups of each dialog, while the EncMux functions say which controls of the
 * encoder page appear together. The tables returned by reference are built on first use and live
 * until the program ends. The two halves share ids by number only: a control whose visibility
 * depends on the format must be in its format's set too, or the layout test takes it as shown for
 * every format.
 */
#include "dialog_expectations.h"

#include "resource.h"

namespace langtest {

namespace {

// The order of the entries carries no meaning, since the tests look up each control by its id.
std::vector<Bound> EncMuxControls() {
    std::vector<Bound> c = {
        {1300, Ctl::Radio}, {1301, Ctl::Radio}, {1302, Ctl::Radio}, {1303, Ctl::Radio},
        {1139, Ctl::Push},  {1079, Ctl::GroupBox}, {1109, Ctl::GroupBox}, {1080, Ctl::GroupBox},
        {1110, Ctl::Check}, {1052, Ctl::Static}, {1053, Ctl::Static}, {1045, Ctl::DropList},
        {1046, Ctl::Push},  {1047, Ctl::DropList}, {1048, Ctl::Push}, {1137, Ctl::Slider},
        {1138, Ctl::Static}, {1049, Ctl::DropList}, {1050, Ctl::Push}, {1051, Ctl::DropList},
        {1054, Ctl::Static}, {1055, Ctl::Static}, {1121, Ctl::Radio}, {1122, Ctl::Radio},
        {1123, Ctl::Radio}, {1124, Ctl::Radio}, {1125, Ctl::Edit}, {1126, Ctl::Edit},
        {1131, Ctl::Push},  {1140, Ctl::Check}, {1141, Ctl::Radio}, {1142, Ctl::Radio}};
    for (int id : {1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063, 1083, 1081, 1088, 1089, 1093,
                   1094, 1098, 1099, 1103, 1104, 1105, 1107})
        c.push_back({id, Ctl::DropList});
    for (int id = 1067; id <= 1078; ++id) c.push_back({id, Ctl::Static});
    for (int id : {1082, 1084, 1085, 1086, 1087, 1090, 1091, 1092, 1095, 1096, 1097, 1100, 1101,
                   1102, 1106, 1108})
        c.push_back({id, Ctl::Static});
    for (int id : {1114, 1115, 1118, 1119}) c.push_back({id, Ctl::Static});
    return c;
}

// The group box 1079 is in the set with its contents, so the frame comes and goes with them.
std::set<int> Mpeg2Group() {
    std::set<int> s = {1079, 1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063, 1083, 1081, 1082, 1084};
    for (int id = 1067; id <= 1078; ++id) s.insert(id);
    return s;
}

std::set<int> Mp4Group() {
    return {1109, 1088, 1089, 1093, 1094, 1098, 1099, 1103, 1104, 1105, 1107, 1085, 1086,
            1087, 1090, 1091, 1092, 1095, 1096, 1097, 1100, 1101, 1102, 1106, 1108, 1110};
}

} // namespace

// An id has a meaning only within its dialog: 1004 is a label in IDD_PREFS and a slider in
// IDD_PAGE_CAPTURE.
const std::vector<DialogSpec>& DialogSpecs() {
    static const std::vector<DialogSpec> specs = {
        {IDD_ABOUTBOX, {{IDOK, Ctl::DefPush}}, {}},
        {IDD_PREFS,
         {{1010, Ctl::Tree}, {1004, Ctl::Static}, {1009, Ctl::Static}, {1011, Ctl::Push},
          {IDOK, Ctl::DefPush}, {IDCANCEL, Ctl::Push}},
         {}},
        {IDD_PAGE_CAPTURE,
         {{1001, Ctl::Static}, {1002, Ctl::Push}, {1005, Ctl::Static}, {1006, Ctl::Push},
          {1004, Ctl::Slider}, {1027, Ctl::Static}, {1007, Ctl::Spin}, {1003, Ctl::Check},
          {1009, Ctl::Check}, {1127, Ctl::Radio}, {1128, Ctl::Radio}, {1129, Ctl::Radio},
          {1132, Ctl::Radio}, {1133, Ctl::Radio}, {1134, Ctl::Radio}, {1130, Ctl::Check},
          {1120, Ctl::DropList}, {1026, Ctl::Push}},
         {{1127, 1128, 1129}, {1132, 1133, 1134}}},
        {IDD_PAGE_ABOUT, {{1081, Ctl::Static}, {1082, Ctl::Static}, {1083, Ctl::Static}}, {}},
        {IDD_PAGE_ENCMUX, EncMuxControls(),
         {{1300, 1301, 1302, 1303}, {1121, 1122, 1123, 1124}, {1141, 1142}}},
    };
    return specs;
}

// These controls are still listed in EncMuxControls, so the template must contain them, but they
// may lie under others because the overlap test leaves them out.
const std::set<int>& EncMuxNeverShown() {
    static const std::set<int> s = {1114, 1115, 1118, 1119, 1049, 1050, 1051, 1054, 1055, 1301, 1303};
    return s;
}

// Formats 0 and 3 share five controls and add two of their own: format 3 gives those five with
// 1137 and 1138. A number outside 0 to 3 gives an empty set.
std::set<int> EncMuxShownFor(int format) {
    std::set<int> s;
    if (format == 1) s = Mpeg2Group();
    if (format == 2) s = Mp4Group();
    if (format == 0 || format == 3) s = {1080, 1052, 1053, 1045, 1046};
    if (format == 0) s.insert({1047, 1048});
    if (format == 3) s.insert({1137, 1138});
    return s;
}

const std::set<int>& EncMuxFormatControls() {
    static const std::set<int> all = [] {
        std::set<int> s;
        // Merging forms the union of the four sets, so an id shared by formats 0 and 3 is held
        // once.
        for (int f = 0; f <= 3; ++f) s.merge(EncMuxShownFor(f));
        return s;
    }();
    return all;
}

} // namespace langtest
