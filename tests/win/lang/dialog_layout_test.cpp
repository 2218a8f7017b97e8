// The templates look right at 96 DPI in the dialog font in both languages: every
// control lies inside its dialog, no two controls shown together overlap (a group
// box may hold others), and every text fits its control, the texts that the
// program puts in at run time included.
#include "dialog_expectations.h"
#include "lang_libs.h"
#include "resource.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace langtest;

namespace {

// Converts to UTF-8 so that Japanese texts stay readable in failure messages. The first call
// returns the size with the terminator: "ab" gives n = 3 and a string of 2 characters, whose own
// terminator takes the third byte.
std::string Narrow(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

bool IsGroupBox(HWND h) {
    return _wcsicmp(ClassOf(h).c_str(), L"Button") == 0 &&
           (GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

bool IsBuddyOf(HWND spin, HWND other) {
    // The class is tested first because UDM_GETBUDDY lies in the range of message numbers that
    // each control class defines for itself; another class could take it for something else.
    return ClassOf(spin) == UPDOWN_CLASSW &&
           reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)) == other;
}

// Reads the control's own style bit. IsWindowVisible would also depend on whether the dialog
// itself is visible.
bool Shown(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

std::string Describe(HWND h) {
    std::ostringstream s;
    const RECT r = RectInParent(h);
    s << GetDlgCtrlID(h) << " '" << Narrow(TextOf(h)) << "' (" << r.left << "," << r.top << ")-("
      << r.right << "," << r.bottom << ")";
    return s.str();
}

// Edges may coincide, so a control that exactly fills the outer rectangle counts as inside.
bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Compares each pair once. The caller passes only controls that appear at the same time, as hidden
// ones may share a place with others.
void ExpectNoOverlap(const std::vector<HWND>& shown) {
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const RECT a = RectInParent(shown[i]), b = RectInParent(shown[j]);
            RECT both{};
            // The right and bottom edges are exclusive: a control that ends at x = 100 and one
            // that starts at x = 100 do not intersect.
            if (!IntersectRect(&both, &a, &b)) continue;
            // The box must hold the other control completely. One that crosses the frame of a
            // group box still counts as an overlap.
            const bool nested = (IsGroupBox(shown[i]) && Contains(a, b)) ||
                                (IsGroupBox(shown[j]) && Contains(b, a));
            // an up-down control sits on its buddy's border by design
            const bool buddy = IsBuddyOf(shown[i], shown[j]) || IsBuddyOf(shown[j], shown[i]);
            if (buddy) continue;
            EXPECT_TRUE(nested) << Describe(shown[i]) << " overlaps " << Describe(shown[j]);
        }
    }
}

// The text as drawn: mnemonic ampersands removed.
std::wstring Drawn(const std::wstring& text, bool noPrefix) {
    if (noPrefix) return text;
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the ampersand and keeps the character after it: "&File" becomes "File" and "A &&
        // B" becomes "A & B". An ampersand at the very end has nothing to mark and stays.
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Measures a text in the dialog's font and checks it fits the control's client area.
void ExpectTextFits(HWND dlg, HWND ctl, const std::wstring& text) {
    if (text.empty()) return;
    const std::wstring cls = ClassOf(ctl);
    const LONG style = GetWindowLongW(ctl, GWL_STYLE);
    RECT client{};
    GetClientRect(ctl, &client);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    const int width = client.right, height = client.bottom;

    HDC dc = GetDC(ctl);
    // A fresh device context holds the system font, so without this step the widths would be those
    // of the wrong font.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const auto extent = [&](const std::wstring& s) {
        SIZE size{};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &size);
        return size;
    };

    // Each window class needs its own margins around the text. A class with no branch below, such
    // as an edit field or a slider, is not measured.
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        const LONG type = style & SS_TYPEMASK;
        const bool noPrefix = style & SS_NOPREFIX;
        // The other static types, such as icons and bitmaps, match neither condition and are
        // passed over.
        if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) {
            // word-wrapping text: every line within the width, all lines within the height
            RECT calc{0, 0, width, 0};
            DrawTextW(dc, text.c_str(), -1, &calc,
                      DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | (noPrefix ? DT_NOPREFIX : 0));
            EXPECT_LE(calc.right, width) << "text too wide: " << Describe(ctl);
            EXPECT_LE(calc.bottom, height) << "text wraps past the bottom: " << Describe(ctl)
                                           << " needs " << calc.bottom;
        } else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE) {
            // GetTextExtentPoint32W measures an ampersand like any other character, so mnemonics
            // are removed first. DrawTextW above handles them itself.
            const SIZE s = extent(Drawn(text, noPrefix));
            EXPECT_LE(s.cx, width) << "text clipped: " << Describe(ctl);
            EXPECT_LE(s.cy, height) << "text clipped: " << Describe(ctl);
        }
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        const SIZE s = extent(Drawn(text, false));
        const LONG type = style & BS_TYPEMASK;
        // A caption of 60 by 13 pixels on a push button needs 68 by 17.
        int need = s.cx, needH = s.cy;
        switch (type) {
        case BS_PUSHBUTTON:
        case BS_DEFPUSHBUTTON: need += 8; needH += 4; break;      // edges and focus frame
        case BS_GROUPBOX: need += 16; break;                      // caption inset on both sides
        default: need += GetSystemMetrics(SM_CXMENUCHECK) + 6; break;  // the box and its gap
        }
        EXPECT_LE(need, width) << "text clipped: " << Describe(ctl) << " needs " << need;
        // The client area of a group box is the whole frame, so its height says nothing about the
        // caption.
        if (type != BS_GROUPBOX) {
            EXPECT_LE(needH, height) << "text clipped: " << Describe(ctl);
        }
    } else if (_wcsicmp(cls.c_str(), L"ComboBox") == 0) {
        // an item shown in the closed box, beside the drop-down arrow
        RECT r{};
        GetWindowRect(ctl, &r);
        // The arrow is as wide as a vertical scroll bar: with a 17 pixel arrow, an item of 90
        // pixels needs 90 + 17 + 8 = 115.
        const int need = extent(text).cx + GetSystemMetrics(SM_CXVSCROLL) + 8;
        EXPECT_LE(need, r.right - r.left) << "item '" << Narrow(text) << "' clipped in "
                                          << Describe(ctl) << " needs " << need;
    } else if (cls == WC_TREEVIEWW) {
        // a top-level page name beside its lines and button, without scrolling
        const int indent = static_cast<int>(SendMessageW(ctl, TVM_GETINDENT, 0, 0));
        const int need = extent(text).cx + indent + 8;
        EXPECT_LE(need, width) << "page name '" << Narrow(text) << "' needs " << need;
    }
    // The dialog's font must be out of the device context before that is released.
    SelectObject(dc, old);
    ReleaseDC(ctl, dc);
}

// Texts the program puts into controls at run time: labels and buttons from strings,
// and the longest item each list can show.
struct RuntimeText {
    // Both numbers are needed to name a control, since ids recur between dialogs: 1083 is a label
    // on one page and a list on another.
    int dialog;
    int control;
    // These are alternatives, and each is measured alone.
    std::vector<std::wstring> texts;
};

std::vector<RuntimeText> RuntimeTexts(const LangLib& lib) {
    // The words come from the language library, so the width of this item differs between the
    // languages.
    const std::wstring recommended = L"9 (" + lib.String(IDS_RECOMMENDED) + L")";
    const std::wstring none = lib.String(IDS_NO_ENCODER);
    std::vector<RuntimeText> t = {
        {IDD_PREFS, 1010, {lib.String(1006), lib.String(1015), lib.String(1202)}},
        {IDD_PAGE_ENCMUX, 1052, {lib.String(1016)}},
        {IDD_PAGE_ENCMUX, 1053, {lib.String(1017), lib.String(1028)}},
        {IDD_PAGE_ENCMUX, 1054, {lib.String(1018)}},
        {IDD_PAGE_ENCMUX, 1055, {lib.String(1020)}},
        {IDD_PAGE_ENCMUX, 1046, {lib.String(1019)}},
        {IDD_PAGE_ENCMUX, 1048, {lib.String(1019)}},
        {IDD_PAGE_ENCMUX, 1050, {lib.String(1019)}},
        {IDD_PAGE_ENCMUX, 1045, {none, L"MainConcept Layer II Audio Encoder"}},
        {IDD_PAGE_ENCMUX, 1047, {none, L"MainConcept MPEG-2 Video Encoder"}},
        {IDD_PAGE_ENCMUX, 1051, {L"AVI (*.avi)", L"MPEG (*.mpg)", L"WMV (*.wmv)"}},
        {IDD_PAGE_ENCMUX, 1083, {L"6"}},
        {IDD_PAGE_ENCMUX, 1081, {L"6"}},
        {IDD_PAGE_ENCMUX, 1105, {L"15", recommended}},
        {IDD_PAGE_ENCMUX, 1107, {L"15", recommended}},
        {IDD_PAGE_ENCMUX, 1138, {L"95"}},
        {IDD_PAGE_CAPTURE, 1027, {L"20"}},
        {IDD_PAGE_CAPTURE, 1120, {L"English", L"\u65e5\u672c\u8a9e"}},
    };
    for (int id : {1056, 1058, 1060, 1062}) t.push_back({IDD_PAGE_ENCMUX, id, {L"28 Mbps VBR", L"18 Mbps CBR"}});
    for (int id : {1057, 1059, 1061, 1063})
        t.push_back({IDD_PAGE_ENCMUX, id, {L"LPCM", L"MPEG1 Layer2 384 kbps"}});
    for (int id : {1088, 1093, 1098, 1103}) t.push_back({IDD_PAGE_ENCMUX, id, {L"20 Mbps"}});
    for (int id : {1089, 1094, 1099, 1104}) t.push_back({IDD_PAGE_ENCMUX, id, {L"AAC 256 kbps"}});
    return t;
}

// Each test of this fixture runs once for every entry of kCodes, with the code as its parameter.
class LangLayout : public testing::TestWithParam<const wchar_t*> {
protected:
    void SetUp() override { InitControls(); }
};

TEST_P(LangLayout, ControlsStayInsideAndDoNotOverlap) {
    LangLib lib(GetParam());
    ASSERT_NE(lib.get(), nullptr);
    for (const DialogSpec& spec : DialogSpecs()) {
        SCOPED_TRACE(testing::Message() << "dialog " << spec.id);
        Dialog dlg(lib.get(), spec.id);
        ASSERT_NE(dlg.get(), nullptr);
        RECT client{};
        GetClientRect(dlg.get(), &client);
        // This covers hidden children too, since the program may show them later.
        for (HWND h : dlg.Children())
            EXPECT_TRUE(Contains(client, RectInParent(h))) << Describe(h) << " leaves the dialog";

        // On the encoder page, controls of different formats may occupy the same place, so the
        // visible bit in the template cannot tell which ones appear together. The loop below works
        // that out from the expected sets.
        if (spec.id != IDD_PAGE_ENCMUX) {
            std::vector<HWND> shown;
            for (HWND h : dlg.Children())
                if (Shown(h)) shown.push_back(h);
            ExpectNoOverlap(shown);
            continue;
        }
        // The encoder page shows one format group at a time.
        for (int format = 0; format <= 3; ++format) {
            SCOPED_TRACE(testing::Message() << "format " << format);
            const std::set<int> group = EncMuxShownFor(format);
            std::vector<HWND> shown;
            for (HWND h : dlg.Children()) {
                const int id = GetDlgCtrlID(h);
                if (EncMuxNeverShown().count(id)) continue;
                // Drops a control that depends on the format but is not in this format's set. For
                // format 3, slider 1137 stays and list 1047 goes, while radio button 1300 is in no
                // set and stays for every format.
                if (EncMuxFormatControls().count(id) && !group.count(id)) continue;
                shown.push_back(h);
            }
            ExpectNoOverlap(shown);
        }
    }
}

TEST_P(LangLayout, EveryTextFitsItsControl) {
    LangLib lib(GetParam());
    ASSERT_NE(lib.get(), nullptr);
    const auto runtime = RuntimeTexts(lib);
    for (const DialogSpec& spec : DialogSpecs()) {
        SCOPED_TRACE(testing::Message() << "dialog " << spec.id);
        Dialog dlg(lib.get(), spec.id);
        ASSERT_NE(dlg.get(), nullptr);
        // The template's own texts come first; the texts set at run time are then measured in the
        // same controls.
        for (HWND h : dlg.Children()) ExpectTextFits(dlg.get(), h, TextOf(h));
        for (const RuntimeText& r : runtime) {
            if (r.dialog != spec.id) continue;
            HWND h = dlg.Item(r.control);
            ASSERT_NE(h, nullptr) << r.control;
            for (const std::wstring& text : r.texts) {
                // ExpectTextFits accepts an empty text at once, so a string that came back empty
                // would pass unnoticed without this check.
                EXPECT_FALSE(text.empty()) << "control " << r.control;
                ExpectTextFits(dlg.get(), h, text);
            }
        }
    }
}

// The pages fill the preferences dialog's placeholder (less 2 pixels on each side),
// so a page template that is larger than that would be cut off.
TEST_P(LangLayout, PagesFitThePlaceholder) {
    LangLib lib(GetParam());
    Dialog prefs(lib.get(), IDD_PREFS);
    ASSERT_NE(prefs.get(), nullptr);
    RECT frame = RectInParent(prefs.Item(IDC_PREFS_PAGE_FRAME));
    // A placeholder 400 pixels wide leaves 396 for the page.
    InflateRect(&frame, -2, -2);
    for (int page : {IDD_PAGE_CAPTURE, IDD_PAGE_ABOUT, IDD_PAGE_ENCMUX}) {
        Dialog dlg(lib.get(), page);
        ASSERT_NE(dlg.get(), nullptr);
        RECT r{};
        GetWindowRect(dlg.get(), &r);
        // Only sizes are compared, so it does not matter that one rectangle is in screen
        // coordinates and the other in those of the parent.
        EXPECT_LE(r.right - r.left, frame.right - frame.left) << "page " << page;
        EXPECT_LE(r.bottom - r.top, frame.bottom - frame.top) << "page " << page;
    }
}

// The language code becomes the suffix of the test name, where googletest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothLanguages, LangLayout, testing::ValuesIn(kCodes),
                         [](const auto& info) { return Narrow(info.param); });

} // namespace

namespace {

// Pixels of one character drawn in the font of a dialog, through font linking.
std::vector<COLORREF> Draw(HWND dlg, const wchar_t* ch) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen's device context, because a new memory context holds a
    // one-pixel monochrome bitmap and would give a monochrome one.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 32, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0)));
    RECT all{0, 0, 32, 32};
    // A new bitmap has undefined contents. With a white ground, two drawings differ only where the
    // glyphs do.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutW(dc, 2, 2, ch, 1);
    std::vector<COLORREF> px;
    // Each drawing yields 32 * 32 = 1024 pixels in the same order, so two results can be compared
    // directly as vectors.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) px.push_back(GetPixel(dc, x, y));
    // The bitmap must be deselected before it can be deleted. The font is put back but not
    // deleted, as the dialog still uses it.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    return px;
}

// Japanese characters must come out as themselves, not as the missing-glyph box that a
// character no font has (a private-use one) gets.
TEST(LangFonts, JapaneseDialogTextRendersRealGlyphs) {
    InitControls();
    LangLib lib(L"JPN");
    Dialog dlg(lib.get(), IDD_PAGE_CAPTURE);
    ASSERT_NE(dlg.get(), nullptr);
    const auto missing = Draw(dlg.get(), L"\uE000");
    const auto sun = Draw(dlg.get(), L"\u65e5");   // 日
    const auto book = Draw(dlg.get(), L"\u672c");  // 本
    const auto ka = Draw(dlg.get(), L"\u30ab");    // カ
    EXPECT_NE(sun, missing);
    EXPECT_NE(book, missing);
    EXPECT_NE(ka, missing);
    // Two different characters must also differ from each other, which rules out one substitute
    // glyph that stands for both and merely looks unlike the private-use one.
    EXPECT_NE(sun, book);
}

} // namespace
