/*
 * Drives a real full-frame window by sending it the messages the system would send, and checks the
 * rectangles, corner numbers and cursors that result. The window takes its picture format and the
 * keep-ratio setting from an owner frame, which the tests change directly. A simulated drag has a
 * fixed order: a hit test picks the corner, WM_SIZING adjusts the proposed rectangle, and
 * WM_EXITSIZEMOVE ends it.
 */
#include "src/ui/full_frame_wnd.h"

#include <gtest/gtest.h>

#include "lang/resource.h"
#include "src/ui/main_frame.h"
#include "tests/win/support/stage_tools.h"

namespace {

using namespace kestrel;

// The owner is shared by the whole suite, so SetUp resets the settings that tests change on it;
// the window itself is new for each test.
class FullFrame : public testing::Test {
protected:
    // One owner for the whole suite: a main frame takes a while to tear down.
    static void SetUpTestSuite() { owner = new CMainFrame; }
    static void TearDownTestSuite() {
        delete owner;
        owner = nullptr;
    }
    void SetUp() override {
        owner->Settings().bMaintainAspRt = 0;
        owner->iCurFormat = 99;
        ASSERT_TRUE(wnd.CreateFullFrame(L"Kestrel test"));
        wnd.SetOwnerFrame(&frame);
        RECT rc{0, 0, 200, 200};
        ::AdjustWindowRectEx(&rc, WS_POPUP | WS_THICKFRAME, FALSE, WS_EX_APPWINDOW);
        // The thickness of the borders is measured by growing a 200 by 200 client area to its
        // window size. The tests add it to picture sizes, so they hold under any border width.
        frameW = rc.right - rc.left - 200;
        frameH = rc.bottom - rc.top - 200;
        ::SetWindowPos(wnd.GetSafeHwnd(), nullptr, 100, 100, 640, 360, SWP_NOZORDER);
    }
    void TearDown() override {
        // The close test has already destroyed its window by this point.
        if (wnd.GetSafeHwnd()) wnd.DestroyWindow();
    }
    RECT WindowRect() {
        RECT r{};
        ::GetWindowRect(wnd.GetSafeHwnd(), &r);
        return r;
    }
    // The hit test at a point of the window, as the system sends it under the pointer.
    LRESULT HitAt(int x, int y) {
        // Coordinates are screen positions, like those of WindowRect. Besides returning the hit
        // code, the call makes the window record its corner and set the cursor.
        return wnd.SendMessage(WM_NCHITTEST, 0, MAKELPARAM(x, y));
    }
    RECT Sizing(UINT side, RECT proposed) {
        // The handler changes the rectangle in place through the pointer; the local copy then
        // carries the result back.
        wnd.SendMessage(WM_SIZING, side, reinterpret_cast<LPARAM>(&proposed));
        return proposed;
    }

    static inline CMainFrame* owner = nullptr;
    // Bound when the test object is constructed, which gtest does after SetUpTestSuite, so the
    // owner already exists.
    CMainFrame& frame = *owner;
    CFullFrameWnd wnd;
    int frameW = 0, frameH = 0;
};

TEST_F(FullFrame, MinimumSizeIsA180By120Picture) {
    MINMAXINFO mmi{};
    wnd.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, 180 + frameW);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 120 + frameH);
    // The system keeps a smaller size request at the minimum.
    ::SetWindowPos(wnd.GetSafeHwnd(), nullptr, 0, 0, 50, 40, SWP_NOZORDER | SWP_NOMOVE);
    RECT client{};
    ::GetClientRect(wnd.GetSafeHwnd(), &client);
    EXPECT_EQ(client.right, 180);
    EXPECT_EQ(client.bottom, 120);
}

// The ratio applies to the picture, so the borders are taken off before comparing. With 16:9 a
// client width of 1000 gives a height of 562, and a height of 600 gives a width of 1066; fractions
// are cut off. Format 99 uses 1.5.
TEST_F(FullFrame, SizingHoldsTheRatioOfTheInputFormat) {
    frame.Settings().bMaintainAspRt = 1;
    struct Case {
        int format;
        float ratio;
    } const cases[] = {{11, 16.0f / 9}, {8, 16.0f / 9}, {3, 1.25f}, {1, 1.5f}, {99, 1.5f}};
    for (const auto& c : cases) {
        frame.iCurFormat = c.format;
        const RECT r = WindowRect();
        // The right and bottom of a RECT lie just outside the window, hence the - 1. This hit test
        // must come before the sizing, as it selects corner 2.
        ASSERT_EQ(HitAt(r.right - 1, r.bottom - 1), HTBOTTOMRIGHT);
        EXPECT_EQ(wnd.GetCorner(), 2);
        // Wider than the ratio: the bottom edge follows.
        RECT got = Sizing(WMSZ_BOTTOMRIGHT, {100, 100, 100 + 1000 + frameW, 100 + 300});
        EXPECT_EQ(got.right, 100 + 1000 + frameW) << c.format;
        EXPECT_EQ(got.bottom - got.top - frameH, static_cast<long>(1000 / c.ratio)) << c.format;
        EXPECT_TRUE(wnd.IsSizing());
        // Taller than the ratio: the right edge follows.
        got = Sizing(WMSZ_BOTTOMRIGHT, {100, 100, 100 + 200, 100 + 600 + frameH});
        EXPECT_EQ(got.bottom, 100 + 600 + frameH) << c.format;
        EXPECT_EQ(got.right - got.left - frameW, static_cast<long>(600 * c.ratio)) << c.format;
        // No real sizing loop runs here, so the end of the drag is sent by hand. Without it the
        // drag would stay open and the next pass would start inside it.
        wnd.SendMessage(WM_EXITSIZEMOVE);
        EXPECT_FALSE(wnd.IsSizing());
    }
}

// The height is sensitive to rounding: 1920 / (16.0f / 9) lies slightly below 1080 in double
// precision and would be cut to 1079, losing a line.
TEST_F(FullFrame, FullHdClientKeepsAllItsLines) {
    frame.Settings().bMaintainAspRt = 1;
    frame.iCurFormat = 16;
    const RECT r = WindowRect();
    HitAt(r.right - 1, r.bottom - 1);
    const RECT got = Sizing(WMSZ_BOTTOMRIGHT, {0, 0, 1920 + frameW, 700});
    EXPECT_EQ(got.bottom - frameH, 1080);
    wnd.SendMessage(WM_EXITSIZEMOVE);
}

TEST_F(FullFrame, TheCornerOfTheFirstHitTestGovernsTheWholeDrag) {
    frame.Settings().bMaintainAspRt = 1;
    frame.iCurFormat = 11;
    const RECT r = WindowRect();
    // Starts the drag at the top left corner, number 4.
    HitAt(r.left, r.top);
    ASSERT_EQ(wnd.GetCorner(), 4);
    RECT got = Sizing(WMSZ_TOPLEFT, {0, 0, 1000 + frameW, 300});
    EXPECT_EQ(got.bottom, 300);   // a top corner moves the top edge
    // The bottom edge stays at 300, so the height is taken upwards: 300 - 562 minus the borders,
    // which puts the top above zero.
    EXPECT_EQ(got.top, 300 - static_cast<long>(1000 / (16.0f / 9)) - frameH);
    // Hit tests during the drag change neither the corner nor the cursor.
    HitAt(r.right - 1, r.bottom - 1);
    EXPECT_EQ(wnd.GetCorner(), 4);
    got = Sizing(WMSZ_TOPLEFT, {0, 0, 1000 + frameW, 300});
    EXPECT_EQ(got.bottom, 300);
    // A button release ends the drag as WM_EXITSIZEMOVE does.
    wnd.SendMessage(WM_NCLBUTTONUP, HTBOTTOMRIGHT, MAKELPARAM(r.right - 1, r.bottom - 1));
    EXPECT_FALSE(wnd.IsSizing());
    // With the drag over, the corner is no longer held at 4 and is now 2, matching the bottom
    // right point of the release.
    EXPECT_EQ(wnd.GetCorner(), 2);
}

TEST_F(FullFrame, SideEdgesAndFreeSizing) {
    frame.iCurFormat = 11;
    frame.Settings().bMaintainAspRt = 1;
    const RECT r = WindowRect();
    HitAt(r.right - 1, (r.top + r.bottom) / 2);
    // Corner 0 stands for no corner; the ratio is then handled by the side being dragged.
    ASSERT_EQ(wnd.GetCorner(), 0);
    // An edge that makes the window wider: the bottom follows; taller: as proposed.
    RECT got = Sizing(WMSZ_RIGHT, {0, 0, 1000 + frameW, 300});
    EXPECT_EQ(got.bottom - frameH, static_cast<long>(1000 / (16.0f / 9)));
    got = Sizing(WMSZ_BOTTOM, {0, 0, 300, 900});
    EXPECT_EQ(got.right, 300);
    EXPECT_EQ(got.bottom, 900);
    wnd.SendMessage(WM_EXITSIZEMOVE);

    // Ratio not held: any proposal stands.
    frame.Settings().bMaintainAspRt = 0;
    HitAt(r.right - 1, r.bottom - 1);
    // 1000 by 300 fits none of the ratios, so an unchanged result shows that the setting is really
    // off.
    got = Sizing(WMSZ_BOTTOMRIGHT, {10, 20, 1010, 320});
    EXPECT_EQ(got.left, 10);
    EXPECT_EQ(got.top, 20);
    EXPECT_EQ(got.right, 1010);
    EXPECT_EQ(got.bottom, 320);
    wnd.SendMessage(WM_EXITSIZEMOVE);
}

TEST_F(FullFrame, CornerCursors) {
    // The custom cursors come from the language library, as in the program.
    const std::wstring lib = ktest::StageDir() + L"\\KTXLang_ENU.dll";
    HMODULE lang = ::LoadLibraryW(lib.c_str());
    ASSERT_NE(lang, nullptr);
    // The resource handle applies to the whole module state, so the old one is kept and put back
    // at the end for the tests that follow.
    HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(lang);
    const RECT r = WindowRect();
    struct Corner {
        int x, y;
        UINT custom;
        LPCWSTR system;
    } const corners[] = {
        {r.right - 1, r.top, IDC_ASPECT_TOPRIGHT, IDC_SIZENESW},
        {r.right - 1, r.bottom - 1, IDC_ASPECT_BOTTOMRIGHT, IDC_SIZENWSE},
        {r.left, r.bottom - 1, IDC_ASPECT_BOTTOMLEFT, IDC_SIZENESW},
        {r.left, r.top, IDC_ASPECT_TOPLEFT, IDC_SIZENWSE},
    };
    for (const auto& c : corners) {
        // Each corner is tried with the ratio held and then free: the first shows the custom
        // cursor, the second the system's sizing arrow. No WM_SIZING is sent, so every hit test
        // may choose a new cursor.
        frame.Settings().bMaintainAspRt = 1;
        HitAt(c.x, c.y);
        // LoadCursorW returns the existing handle for a cursor already loaded from the same
        // module, so comparing handles compares cursors.
        EXPECT_EQ(::GetCursor(), ::LoadCursorW(lang, MAKEINTRESOURCEW(c.custom))) << c.custom;
        frame.Settings().bMaintainAspRt = 0;
        HitAt(c.x, c.y);
        EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, c.system)) << c.custom;
    }
    HitAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_ARROW));
    // Restored before the library is freed, so that resource lookups never point at an unloaded
    // module.
    AfxSetResourceHandle(saved);
    ::FreeLibrary(lang);
}

TEST_F(FullFrame, DoubleClickMaximisesAndRestores) {
    const RECT before = WindowRect();
    // The same message toggles both ways, and the restored window must return to its earlier
    // position.
    wnd.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    EXPECT_TRUE(wnd.IsZoomed());
    wnd.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
    EXPECT_FALSE(wnd.IsZoomed());
    const RECT after = WindowRect();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(FullFrame, EscapeRestoresAMaximisedWindowFirst) {
    // The owner has no window here, so only the restoring shows.
    wnd.ShowWindow(SW_MAXIMIZE);
    ASSERT_TRUE(wnd.IsZoomed());
    // The last argument is a normal key press: repeat count 1 in the low word and the scan code
    // above it, 01 for Escape and 1E for A.
    wnd.SendMessage(WM_KEYDOWN, VK_ESCAPE, 0x00010001);
    EXPECT_FALSE(wnd.IsZoomed());
    // Maximised again, so that an unwanted restore by the next key would show.
    wnd.ShowWindow(SW_MAXIMIZE);
    wnd.SendMessage(WM_KEYDOWN, 'A', 0x001E0001);   // other keys leave it alone
    EXPECT_TRUE(wnd.IsZoomed());
}

TEST_F(FullFrame, CloseDestroysTheWindow) {
    wnd.SendMessage(WM_CLOSE);
    // A null handle shows that the window is gone and detached from its object, not just hidden.
    EXPECT_EQ(wnd.GetSafeHwnd(), nullptr);
}

} // namespace
