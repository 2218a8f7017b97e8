// The tree-of-pages dialog: pages created on demand, switching through the tree,
// captions, validation on OK, the keyboard rules and the help button.
#include <gtest/gtest.h>

#include "prefs_support.h"
#include "src/prefs/sa_prefs_dialog.h"
#include "lang/resource.h"

using namespace kestrel;

namespace {

// A page on the capture template with one validated number and a record of what
// reached it.
class CProbePage : public CSAPrefsSubDlg {
public:
    // The capture template is used because it holds IDC_CAP_INTERVAL_EDIT, the field that
    // DoDataExchange ties to number.
    CProbePage() : CSAPrefsSubDlg(IDD_PAGE_CAPTURE) {}
    // Runs in both directions, loading the edit and saving it. An empty edit cannot be turned into
    // an int, so DDX_Text reports it and the exchange fails; the tests use this to make a page
    // invalid.
    void DoDataExchange(CDataExchange* pDX) override {
        ++exchanges;
        DDX_Text(pDX, IDC_CAP_INTERVAL_EDIT, number);
    }
    BOOL OnInitDialog() override {
        ++inits;
        return CSAPrefsSubDlg::OnInitDialog();
    }
    void OnOK() override {
        ++oks;
        CSAPrefsSubDlg::OnOK();
    }
    void OnCancel() override {
        ++cancels;
        CSAPrefsSubDlg::OnCancel();
    }
    // PSN_HELP is negative while NMHDR::code is unsigned, hence the cast in the comparison and the
    // cast back when it is stored. The fields are copied, as the header is only good during the
    // call. Recording does not consume the notification: the base class still gets it.
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
        auto* nm = reinterpret_cast<NMHDR*>(lParam);
        if (nm->code != static_cast<UINT>(PSN_HELP)) return CSAPrefsSubDlg::OnNotify(wParam, lParam, pResult);
        helpCodes.push_back(static_cast<int>(nm->code));
        helpFrom.push_back(nm->hwndFrom);
        helpIds.push_back(static_cast<UINT>(nm->idFrom));
        return CSAPrefsSubDlg::OnNotify(wParam, lParam, pResult);
    }
    int number = 5;
    int exchanges = 0, inits = 0, oks = 0, cancels = 0;
    std::vector<int> helpCodes;
    std::vector<HWND> helpFrom;
    std::vector<UINT> helpIds;
};

class CPlainPage : public CSAPrefsSubDlg {
public:
    CPlainPage() : CSAPrefsSubDlg(IDD_PAGE_ABOUT) {}
    void OnOK() override {
        ++oks;
        CSAPrefsSubDlg::OnOK();
    }
    int oks = 0;
};

// The label is fetched into a local buffer of at most 127 characters and a terminator. The buffer
// starts zeroed, so a failed request yields an empty string.
std::wstring TreeText(HWND tree, HTREEITEM item) {
    wchar_t buf[128] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = 128;
    ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return buf;
}

class PrefsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        UseLanguage(L"ENU");
        TestApp().boxes.clear();
    }
};

} // namespace

TEST_F(PrefsDialog, TreeListsPagesAndCreatesThemOnDemand) {
    CSAPrefsDialog dlg;
    CProbePage first;
    CPlainPage second, child;
    ASSERT_TRUE(dlg.AddPage(first, L"First"));
    ASSERT_TRUE(dlg.AddPage(second, L"Second"));
    ASSERT_TRUE(dlg.AddPage(child, L"Child", &second));
    bool refused = false;
    std::wstring title, caption1, caption2;
    std::vector<std::wstring> roots;
    std::wstring childText;
    bool secondBefore = true, secondAfterSelect = false, secondShown = false, firstHidden = false;
    int curAfter = -1;
    const INT_PTR result = RunModal(dlg, [&](HWND h) {
        // AddPage is refused once the dialog is up. This page dies with the script while the
        // dialog is still open, so it must not be taken in.
        CPlainPage late;
        refused = !dlg.AddPage(late, L"Late");
        title = TextOf(h);
        caption1 = TextOf(Item(h, IDC_PREFS_CAPTION));
        HWND tree = Item(h, IDC_PREFS_TREE);
        // Walks the top level only; Child was added under Second, so it is missing from this list
        // and is read through its parent below.
        for (HTREEITEM it = TreeView_GetRoot(tree); it; it = TreeView_GetNextSibling(tree, it))
            roots.push_back(TreeText(tree, it));
        HTREEITEM secondItem = TreeView_GetNextSibling(tree, TreeView_GetRoot(tree));
        childText = TreeText(tree, TreeView_GetChild(tree, secondItem));
        secondBefore = second.m_hWnd != nullptr;
        TreeView_SelectItem(tree, secondItem);
        secondAfterSelect = second.m_hWnd != nullptr;   // the switch is posted
        // Lets the posted page change arrive, which is when the second page's window is made.
        PumpFor(100);
        secondShown = second.m_hWnd && ::IsWindowVisible(second.m_hWnd);
        firstHidden = !::IsWindowVisible(first.m_hWnd);
        caption2 = TextOf(Item(h, IDC_PREFS_CAPTION));
        curAfter = dlg.GetCurPage();
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(refused);
    EXPECT_EQ(title, L"Untitled");
    EXPECT_EQ(caption1, L"First");
    EXPECT_EQ(roots, (std::vector<std::wstring>{L"First", L"Second"}));
    EXPECT_EQ(childText, L"Child");
    EXPECT_FALSE(secondBefore);
    EXPECT_FALSE(secondAfterSelect);
    EXPECT_TRUE(secondShown);
    EXPECT_TRUE(firstHidden);
    EXPECT_EQ(caption2, L"Second");
    EXPECT_EQ(curAfter, 1);
    // Only created pages are accepted; the never-shown child takes no part.
    EXPECT_EQ(first.oks, 1);
    EXPECT_EQ(second.oks, 1);
    EXPECT_EQ(child.oks, 0);
    EXPECT_EQ(child.m_hWnd, nullptr);
}

TEST_F(PrefsDialog, TitleConstantTextAndStartPage) {
    CSAPrefsDialog dlg;
    CPlainPage a, b;
    dlg.AddPage(a, L"A");
    dlg.AddPage(b, L"B");
    dlg.SetTitle(L"Preferences here");
    dlg.SetConstantText(L"Kestrel");
    // The start page replaces the first page at opening, so A gets no window at all.
    dlg.SetStartPage(&b);
    std::wstring title, caption;
    int cur = -1;
    RunModal(dlg, [&](HWND h) {
        title = TextOf(h);
        caption = TextOf(Item(h, IDC_PREFS_CAPTION));
        cur = dlg.GetCurPage();
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(title, L"Preferences here");
    EXPECT_EQ(caption, L"B");
    EXPECT_EQ(cur, 1);
    EXPECT_EQ(a.m_hWnd, nullptr);
    EXPECT_EQ(dlg.CaptionBar().strConstantText, L"Kestrel");
    EXPECT_EQ(dlg.CaptionBar().strFontName, L"Verdana");
    EXPECT_EQ(dlg.CaptionBar().iFontSize, 14);
    EXPECT_EQ(dlg.CaptionBar().iFontWeight, FW_BOLD);
}

// Order matters: the Other page is shown first so that it exists and is current when OK is pressed
// with the number on the first page empty. The refused OK must then bring the dialog back to page
// 0, and a second OK with 42 must close it.
TEST_F(PrefsDialog, FailedValidationKeepsTheDialogOpenOnThatPage) {
    CSAPrefsDialog dlg;
    CProbePage bad;
    CPlainPage other;
    dlg.AddPage(bad, L"Numbers");
    dlg.AddPage(other, L"Other");
    bool openAfterBadOk = false;
    int curAfterBadOk = -1;
    int oksAfterBadOk = -1;
    const INT_PTR result = RunModal(dlg, [&](HWND h) {
        ::PostMessageW(h, WM_CHANGE_PAGE, 1, 0);
        PumpFor(50);
        ::SetWindowTextW(Item(bad.m_hWnd, IDC_CAP_INTERVAL_EDIT), L"");
        ::SendMessageW(h, WM_COMMAND, IDOK, 0);
        PumpFor(50);
        openAfterBadOk = ::IsWindow(h) && dlg.IsModal();
        curAfterBadOk = dlg.GetCurPage();
        // Neither page may be accepted while one is invalid, so the sum covers both.
        oksAfterBadOk = bad.oks + other.oks;
        ::SetWindowTextW(Item(bad.m_hWnd, IDC_CAP_INTERVAL_EDIT), L"42");
        ::SendMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(openAfterBadOk);
    EXPECT_EQ(curAfterBadOk, 0);
    EXPECT_EQ(oksAfterBadOk, 0);
    // One box for the empty number; the later OK with 42 adds none.
    EXPECT_EQ(TestApp().boxes.size(), 1u);
    EXPECT_EQ(bad.number, 42);
    EXPECT_EQ(bad.oks, 1);
    EXPECT_EQ(other.oks, 1);
}

TEST_F(PrefsDialog, CancelRunsEveryCreatedPagesCancel) {
    CSAPrefsDialog dlg;
    CProbePage page;
    dlg.AddPage(page, L"P");
    // The command is posted, so the modal loop handles it after the script has returned; until
    // then the script can go on using the window.
    const INT_PTR result = RunModal(dlg, [&](HWND h) { ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(page.cancels, 1);
    EXPECT_EQ(page.oks, 0);
    EXPECT_EQ(page.number, 5);
}

TEST_F(PrefsDialog, EscapeIsSwallowedAndReturnFollowsTheFocus) {
    CSAPrefsDialog dlg;
    CProbePage page;
    dlg.AddPage(page, L"P");
    bool openAfterEscape = false;
    std::wstring multiText;
    bool openAfterMultiReturn = false;
    // Keys are posted, not sent, because the keyboard rules act on messages taken from the queue,
    // before they are dispatched. In the last argument the low word is a repeat count of 1 and the
    // next byte the scan code: 0x01 for Escape, 0x1C for Return.
    const INT_PTR result = RunModal(dlg, [&](HWND h) {
        HWND check = Item(page.m_hWnd, IDC_CAP_AUTOREC);
        ::SetFocus(check);
        ::PostMessageW(check, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        ::PostMessageW(h, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PumpFor(80);
        openAfterEscape = dlg.m_hWnd != nullptr && dlg.IsModal();
        // A multi-line edit that wants Return takes it as a line break.
        HWND multi = ::CreateWindowExW(0, L"Edit", L"ab", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 0, 0,
                                       100, 40, page.m_hWnd, reinterpret_cast<HMENU>(2001), nullptr, nullptr);
        ::SetFocus(multi);
        ::SendMessageW(multi, EM_SETSEL, 2, 2);
        ::PostMessageW(multi, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PumpFor(80);
        multiText = TextOf(multi);
        openAfterMultiReturn = dlg.m_hWnd != nullptr;
        // Anywhere else Return presses the default button (OK).
        ::SetFocus(check);
        ::PostMessageW(check, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterMultiReturn);
    EXPECT_EQ(multiText, L"ab\r\n");
    // No command is posted in this test: the last Return alone, handled by the modal loop once the
    // script ends, must close the dialog. If it did not, the guard in RunModal would end it with
    // another result.
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(page.oks, 1);
}

TEST_F(PrefsDialog, HelpButtonSendsPsnHelpToThePageOnShow) {
    CSAPrefsDialog dlg;
    CProbePage page;
    dlg.AddPage(page, L"P");
    HWND dialogWnd = nullptr;
    RunModal(dlg, [&](HWND h) {
        dialogWnd = h;
        Click(Item(h, IDC_PREFS_HELP));
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_EQ(page.helpCodes.size(), 1u);
    EXPECT_EQ(page.helpCodes[0], PSN_HELP);
    EXPECT_EQ(page.helpFrom[0], dialogWnd);
    // The notification names the dialog as sender, by its window and by its template id, not the
    // help button.
    EXPECT_EQ(page.helpIds[0], static_cast<UINT>(IDD_PREFS));
}

TEST_F(PrefsDialog, ValidateOnSwitchRefusesToLeaveABadPage) {
    CSAPrefsDialog dlg;
    CProbePage bad;
    CPlainPage other;
    dlg.AddPage(bad, L"Numbers");
    dlg.AddPage(other, L"Other");
    // With this set, an empty number stops the switch itself, not just OK, so Other does not get a
    // window.
    dlg.SetValidateBeforeChangingPages(true);
    int curAfter = -1;
    RunModal(dlg, [&](HWND h) {
        ::SetWindowTextW(Item(bad.m_hWnd, IDC_CAP_INTERVAL_EDIT), L"");
        HWND tree = Item(h, IDC_PREFS_TREE);
        TreeView_SelectItem(tree, TreeView_GetNextSibling(tree, TreeView_GetRoot(tree)));
        // The switch is posted, so without pumping the page number would read 0 before the refusal
        // had been put to the test.
        PumpFor(80);
        curAfter = dlg.GetCurPage();
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(curAfter, 0);
    EXPECT_EQ(other.m_hWnd, nullptr);
}

TEST_F(PrefsDialog, AllPagesCreateFromTheJapaneseLibrary) {
    // Replaces the English library chosen by SetUp, and must come before the pages are created,
    // since their templates are loaded through the resource handle.
    UseLanguage(L"JPN");
    CSAPrefsDialog dlg;
    CProbePage capture;
    CPlainPage about;
    dlg.AddPage(capture, L"1");
    dlg.AddPage(about, L"2");
    bool bothCreated = false;
    RunModal(dlg, [&](HWND h) {
        ::PostMessageW(h, WM_CHANGE_PAGE, 1, 0);
        PumpFor(50);
        bothCreated = capture.m_hWnd && about.m_hWnd && Item(capture.m_hWnd, IDC_CAP_LANGUAGE) &&
                      Item(about.m_hWnd, IDC_LINK_HOME);
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    // The resource handle is shared by the whole process, so English is put back for tests that do
    // not set a language themselves.
    UseLanguage(L"ENU");
    EXPECT_TRUE(bothCreated);
}
