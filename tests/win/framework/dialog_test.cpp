// Dialogs from the resource library: a modal dialog whose OK runs its data
// exchange and whose Cancel does not, keyboard handling through pre-translation,
// modeless child pages; plus the formatter and the file-dialog filter syntax.
#include <gtest/gtest.h>

#include "fwtest_support.h"

namespace {

// A dialog that plays its own user. OnInitDialog records what the dialog shows, fills in the
// controls and posts the input that ends the modal loop; the tests then compare the members once
// DoModal has returned.
class CDataDlg : public CDialog {
public:
    enum class Action { Ok, Cancel, ReturnKey, BadNumberThenCancel };
    explicit CDataDlg(Action a, CWnd* parent = nullptr) : CDialog(IDD_DATA, parent), action(a) {}

    // The same code serves both directions: members go to the controls during initialisation, and
    // controls go to the members on OK. Cancel skips the second pass, so the members keep their
    // starting values.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_NAME, nameEdit);
        DDX_Text(pDX, IDC_NAME, name);
        DDX_Check(pDX, IDC_FLAG, flag);
        DDX_Text(pDX, IDC_NUMBER, number);
    }
    BOOL OnInitDialog() override {
        // This has to come first: it runs the exchange that fills the controls and binds nameEdit,
        // and both are used below.
        CDialog::OnInitDialog();
        ++initCalls;
        shownName = GetDlgItemText(IDC_NAME);
        // Sampled here because the owner is enabled again by the time DoModal has returned.
        // Without a parent the result is false; the member starts as true so that a false value
        // proves the owner was disabled.
        ownerEnabledWhileOpen = m_pParentWnd && m_pParentWnd->IsWindowEnabled();
        // What a user would type, then the button press.
        nameEdit.SetWindowText(L"typed");
        CheckDlgButton(IDC_FLAG, BST_CHECKED);
        // "12x" is not an integer, so the exchange on OK fails; "-42" also covers the sign.
        SetDlgItemText(IDC_NUMBER, action == Action::BadNumberThenCancel ? L"12x" : L"-42");
        switch (action) {
        // Posting delays the command until initialisation has finished and the modal loop is
        // fetching messages.
        case Action::Ok: PostMessage(WM_COMMAND, IDOK); break;
        case Action::Cancel: PostMessage(WM_COMMAND, IDCANCEL); break;
        case Action::ReturnKey:
            // The key message is addressed to the edit control, not to the dialog, so it takes the
            // dialog's keyboard handling to turn it into a press of the default button.
            nameEdit.SetFocus();
            ::PostMessageW(nameEdit.m_hWnd, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            break;
        case Action::BadNumberThenCancel:
            // The order matters: OK is handled first and rejected by the validation, which leaves
            // the dialog open for the Cancel behind it. DoModal therefore returns IDCANCEL; had OK
            // been accepted, it would return IDOK.
            PostMessage(WM_COMMAND, IDOK);
            PostMessage(WM_COMMAND, IDCANCEL);
            break;
        }
        // FALSE tells the system not to set the default focus, so the focus given to the edit
        // control in the ReturnKey case stays.
        return FALSE;
    }
    Action action;
    CEdit nameEdit;
    std::wstring name = L"start";
    std::wstring shownName;
    int flag = 0;
    int number = 7;
    int initCalls = 0;
    bool ownerEnabledWhileOpen = true;
};

TEST(ModalDialog, OkRunsTheDataExchangeCancelDoesNot) {
    struct Case {
        CDataDlg::Action action;
        INT_PTR result;
        const wchar_t* name;
        int flag;
        int number;
    };
    const Case cases[] = {
        {CDataDlg::Action::Ok, IDOK, L"typed", 1, -42},
        {CDataDlg::Action::ReturnKey, IDOK, L"typed", 1, -42},   // Enter presses the default button
        {CDataDlg::Action::Cancel, IDCANCEL, L"start", 0, 7},
    };
    for (const Case& c : cases) {
        // Each case gets a new dialog, because the exchange changes the members and initCalls must
        // count a single run.
        CDataDlg dlg(c.action);
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.initCalls, 1);
        EXPECT_EQ(dlg.shownName, L"start");   // members went into the controls first
        EXPECT_EQ(dlg.name, c.name);
        EXPECT_EQ(dlg.flag, c.flag);
        EXPECT_EQ(dlg.number, c.number);
        EXPECT_EQ(dlg.m_hWnd, nullptr);
        EXPECT_EQ(dlg.nameEdit.m_hWnd, nullptr);
    }
}

TEST(ModalDialog, FailedValidationKeepsTheDialogOpen) {
    // The recorded boxes belong to the application object shared by the whole run, so leftovers of
    // other tests must go before the count is checked.
    TestApp().boxes.clear();
    CDataDlg dlg(CDataDlg::Action::BadNumberThenCancel);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    ASSERT_EQ(TestApp().boxes.size(), 1u);
    EXPECT_EQ(TestApp().boxes[0], L"Please enter an integer.");
    EXPECT_EQ(dlg.number, 7);
}

TEST(ModalDialog, OwnerIsDisabledWhileItRuns) {
    // Allocated with new because a frame deletes itself when its window is destroyed; the pointer
    // must not be used after DestroyWindow.
    auto* owner = new CFrameWnd;
    ASSERT_TRUE(owner->Create(nullptr, L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
    CDataDlg dlg(CDataDlg::Action::Ok, owner);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(dlg.ownerEnabledWhileOpen);
    EXPECT_TRUE(owner->IsWindowEnabled());
    owner->DestroyWindow();
}

// A child page with one exchanged value. Both pages use the control id IDC_PAGEEDIT, so the checks
// also show that each page looks the control up in its own window.
class CPage : public CDialog {
public:
    CPage(UINT id, std::wstring v) : CDialog(id), value(std::move(v)) {}
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_PAGEEDIT, value); }
    BOOL OnInitDialog() override {
        ++initCalls;
        return CDialog::OnInitDialog();
    }
    std::wstring value;
    int initCalls = 0;
};

TEST(ModelessPages, ChildPagesLiveInsideTheirDialog) {
    CDialog container(IDD_CONTAINER);
    ASSERT_TRUE(container.Create(IDD_CONTAINER));
    container.ShowWindow(SW_SHOW);
    CPage first(IDD_PAGE1, L"one"), second(IDD_PAGE2, L"two");
    ASSERT_TRUE(first.Create(IDD_PAGE1, &container));
    ASSERT_TRUE(second.Create(IDD_PAGE2, &container));
    for (CPage* p : {&first, &second}) {
        EXPECT_EQ(p->initCalls, 1);
        EXPECT_EQ(GetParent(p->m_hWnd), container.m_hWnd);
        EXPECT_NE(p->GetStyle() & WS_CHILD, 0u);
    }
    EXPECT_EQ(first.GetDlgItemText(IDC_PAGEEDIT), L"one");
    EXPECT_EQ(second.GetDlgItemText(IDC_PAGEEDIT), L"two");

    // Show one page at a time in the placeholder's rectangle.
    CRect place;
    ::GetWindowRect(container.GetDlgItemHwnd(1004), &place);
    // GetWindowRect reports screen coordinates, while SetWindowPos places a child relative to its
    // parent's client area. The rectangle read back into got needs the same conversion before the
    // two can be compared.
    container.ScreenToClient(&place);
    // Takes 2 pixels off each side, so width and height both shrink by 4.
    place.DeflateRect(2, 2);
    first.SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(), SWP_NOZORDER | SWP_SHOWWINDOW);
    EXPECT_TRUE(first.IsWindowVisible());
    EXPECT_FALSE(second.IsWindowVisible());
    CRect got;
    first.GetWindowRect(&got);
    container.ScreenToClient(&got);
    EXPECT_EQ(got, place);

    // Each page exchanges only its own controls; a page's OK hides it, the dialog stays.
    first.SetDlgItemText(IDC_PAGEEDIT, L"edited");
    EXPECT_TRUE(first.UpdateData(TRUE));
    EXPECT_EQ(first.value, L"edited");
    EXPECT_EQ(second.value, L"two");
    first.OnOK();
    EXPECT_FALSE(first.IsWindowVisible());
    EXPECT_NE(first.m_hWnd, nullptr);
    EXPECT_TRUE(container.IsWindowVisible());

    // Keyboard messages for a page's control are dialog messages of that page.
    MSG tab{second.GetDlgItemHwnd(IDC_PAGEEDIT), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    // The message is built by hand and never queued; what decides the answer is the window it
    // names. The edit control belongs to this page, while the OK button in the next message
    // belongs to the container and is left alone.
    EXPECT_TRUE(second.PreTranslateMessage(&tab));
    MSG elsewhere{container.GetDlgItemHwnd(IDOK), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
    EXPECT_FALSE(second.PreTranslateMessage(&elsewhere));
    // Destroying the container destroys its child windows too. The page objects are locals that
    // outlive their windows, and their handles must be reset to null.
    container.DestroyWindow();
    EXPECT_EQ(first.m_hWnd, nullptr);
    EXPECT_EQ(second.m_hWnd, nullptr);
}

TEST(Strings, FormatterUsesTheProgramsConversions) {
    EXPECT_EQ(StrFormat(L"V: %s   A: %s", L"MPEG-2", L"LPCM"), L"V: MPEG-2   A: LPCM");
    EXPECT_EQ(StrFormat(L"%02d:%02d:%02d.%03d   (%ld MB)", 1, 2, 3, 45, 2048L), L"01:02:03.045   (2048 MB)");
    EXPECT_EQ(StrFormat(L"%d x %d (%.2f fps)", 1920, 1080, 59.94), L"1920 x 1080 (59.94 fps)");
    EXPECT_EQ(StrFormat(L"%S", "narrow"), L"narrow");
    EXPECT_EQ(StrFormat(L"%s", L""), L"");
    // 3000 characters plus the two brackets make 3002, which shows that long results are not cut
    // off.
    const std::wstring longText(3000, L'x');
    EXPECT_EQ(StrFormat(L"[%s]", longText.c_str()).size(), 3002u);
}

// Each bar becomes a null character and the result ends with two nulls, whether the input ends
// with two bars, one or none. The expected texts are std::wstring literals because a plain pointer
// comparison would stop at the first embedded null.
TEST(FileDialog, FilterSyntax) {
    struct Case {
        const wchar_t* in;
        std::wstring out;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {L"Movies (*.avi)|*.avi||", L"Movies (*.avi)\0*.avi\0\0"s},
        {L"A|*.a|B|*.b", L"A\0*.a\0B\0*.b\0\0"s},
        {L"A|*.a|", L"A\0*.a\0\0"s},
    };
    for (const Case& c : cases) EXPECT_EQ(CFileDialog::ConvertFilter(c.in), c.out) << c.in;
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                    L"Movies (*.avi)|*.avi||");
    // DoModal is not called here: the structure can be changed beforehand, and the path is empty
    // until a dialog has run.
    dlg.m_ofn.nFilterIndex = 3;
    EXPECT_EQ(dlg.m_ofn.nFilterIndex, 3u);
    EXPECT_EQ(dlg.GetPathName(), L"");
}

} // namespace
