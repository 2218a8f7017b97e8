// Message-map dispatch on real windows: chaining to the base class's table, id
// ranges, notification codes, WM_NOTIFY, update-UI, default processing and
// reflected notifications answered by the control itself.
#include <gtest/gtest.h>

#include "fwtest_support.h"

namespace {

// The base half of a two-level message map. Its handlers log a "base" prefix, so a test can tell
// which table answered.
class CBaseWnd : public CWnd {
public:
    void OnBase100() { g_log.push_back(L"base:100"); }
    void OnBase200() { g_log.push_back(L"base:200"); }
    void OnRange(UINT id) { g_log.push_back(StrFormat(L"base-range:%u", id)); }
    // Combines both parameters so that swapped or lost ones show: 4 and 2 give 42, while 2 and 4
    // would give 24.
    LRESULT OnPing(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w * 10 + l); }
    void OnTimer(UINT_PTR id) { g_log.push_back(StrFormat(L"base-timer:%u", static_cast<unsigned>(id))); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_COMMAND(100, &CBaseWnd::OnBase100)
    ON_COMMAND(200, &CBaseWnd::OnBase200)
    ON_COMMAND_RANGE(300, 309, &CBaseWnd::OnRange)
    ON_MESSAGE(WM_APP + 1, &CBaseWnd::OnPing)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
public:
    bool enable600 = true;
    void OnDerived200() { g_log.push_back(L"derived:200"); }
    void OnEditChange(UINT id) { g_log.push_back(StrFormat(L"change:%u", id)); }
    void OnClick(NMHDR* nm, LRESULT* result) {
        g_log.push_back(StrFormat(L"click:%u", static_cast<unsigned>(nm->idFrom)));
        *result = 77;
    }
    // Enables even ids and disables odd ones, which shows that the handler sees the id of the item
    // being updated.
    void OnUpdateRange(CCmdUI* ui) { ui->Enable(ui->m_nID % 2 == 0); }
    void OnCmd600() { g_log.push_back(L"derived:600"); }
    void OnUpdate600(CCmdUI* ui) { ui->Enable(enable600); }
    // The map runs just the most derived entry, so the base handler runs because of the explicit
    // call, and its log line follows the derived one.
    void OnTimer(UINT_PTR id) {
        g_log.push_back(StrFormat(L"derived-timer:%u", static_cast<unsigned>(id)));
        CBaseWnd::OnTimer(id);
    }
    DECLARE_MESSAGE_MAP()
};

// Command 200 also has an entry in the base table; this table is searched first and hides it. Ids
// missing here, such as 100, are looked up in CBaseWnd's table.
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
    ON_COMMAND(200, &CDerivedWnd::OnDerived200)
    ON_CONTROL_RANGE(EN_CHANGE, 400, 402, &CDerivedWnd::OnEditChange)
    ON_NOTIFY(NM_CLICK, 500, &CDerivedWnd::OnClick)
    ON_UPDATE_COMMAND_UI_RANGE(700, 709, &CDerivedWnd::OnUpdateRange)
    ON_COMMAND(600, &CDerivedWnd::OnCmd600)
    ON_UPDATE_COMMAND_UI(600, &CDerivedWnd::OnUpdate600)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class MessageMap : public testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"map", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr));
        // The id 401 lies inside the EN_CHANGE range 400 to 402 handled by the parent.
        ASSERT_TRUE(edit.CreateEx(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &wnd, 401));
    }
    CDerivedWnd wnd;
    CEdit edit;
};

TEST_F(MessageMap, CommandsReachTheMostDerivedEntryThenTheBaseTable) {
    struct Case {
        WPARAM wParam;
        bool fromControl;
        const wchar_t* expected;   // null: no handler runs
    };
    const Case cases[] = {
        {100, false, L"base:100"},                             // only in the base table
        {200, false, L"derived:200"},                          // the derived entry wins
        {300, false, L"base-range:300"},                       // range, first id
        {309, false, L"base-range:309"},                       // range, last id
        {310, false, nullptr},                                 // just outside the range
        {MAKEWPARAM(401, EN_CHANGE), true, L"change:401"},     // code and id range
        {MAKEWPARAM(402, EN_CHANGE), true, L"change:402"},
        {MAKEWPARAM(401, EN_SETFOCUS), true, nullptr},         // another code
        {MAKEWPARAM(403, EN_CHANGE), true, nullptr},           // outside the id range
    };
    for (const Case& c : cases) {
        g_log.clear();
        // A control notification carries the control's handle in lParam, a menu command carries
        // zero. The same edit handle serves for ids 402 and 403 as well, since the entry is chosen
        // by the id and code in wParam.
        wnd.SendMessage(WM_COMMAND, c.wParam, c.fromControl ? reinterpret_cast<LPARAM>(edit.m_hWnd) : 0);
        if (c.expected) {
            ASSERT_EQ(g_log.size(), 1u) << c.wParam;
            EXPECT_EQ(g_log[0], c.expected);
        } else {
            EXPECT_TRUE(g_log.empty()) << c.wParam;
        }
    }
}

TEST_F(MessageMap, WindowMessagesNotifyAndDefaultProcessing) {
    EXPECT_EQ(wnd.SendMessage(WM_APP + 1, 4, 2), 42);
    // The edit control's own id is 401; the header claims 500, and that is the id the map entry
    // matches.
    NMHDR nm{edit.m_hWnd, 500, static_cast<UINT>(NM_CLICK)};
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 500, reinterpret_cast<LPARAM>(&nm)), 77);
    NMHDR other{edit.m_hWnd, 501, static_cast<UINT>(NM_CLICK)};
    // No entry covers id 501, so default processing returns 0 and the log below still holds just
    // the first click.
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 501, reinterpret_cast<LPARAM>(&other)), 0);
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"click:500"});
    // No entry: the system's processing still happens.
    wnd.SetWindowText(L"changed by default processing");
    EXPECT_EQ(wnd.GetWindowText(), L"changed by default processing");
}

TEST_F(MessageMap, DerivedHandlerCanCallTheBaseHandler) {
    wnd.SetTimer(7, 10);
    // One tick logs two lines, derived then base. More ticks may arrive before the timer is
    // killed, so the checks look at the first two lines and not at the total.
    ASSERT_TRUE(PumpUntil([] { return g_log.size() >= 2; }));
    wnd.KillTimer(7);
    EXPECT_EQ(g_log[0], L"derived-timer:7");
    EXPECT_EQ(g_log[1], L"base-timer:7");
}

// A user-interface item without a real menu or button: it just remembers the state given to it.
// Setting m_bEnableChanged tells DoUpdate that a handler has decided the state, so the automatic
// disabling leaves it alone.
class CRecordingCmdUI : public CCmdUI {
public:
    void Enable(BOOL bOn) override {
        enabled = bOn != FALSE;
        m_bEnableChanged = true;
    }
    bool enabled = true;
};

TEST_F(MessageMap, UpdateUiRangeAndHandlerlessDisabling) {
    for (UINT id = 700; id <= 709; ++id) {
        CRecordingCmdUI ui;
        ui.m_nID = id;
        EXPECT_TRUE(ui.DoUpdate(&wnd, TRUE));
        EXPECT_EQ(ui.enabled, id % 2 == 0) << id;
    }
    CRecordingCmdUI noHandler;
    noHandler.m_nID = 999;
    // With TRUE as the second argument, an item that has neither an update handler nor a command
    // handler is disabled. The enabled member starts as true, so false here comes from that step.
    EXPECT_FALSE(noHandler.DoUpdate(&wnd, TRUE));
    EXPECT_FALSE(noHandler.enabled);   // nothing would run it
    CRecordingCmdUI commandOnly;
    commandOnly.m_nID = 100;
    // Id 100 has a command handler but no update handler, so nothing sets its state and it stays
    // enabled.
    commandOnly.DoUpdate(&wnd, TRUE);
    EXPECT_TRUE(commandOnly.enabled);   // a handler exists in the base table
}

TEST_F(MessageMap, DisabledCommandDoesNotRunFromMenuOrAccelerator) {
    wnd.enable600 = false;
    // A high word of 1 with a zero lParam marks the command as coming from an accelerator. The
    // update handler is asked before the command runs, so with enable600 false nothing is logged.
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(600, 1), 0);
    EXPECT_TRUE(g_log.empty());
    wnd.enable600 = true;
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(600, 1), 0);
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"derived:600"});
}

// ---- reflection -----------------------------------------------------------------------

class CLinkStatic : public CStatic {
public:
    // The brush is a member because the system paints with the returned handle after CtlColor has
    // returned; a brush local to the handler would be destroyed by then.
    CLinkStatic() { brush.CreateSolidBrush(RGB(255, 255, 0)); }
    void OnClicked() { g_log.push_back(L"link:clicked"); }
    // Answers the colour request that the parent receives for this control: the text colour is set
    // on the DC, and the returned brush paints the background.
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor) {
        ++colourRequests;
        EXPECT_EQ(nCtlColor, static_cast<UINT>(CTLCOLOR_STATIC));
        pDC->SetTextColor(RGB(0, 0, 238));
        return brush;
    }
    CBrush brush;
    int colourRequests = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLinkStatic, CStatic)
    ON_CONTROL_REFLECT(STN_CLICKED, &CLinkStatic::OnClicked)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class CLinksDlg : public CDialog {
public:
    CLinksDlg() : CDialog(IDD_LINKS) {}
    // Binding the control to link is what lets the dialog hand notifications back to this object;
    // IDC_PLAIN is left unbound for comparison.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_LINK, link); }
    // The dialog has an entry for the link's click as well, but the control answers first, so this
    // line must not appear in the log.
    void OnLinkClicked() { g_log.push_back(L"dialog:link"); }
    void OnPlainClicked() { g_log.push_back(L"dialog:plain"); }
    CLinkStatic link;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLinksDlg, CDialog)
    ON_STN_CLICKED(IDC_LINK, &CLinksDlg::OnLinkClicked)
    ON_STN_CLICKED(IDC_PLAIN, &CLinksDlg::OnPlainClicked)
END_MESSAGE_MAP()

TEST(Reflection, ControlAnswersItsOwnClickAndColour) {
    // This test does not use the MessageMap fixture, so it has to clear the shared log itself.
    g_log.clear();
    CLinksDlg dlg;
    ASSERT_TRUE(dlg.Create(IDD_LINKS));
    ASSERT_NE(dlg.link.m_hWnd, nullptr);   // bound by DDX_Control in OnInitDialog
    HWND plain = dlg.GetDlgItemHwnd(IDC_PLAIN);

    // Imitates what a static control sends its parent when clicked. The link's notification is
    // reflected to the control and stops there; the plain one has no object to answer it and
    // reaches the dialog's handler.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LINK, STN_CLICKED), reinterpret_cast<LPARAM>(dlg.link.m_hWnd));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PLAIN, STN_CLICKED), reinterpret_cast<LPARAM>(plain));
    EXPECT_EQ(g_log, (std::vector<std::wstring>{L"link:clicked", L"dialog:plain"}));

    // A real paint asks the dialog for the colour; the link answers it.
    dlg.ShowWindow(SW_SHOWNA);
    dlg.link.RedrawWindow();
    EXPECT_GT(dlg.link.colourRequests, 0);
    HDC dc = GetDC(dlg.link.m_hWnd);
    // Asks again with a DC the test holds, so that the returned brush and the text colour set on
    // that DC can both be inspected.
    const LRESULT brush = dlg.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                          reinterpret_cast<LPARAM>(dlg.link.m_hWnd));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(brush), static_cast<HBRUSH>(dlg.link.brush));
    // Read before the next request, which uses the same DC and may change its text colour.
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 238));
    const LRESULT plainBrush = dlg.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                               reinterpret_cast<LPARAM>(plain));
    // The plain control has no reflected handler, so its request must not end up with the link's
    // brush.
    EXPECT_NE(reinterpret_cast<HBRUSH>(plainBrush), static_cast<HBRUSH>(dlg.link.brush));
    ReleaseDC(dlg.link.m_hWnd, dc);
    dlg.DestroyWindow();
    // Destroying the dialog destroys its controls, and the bound wrapper's handle must be reset
    // along with them.
    EXPECT_EQ(dlg.link.m_hWnd, nullptr);
}

} // namespace
