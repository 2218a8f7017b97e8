// Each dialog template creates under Wine from both libraries with every control the
// program binds, of the right class and style, and with working radio groups.
#include "dialog_expectations.h"
#include "lang_libs.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <map>

using namespace langtest;

namespace {

// Keeps the low byte of each character, which is enough for ASCII text such as window class names.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The checks here do not stop the test, so one run reports every control that has the wrong class
// or style.
void ExpectKind(HWND h, Ctl kind, int id) {
    const std::wstring cls = ClassOf(h);
    const LONG style = GetWindowLongW(h, GWL_STYLE);
    // Push buttons, check boxes, radio buttons and group boxes are all of window class Button; the
    // type bits of the style alone tell them apart.
    const auto button = [&](LONG type) {
        EXPECT_EQ(_wcsicmp(cls.c_str(), L"Button"), 0) << id << " is " << Narrow(cls);
        EXPECT_EQ(style & BS_TYPEMASK, type) << "button type of " << id;
    };
    switch (kind) {
    case Ctl::Push: button(BS_PUSHBUTTON); break;
    case Ctl::DefPush: button(BS_DEFPUSHBUTTON); break;
    case Ctl::Check: button(BS_AUTOCHECKBOX); break;
    case Ctl::Radio: button(BS_AUTORADIOBUTTON); break;
    case Ctl::GroupBox: button(BS_GROUPBOX); break;
    case Ctl::Static: EXPECT_EQ(_wcsicmp(cls.c_str(), L"Static"), 0) << id; break;
    case Ctl::DropList:
        EXPECT_EQ(_wcsicmp(cls.c_str(), L"ComboBox"), 0) << id;
        // The low two bits hold the combo box type: 1 is simple, 2 is drop-down with an edit
        // field, 3 is CBS_DROPDOWNLIST.
        EXPECT_EQ(style & 3, CBS_DROPDOWNLIST) << id;
        break;
    case Ctl::Edit: EXPECT_EQ(_wcsicmp(cls.c_str(), L"Edit"), 0) << id; break;
    case Ctl::Slider:
        EXPECT_EQ(cls, TRACKBAR_CLASSW) << id;
        // Horizontal is the zero value of this style, so it can be checked only as the absence of
        // TBS_VERT.
        EXPECT_EQ(style & TBS_VERT, 0) << "slider " << id << " is horizontal";
        break;
    case Ctl::Spin:
        EXPECT_EQ(cls, UPDOWN_CLASSW) << id;
        // the spin control keeps its number in a buddy edit
        EXPECT_NE(SendMessageW(h, UDM_GETBUDDY, 0, 0), 0) << "spin " << id << " has a buddy";
        break;
    case Ctl::Tree: EXPECT_EQ(cls, WC_TREEVIEWW) << id; break;
    }
}

TEST(LangDialogs, EveryTemplateCreatesWithTheControlsTheProgramBinds) {
    InitControls();
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        ASSERT_NE(lib.get(), nullptr);
        for (const DialogSpec& spec : DialogSpecs()) {
            SCOPED_TRACE(testing::Message() << "dialog " << spec.id << " " << Narrow(code));
            Dialog dlg(lib.get(), spec.id);
            ASSERT_NE(dlg.get(), nullptr);
            for (const Bound& b : spec.controls) {
                HWND h = dlg.Item(b.id);
                ASSERT_NE(h, nullptr) << "control " << b.id << " missing";
                ExpectKind(h, b.kind, b.id);
            }
            // no id is used twice, so data exchange binds the control it means
            std::map<int, int> seen;
            for (HWND h : dlg.Children()) {
                const int id = GetDlgCtrlID(h);
                // Labels that nobody looks up share the id -1, which reads as 0xFFFF when the
                // template stores ids in 16 bits. Both forms may repeat.
                if (id != -1 && id != 0xFFFF) {
                    // The count is 1 at the first sight of an id and 2 at the next, so the failure
                    // comes at the second control that uses it.
                    EXPECT_EQ(++seen[id], 1) << "id " << id << " twice";
                }
            }
        }
    }
}

TEST(LangDialogs, RadioButtonsFormTheGroupsThePageReads) {
    InitControls();
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        for (const DialogSpec& spec : DialogSpecs()) {
            if (spec.radioGroups.empty()) continue;
            SCOPED_TRACE(testing::Message() << "dialog " << spec.id << " " << Narrow(code));
            Dialog dlg(lib.get(), spec.id);
            ASSERT_NE(dlg.get(), nullptr);
            // Split the children into groups at WS_GROUP, as the dialog manager does.
            std::vector<std::set<int>> groups(1);
            for (HWND h : dlg.Children()) {
                // A new group starts only if the current one has members, so WS_GROUP on the first
                // child leaves no empty set in front.
                if ((GetWindowLongW(h, GWL_STYLE) & WS_GROUP) && !groups.back().empty())
                    groups.emplace_back();
                const bool radio = _wcsicmp(ClassOf(h).c_str(), L"Button") == 0 &&
                                   (GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
                // Other controls go in as 0, which marks the group as begun. For a radio 1127 with
                // WS_GROUP, then 1128, then a check box with WS_GROUP, the sets are {1127, 1128}
                // and {0}; the zeros are erased afterwards.
                groups.back().insert(radio ? GetDlgCtrlID(h) : 0);
            }
            for (auto& g : groups) g.erase(0);
            for (const auto& want : spec.radioGroups) {
                bool found = false;
                // The sets must be equal, so a radio button too many in a group fails just as a
                // missing one does.
                for (const auto& g : groups) found = found || g == want;
                EXPECT_TRUE(found) << "radio group starting at " << *want.begin();
            }
        }
    }
}

} // namespace
