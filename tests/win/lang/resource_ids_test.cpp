// Every resource the program takes from a language library by number is present in
// both libraries, and what the program relies on in each of them holds.
#include "lang_libs.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace langtest;

namespace {

// The order matters: KindName uses the value as an index into its table of names.
enum class Kind { String, Dialog, Bitmap, Icon, Cursor, Accelerators, Menu, Toolbar };

// The number alone does not identify a resource, as each type has its own numbering: 128 is a
// string, an icon and a menu in AllIds, and 132 a bitmap and a toolbar.
struct ResId {
    Kind kind;
    int id;
};

// Command ids that are also the ids of their tooltip strings. AllIds adds them to the strings that
// must exist, and the buffer test measures their texts.
constexpr UINT kTooltipIds[] = {
    ID_VIEW_FULLSCREEN, ID_VIEW_HALFSIZE, ID_VIEW_FULLSIZE, ID_VIEW_KEEPASPECT, ID_SETTINGS,
    ID_PLAY, ID_FRAMESTEP, ID_PAUSE, ID_STOP, ID_RECORD, ID_SNAPSHOT, ID_PLAY_SLIDER,
    ID_PLAY_2, ID_FRAMESTEP_2, ID_PAUSE_2, ID_STOP_2, ID_RECORD_2, ID_SNAPSHOT_2, ID_JUMP_BACK,
    ID_JUMP_FORWARD, ID_VIEW_FULLSCREEN_MAX, ID_SETTINGS_2, ID_APP_ABOUT};

// Apart from the tooltips, the ids are written as plain numbers, so renumbering a constant in
// resource.h does not change what is looked up here. A resource added to the libraries is covered
// only once its number is added.
std::vector<ResId> AllIds() {
    std::vector<ResId> ids;
    for (int s : {100, 101, 102, 104, 105, 106, 107, 108, 128, 129, 1006, 1007, 1008, 1009, 1010,
                  1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1025,
                  1026, 1027, 1028, 1200, 1201, 1202, 1203, 1204, 1206, 1207, 1208, 1209, 1211,
                  1212, 1213, 501, 502, 503, 504, 505, 506, 507})
        ids.push_back({Kind::String, s});
    for (UINT t : kTooltipIds) ids.push_back({Kind::String, static_cast<int>(t)});
    for (int d : {100, 129, 135, 138, 141}) ids.push_back({Kind::Dialog, d});
    for (int b : {132, 147}) ids.push_back({Kind::Bitmap, b});
    ids.push_back({Kind::Icon, 128});
    for (int c = 138; c <= 141; ++c) ids.push_back({Kind::Cursor, c});
    ids.push_back({Kind::Accelerators, 144});
    ids.push_back({Kind::Menu, 128});
    ids.push_back({Kind::Toolbar, 132});
    return ids;
}

// Strings, bitmaps, icons, cursors, accelerators and menus are really loaded, and handles that
// belong to the caller are released at once. Dialogs and toolbars are only looked up by type and
// number, so their content is not checked here.
bool Loads(HMODULE lib, const ResId& r) {
    const auto name = MAKEINTRESOURCEW(r.id);
    switch (r.kind) {
    case Kind::String: {
        const wchar_t* p = nullptr;
        // With size 0 the call returns the length of the text, so an empty string counts as
        // missing, just like an absent one.
        return LoadStringW(lib, r.id, reinterpret_cast<LPWSTR>(&p), 0) > 0;
    }
    case Kind::Dialog: return FindResourceW(lib, name, MAKEINTRESOURCEW(5)) != nullptr;
    case Kind::Bitmap: {
        HBITMAP b = static_cast<HBITMAP>(LoadImageW(lib, name, IMAGE_BITMAP, 0, 0, 0));
        if (b) DeleteObject(b);
        return b != nullptr;
    }
    case Kind::Icon: {
        bool ok = true;
        // The small and the large size must both load; ok remembers a failure of either while the
        // loop goes on to release what did load.
        for (int size : {16, 32}) {
            HICON i = static_cast<HICON>(LoadImageW(lib, name, IMAGE_ICON, size, size, 0));
            ok = ok && i;
            if (i) DestroyIcon(i);
        }
        return ok;
    }
    // LoadCursorW returns a shared cursor, which must not be destroyed, so nothing is released
    // here.
    case Kind::Cursor: return LoadCursorW(lib, name) != nullptr;
    case Kind::Accelerators: {
        HACCEL a = LoadAcceleratorsW(lib, name);
        if (a) DestroyAcceleratorTable(a);
        return a != nullptr;
    }
    case Kind::Menu: {
        HMENU m = LoadMenuW(lib, name);
        if (m) DestroyMenu(m);
        return m != nullptr;
    }
    case Kind::Toolbar: return FindResourceW(lib, name, MAKEINTRESOURCEW(241)) != nullptr;
    }
    return false;
}

const char* KindName(Kind k) {
    // One name for each Kind, in the order of the enum; a new kind needs its name at the same
    // position.
    constexpr const char* names[] = {"string", "dialog", "bitmap", "icon",
                                     "cursor", "accelerators", "menu", "toolbar"};
    return names[static_cast<int>(k)];
}

TEST(LangResources, EveryIdLoadsFromBothLibraries) {
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        // A library that did not load ends the test here, while the checks below carry on, so one
        // run lists every missing id.
        ASSERT_NE(lib.get(), nullptr) << "LoadLibraryW failed for " << code;
        for (const ResId& r : AllIds())
            EXPECT_TRUE(Loads(lib.get(), r))
                << KindName(r.kind) << " " << r.id << " missing in " << (code[0] == L'E' ? "ENU" : "JPN");
    }
}

// The printf conversions of a text, in order.
std::wstring Conversions(const std::wstring& s) {
    // Each conversion is copied from its percent sign through the first letter after it and
    // followed by a space: "Device %d" gives "%d ", and "0x%08X" gives "%08X ".
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != L'%') continue;
        size_t j = i + 1;
        while (j < s.size() && !iswalpha(s[j]) && s[j] != L'%') ++j;
        // A doubled percent sign is also recorded, as "%% ", so it counts as a conversion. A
        // percent sign with neither a letter nor another percent sign after it adds nothing.
        if (j < s.size()) out += s.substr(i, j - i + 1) + L" ";
        // Continuing from the end of the conversion keeps the second sign of a doubled percent
        // from starting a new one.
        i = j;
    }
    return out;
}

TEST(LangResources, FormatStringsTakeExactlyTheProgramsArguments) {
    // The program formats 129 with the device number and 1010, 1022 with a 32-bit code;
    // every other text is used as it is or as a %s argument, so it holds no conversion.
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        ASSERT_NE(lib.get(), nullptr);
        for (const ResId& r : AllIds()) {
            if (r.kind != Kind::String) continue;
            const std::wstring conv = Conversions(lib.String(r.id));
            // The trailing spaces are part of the comparison, because Conversions puts one after
            // each entry. Comparing the whole text also catches an extra or reordered conversion.
            const wchar_t* want = r.id == 129 ? L"%d " : (r.id == 1010 || r.id == 1022) ? L"%08X " : L"";
            EXPECT_EQ(conv, want) << "string " << r.id;
        }
    }
}

TEST(LangResources, TextsFitTheProgramsBuffersAndLinksAreOurOwn) {
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        ASSERT_NE(lib.get(), nullptr);
        // Tooltips are copied into 80 characters with the terminator, narrowed for the
        // ANSI notification (two bytes per Japanese character in code page 932).
        for (UINT id : kTooltipIds) {
            const std::wstring tip = lib.String(id);
            // The length -1 makes the byte count include the terminator, hence "at most 80" for
            // the bytes but "less than 80" for the characters. 39 Japanese characters need 39 * 2
            // + 1 = 79 bytes and fit; 40 need 81 and fail.
            const int bytes = WideCharToMultiByte(932, 0, tip.c_str(), -1, nullptr, 0, nullptr, nullptr);
            EXPECT_LT(tip.size(), 80u) << "tooltip " << id;
            EXPECT_LE(bytes, 80) << "tooltip " << id;
        }
        for (UINT id : {IDS_LINK_HOME, IDS_LINK_SUPPORT, IDS_LINK_UPDATES}) {
            const std::wstring link = lib.String(id);
            // rfind with position 0 can match only at the start, so this is a prefix test. The
            // slash that ends the web prefix keeps a longer host name from matching.
            const bool ours = link.rfind(L"https://www.larkspur.example/", 0) == 0 ||
                              link.rfind(L"mailto:kestrel-support@larkspur.example", 0) == 0;
            EXPECT_TRUE(ours) << "link " << id;
        }
        EXPECT_EQ(lib.String(IDS_APP_TITLE), L"Kestrel");
    }
    LangLib enu(L"ENU");
    // The exact wording is checked in English only; for the Japanese texts the conversions are
    // compared in the test above.
    EXPECT_EQ(enu.String(IDS_DEVICE_FMT), L"Device %d");
    EXPECT_EQ(enu.String(IDS_ERROR_CODE_FMT),
              L"The operation could not be completed.\n\nError code: 0x%08X");
}

TEST(LangResources, AcceleratorsAreTheSameKeysInBothLanguages) {
    struct Key {
        BYTE fVirt;
        WORD key;
        WORD cmd;
    };
    constexpr BYTE V = FVIRTKEY, C = FVIRTKEY | FCONTROL, A = FVIRTKEY | FALT;
    // Entries are compared by position, so the tables in both libraries must keep this order.
    // Letters and digits serve as virtual-key codes here, since those equal their uppercase ASCII
    // values.
    const std::vector<Key> want = {
        {V, VK_F5, ID_RECORD},         {V, VK_F6, ID_STOP},
        {V, VK_F7, ID_SNAPSHOT},       {C, 'O', ID_PLAY},
        {V, VK_SPACE, ID_PAUSE},       {V, VK_F8, ID_FRAMESTEP},
        {C, VK_LEFT, ID_JUMP_BACK},    {C, VK_RIGHT, ID_JUMP_FORWARD},
        {A, VK_RETURN, ID_VIEW_FULLSCREEN}, {V, VK_F11, ID_VIEW_FULLSCREEN_MAX},
        {C, '1', ID_VIEW_HALFSIZE},    {C, '2', ID_VIEW_FULLSIZE},
        {C, 'A', ID_VIEW_KEEPASPECT},  {C, 'P', ID_SETTINGS},
        {V, VK_F1, ID_APP_ABOUT}};
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        HACCEL h = LoadAcceleratorsW(lib.get(), MAKEINTRESOURCEW(IDR_ACCELERATORS));
        ASSERT_NE(h, nullptr);
        ACCEL got[64];
        const int n = CopyAcceleratorTableW(h, got, 64);
        DestroyAcceleratorTable(h);
        // This must hold before the loop, which indexes got by the size of want; entries beyond n
        // were never filled.
        ASSERT_EQ(n, static_cast<int>(want.size()));
        for (size_t i = 0; i < want.size(); ++i) {
            // The mask keeps the key type and modifiers and ignores other flag bits, such as
            // FNOINVERT.
            EXPECT_EQ(got[i].fVirt & (FVIRTKEY | FSHIFT | FCONTROL | FALT), want[i].fVirt) << "entry " << i;
            EXPECT_EQ(got[i].key, want[i].key) << "entry " << i;
            EXPECT_EQ(got[i].cmd, want[i].cmd) << "entry " << i;
        }
    }
}

TEST(LangResources, ToolbarAndImageStripsMatch) {
    // A 0 stands for a separator, which takes a place in the toolbar but has no image in the
    // strip.
    const std::vector<WORD> playbackItems = {0,        ID_PLAY, ID_FRAMESTEP, ID_PAUSE, ID_STOP,
                                             0,        ID_JUMP_BACK, ID_JUMP_FORWARD};
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        HRSRC res = FindResourceW(lib.get(), MAKEINTRESOURCEW(IDR_PLAYBACK_BAR), MAKEINTRESOURCEW(241));
        ASSERT_NE(res, nullptr);
        const auto* w = static_cast<const WORD*>(LockResource(LoadResource(lib.get(), res)));
        ASSERT_EQ(w[0], 1);  // version
        EXPECT_EQ(w[1], KESTREL_TOOLBAR_IMAGE_CX);
        EXPECT_EQ(w[2], KESTREL_TOOLBAR_IMAGE_CY);
        // The data is a row of words: version, image width, image height, item count, then the
        // item ids. The count is asserted first because the next line reads that many words.
        ASSERT_EQ(w[3], playbackItems.size());
        EXPECT_EQ(std::vector<WORD>(w + 4, w + 4 + w[3]), playbackItems);
        // Of the 8 items 2 are separators, so the playback strip must hold 6 images and be 6 times
        // the image width.
        const long buttons = std::count_if(playbackItems.begin(), playbackItems.end(),
                                           [](WORD id) { return id != 0; });

        struct Strip {
            int id;
            long images;
        };
        for (const Strip s : {Strip{IDR_PLAYBACK_BAR, buttons}, Strip{IDB_MAIN_TOOLBAR, IMG_MAIN_COUNT}}) {
            HBITMAP bmp = static_cast<HBITMAP>(
                LoadImageW(lib.get(), MAKEINTRESOURCEW(s.id), IMAGE_BITMAP, 0, 0, 0));
            ASSERT_NE(bmp, nullptr);
            BITMAP info{};
            GetObjectW(bmp, sizeof(info), &info);
            // The size has been copied into info, so the bitmap can go before the checks.
            DeleteObject(bmp);
            EXPECT_EQ(info.bmWidth, KESTREL_TOOLBAR_IMAGE_CX * s.images) << "bitmap " << s.id;
            EXPECT_EQ(info.bmHeight, KESTREL_TOOLBAR_IMAGE_CY) << "bitmap " << s.id;
            // 16 colours at most, so the toolbar can map the button face to the system colour
            HRSRC raw = FindResourceW(lib.get(), MAKEINTRESOURCEW(s.id), MAKEINTRESOURCEW(2));
            ASSERT_NE(raw, nullptr);
            // The colour depth is read from the resource itself, since a loaded bitmap may have
            // been converted to the screen's format. A bitmap resource starts directly with this
            // header, without a file header; 4 bits per pixel give the 16 colours.
            const auto* header =
                static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(lib.get(), raw)));
            EXPECT_LE(header->biBitCount, 4) << "bitmap " << s.id;
        }
    }
}

TEST(LangResources, CornerCursorsHaveTheirHotSpotInTheMiddle) {
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        // The loop counts from one constant to the other, so the corner cursors need consecutive
        // ids in resource.h, with bottom right first and bottom left last.
        for (int id = IDC_ASPECT_BOTTOMRIGHT; id <= IDC_ASPECT_BOTTOMLEFT; ++id) {
            // Without LR_SHARED this gives a cursor of our own at 32 by 32, where the middle is
            // 16, 16; it must be destroyed below.
            HCURSOR c = static_cast<HCURSOR>(
                LoadImageW(lib.get(), MAKEINTRESOURCEW(id), IMAGE_CURSOR, 32, 32, 0));
            ASSERT_NE(c, nullptr) << "cursor " << id;
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(c, &info));
            EXPECT_FALSE(info.fIcon);
            EXPECT_EQ(info.xHotspot, 16u) << "cursor " << id;
            EXPECT_EQ(info.yHotspot, 16u) << "cursor " << id;
            // GetIconInfo creates these bitmaps for the caller. A monochrome cursor has no colour
            // bitmap, so either handle is tested before it is deleted.
            if (info.hbmMask) DeleteObject(info.hbmMask);
            if (info.hbmColor) DeleteObject(info.hbmColor);
            DestroyCursor(c);
        }
    }
}

TEST(LangResources, FrameMenuCarriesTheCommands) {
    for (const wchar_t* code : kCodes) {
        LangLib lib(code);
        HMENU menu = LoadMenuW(lib.get(), MAKEINTRESOURCEW(IDR_MAINFRAME));
        ASSERT_NE(menu, nullptr);
        // Looking up by command also searches the submenus and gives -1 only when the item is
        // absent. Where a command sits, its text and whether it is greyed are therefore left open.
        for (UINT id : {ID_PLAY_2, ID_FRAMESTEP_2, ID_PAUSE_2, ID_STOP_2, ID_RECORD_2,
                        ID_SNAPSHOT_2, ID_SETTINGS_2, ID_JUMP_BACK, ID_JUMP_FORWARD,
                        ID_VIEW_FULLSCREEN, ID_VIEW_FULLSCREEN_MAX, ID_VIEW_HALFSIZE,
                        ID_VIEW_FULLSIZE, ID_VIEW_KEEPASPECT, ID_APP_ABOUT})
            EXPECT_NE(GetMenuState(menu, id, MF_BYCOMMAND), static_cast<UINT>(-1)) << "command " << id;
        DestroyMenu(menu);
    }
}

} // namespace
