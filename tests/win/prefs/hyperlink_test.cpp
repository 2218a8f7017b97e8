// The link control on the about page: targets from the language library, colours,
// underline, hand cursor, tooltip, and refusal of anything but web and mail links.
#include <gtest/gtest.h>

#include "prefs_support.h"
#include "src/app/hyperlink.h"
#include "src/prefs/sa_prefs_dialog.h"
#include "src/prefs/set_about_page.h"
#include "lang/resource.h"

using namespace kestrel;

namespace {

// The page supplies the colour in answer to WM_CTLCOLORSTATIC, so the helper sends that message
// with a memory DC and reads the text colour back. The DC starts at RGB(1, 2, 3), a value no test
// expects, so an unanswered message cannot pass for a real colour.
COLORREF TextColourFor(HWND page, HWND link) {
    HDC dc = ::CreateCompatibleDC(nullptr);
    ::SetTextColor(dc, RGB(1, 2, 3));
    ::SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(link));
    const COLORREF c = ::GetTextColor(dc);
    ::DeleteDC(dc);
    return c;
}

// Reads the font the control holds at this moment, so the answer changes when the link swaps
// fonts. No font, or a failed GetObjectW, counts as not underlined.
bool Underlined(HWND link) {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(link, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    return font && ::GetObjectW(font, sizeof(lf), &lf) && lf.lfUnderline;
}

class AboutPageLinks : public ::testing::Test {
protected:
    // The resource handle and the list of boxes outlive a test, so both are put in a known state
    // before a dialog is built.
    void SetUp() override {
        UseLanguage(L"ENU");
        TestApp().boxes.clear();
    }
};

} // namespace

TEST_F(AboutPageLinks, TargetsColoursUnderlineCursorAndTooltip) {
    CSAPrefsDialog dlg;
    CSetAboutPage page;
    dlg.AddPage(page, L"About");
    std::wstring targets[3], tip;
    bool underlinedAtStart = false, underlinedAfterLeave = false;
    COLORREF normal = 0, hover = 0, visited = 0;
    // Each flag starts at the opposite of what is expected below, so a script that did not run
    // fails the test.
    bool hoverOn = false, hoverOff = true, cursorSet = false;
    // The windows exist only while the dialog runs, so the script copies what it sees into locals
    // and the checks come after RunModal returns.
    RunModal(dlg, [&](HWND h) {
        HWND p = page.m_hWnd;
        targets[0] = page.linkSupport.GetURL();
        targets[1] = page.linkHome.GetURL();
        targets[2] = page.linkUpdates.GetURL();
        HWND link = page.linkHome.m_hWnd;
        underlinedAtStart = Underlined(link) && page.linkHome.GetUnderline() == 1;
        normal = TextColourFor(p, link);
        // The mouse enters: hover colour; the timer finds it gone: back to normal.
        RECT rc;
        ::GetWindowRect(link, &rc);
        ::SetCursorPos(rc.left + 2, rc.top + 2);
        ::SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        hoverOn = page.linkHome.IsHovering() != FALSE;
        hover = TextColourFor(p, link);
        ::SetCursorPos(rc.right + 200, rc.bottom + 200);
        // The script itself runs in a timer callback and holds up the modal loop, so the link's
        // own timer gets its turn only through this pumping.
        PumpFor(300);
        hoverOff = page.linkHome.IsHovering() != FALSE;
        underlinedAfterLeave = Underlined(link);
        ::SendMessageW(link, WM_SETCURSOR, reinterpret_cast<WPARAM>(link), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        // The first operand rules out null, since two null cursors would compare equal.
        cursorSet = page.linkHome.GetLinkCursor() && ::GetCursor() == page.linkHome.GetLinkCursor();
        page.linkHome.SetVisited(TRUE);
        visited = TextColourFor(p, link);
        tip = page.linkHome.ToolTip().GetText(&page.linkHome, 1);
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(targets[0], AfxLoadString(IDS_LINK_SUPPORT));
    EXPECT_EQ(targets[1], AfxLoadString(IDS_LINK_HOME));
    EXPECT_EQ(targets[2], AfxLoadString(IDS_LINK_UPDATES));
    // Two empty strings would satisfy the equality above, so the home target must also have text.
    EXPECT_FALSE(targets[1].empty());
    EXPECT_TRUE(underlinedAtStart);
    EXPECT_TRUE(underlinedAfterLeave);   // mode 1 stays underlined
    EXPECT_EQ(normal, RGB(0, 0, 238));
    EXPECT_TRUE(hoverOn);
    EXPECT_EQ(hover, RGB(255, 0, 0));
    EXPECT_FALSE(hoverOff);
    EXPECT_TRUE(cursorSet);
    EXPECT_EQ(visited, RGB(85, 26, 139));
    EXPECT_EQ(tip, targets[1]);
}

TEST_F(AboutPageLinks, HoverUnderlineOnlyInModeMinusOne) {
    CSAPrefsDialog dlg;
    CSetAboutPage page;
    dlg.AddPage(page, L"About");
    bool before = true, during = false, after = true;
    RunModal(dlg, [&](HWND h) {
        // Passing through 0 makes the last call a real change of mode, so the font has to follow a
        // switch as well as the first setting.
        page.linkUpdates.SetUnderline(-1);
        page.linkUpdates.SetUnderline(0);
        page.linkUpdates.SetUnderline(-1);
        HWND link = page.linkUpdates.m_hWnd;
        before = Underlined(link);
        RECT rc;
        ::GetWindowRect(link, &rc);
        ::SetCursorPos(rc.left + 2, rc.top + 2);
        ::SendMessageW(link, WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
        during = Underlined(link);
        ::SetCursorPos(rc.right + 200, rc.bottom + 200);
        PumpFor(300);
        after = Underlined(link);
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_FALSE(before);
    EXPECT_TRUE(during);
    EXPECT_FALSE(after);
}

TEST_F(AboutPageLinks, OnlyWebAndMailTargetsAreOpened) {
    struct Case {
        const wchar_t* target;
        bool openable;
    };
    const Case cases[] = {
        {L"http://www.example.com/", true},
        {L"HTTPS://example.com/support", true},
        {L"mailto:support@example.com", true},
        {L"C:\\windows\\system32\\notepad.exe", false},
        {L"file:///C:/windows/notepad.exe", false},
        {L"notepad", false},
        {L"javascript:alert(1)", false},
        {L"http://", false},
        {L"http://x\" --evil", false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CHyperLink::IsOpenableTarget(c.target), c.openable) << c.target;
    // A refused target never reaches the shell.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(CHyperLink::GotoURL(L"notepad.exe", SW_HIDE)), SE_ERR_ACCESSDENIED);
}

TEST_F(AboutPageLinks, RefusedClickReportsAndStaysUnvisited) {
    CSAPrefsDialog dlg;
    CSetAboutPage page;
    dlg.AddPage(page, L"About");
    bool visited = true;
    RunModal(dlg, [&](HWND h) {
        page.linkHome.SetURL(L"cmd.exe");
        HWND link = page.linkHome.m_hWnd;
        ::SendMessageW(page.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_LINK_HOME, STN_CLICKED), reinterpret_cast<LPARAM>(link));
        // The click above was sent, not posted, so it has been handled in full by the time the
        // flag is read.
        visited = page.linkHome.GetVisited() != FALSE;
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_FALSE(visited);
    ASSERT_EQ(TestApp().boxes.size(), 1u);
    EXPECT_EQ(TestApp().boxes[0], L"Unable to open hyperlink:\n\nThe operating system denied\naccess to the specified file.");
}

// No window is needed, as ErrorText maps a ShellExecute result to its message. Code 4 has no text
// of its own, so the number is put into the general message: Unknown Error (4).
TEST(HyperlinkErrors, TextsByResult) {
    EXPECT_EQ(CHyperLink::ErrorText(26), L"Unable to open hyperlink:\n\nA sharing violation occurred. ");
    EXPECT_EQ(CHyperLink::ErrorText(4), L"Unable to open hyperlink:\n\nUnknown Error (4) occurred.");
    EXPECT_EQ(CHyperLink::ErrorText(31),
              L"Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
    EXPECT_EQ(CHyperLink::ErrorText(0), L"Unable to open hyperlink:\n\nThe operating system is out\nof memory or resources.");
}
