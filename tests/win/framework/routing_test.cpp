// Command routing through a frame built from resources: the view first, then the
// frame, then the application; accelerators, tooltips and the frame's title.
#include <gtest/gtest.h>

#include "fwtest_support.h"

namespace {

class CTestView : public CWnd {
public:
    void OnView1001() { g_log.push_back(L"view:1001"); }
    void OnUpdate1003(CCmdUI* ui) { ui->Enable(FALSE); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestView, CWnd)
    ON_COMMAND(1001, &CTestView::OnView1001)
    ON_UPDATE_COMMAND_UI(1003, &CTestView::OnUpdate1003)
END_MESSAGE_MAP()

class CTestFrame : public CFrameWnd {
public:
    bool enableSnapshot = false;
    int onCreateCalls = 0;
    int OnCreate(LPCREATESTRUCTW cs) {
        ++onCreateCalls;
        if (CFrameWnd::OnCreate(cs) == -1) return -1;
        return view.CreateEx(WS_EX_CLIENTEDGE, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this,
                             AFX_IDW_PANE_FIRST)
                   ? 0
                   : -1;
    }
    void OnFrame1001() { g_log.push_back(L"frame:1001"); }
    void OnFrame1002() { g_log.push_back(L"frame:1002"); }
    void OnUpdate1003(CCmdUI* ui) { ui->Enable(TRUE); }
    void OnRecord() { g_log.push_back(L"frame:record"); }
    void OnSnapshot() { g_log.push_back(L"frame:snapshot"); }
    void OnUpdateSnapshot(CCmdUI* ui) { ui->Enable(enableSnapshot); }
    CTestView view;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_COMMAND(1001, &CTestFrame::OnFrame1001)
    ON_COMMAND(1002, &CTestFrame::OnFrame1002)
    ON_UPDATE_COMMAND_UI(1003, &CTestFrame::OnUpdate1003)
    ON_COMMAND(ID_CMD_RECORD, &CTestFrame::OnRecord)
    ON_COMMAND(ID_CMD_SNAPSHOT, &CTestFrame::OnSnapshot)
    ON_UPDATE_COMMAND_UI(ID_CMD_SNAPSHOT, &CTestFrame::OnUpdateSnapshot)
END_MESSAGE_MAP()

class Routing : public testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        frame = new CTestFrame;
        ASSERT_TRUE(frame->LoadFrame(IDR_TESTFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
    }
    void TearDown() override {
        if (frame) frame->DestroyWindow();   // deletes the frame
        PumpFor(20);
    }
    CTestFrame* frame = nullptr;
};

TEST_F(Routing, ViewBeforeFrameBeforeApplication) {
    struct Case {
        UINT id;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {1001, L"view:1001"},    // view and frame both handle it: the view wins
        {1002, L"frame:1002"},   // frame and application: the frame wins
        {1004, L"app:1004"},     // only the application
        {1005, nullptr},         // nobody
    };
    for (const Case& c : cases) {
        g_log.clear();
        frame->SendMessage(WM_COMMAND, c.id, 0);
        if (c.expected) EXPECT_EQ(g_log, std::vector<std::wstring>{c.expected}) << c.id;
        else EXPECT_TRUE(g_log.empty()) << c.id;
    }
}

TEST_F(Routing, UpdateUiAsksTheViewFirst) {
    class CState : public CCmdUI {
    public:
        void Enable(BOOL b) override {
            on = b != FALSE;
            m_bEnableChanged = true;
        }
        bool on = true;
    } ui;
    ui.m_nID = 1003;
    ui.DoUpdate(frame, TRUE);
    EXPECT_FALSE(ui.on);   // the view's handler ran, the frame's did not
}

TEST_F(Routing, LoadFrameTakesTitleIconAndAccelerators) {
    EXPECT_EQ(frame->onCreateCalls, 1);
    EXPECT_EQ(frame->GetTitle(), L"Framework Test");
    EXPECT_EQ(frame->GetWindowText(), L"Framework Test");
    EXPECT_NE(frame->m_hAccelTable, nullptr);
    EXPECT_NE(reinterpret_cast<HICON>(GetClassLongPtrW(frame->m_hWnd, GCLP_HICON)), nullptr);
    EXPECT_EQ(GetMenu(frame->m_hWnd), nullptr);   // the test library has no menu 128
    // A changed title reaches the window text when idle; plain window text stays.
    frame->SetWindowText(L"set directly");
    frame->OnIdleUpdateCmdUI();
    EXPECT_EQ(frame->GetWindowText(), L"set directly");
    frame->SetTitle(L"New title");
    frame->OnIdleUpdateCmdUI();
    EXPECT_EQ(frame->GetWindowText(), L"New title");
}

TEST_F(Routing, AcceleratorFromTheViewReachesTheFrame) {
    frame->view.SetFocus();
    frame->view.PostMessage(WM_KEYDOWN, VK_F5, 0x003F0001);
    frame->view.PostMessage(WM_KEYUP, VK_F5, static_cast<LPARAM>(0xC03F0001));
    EXPECT_TRUE(PumpUntil([] { return !g_log.empty(); }));
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"frame:record"});

    // A command its update handler disables does not run from its accelerator.
    g_log.clear();
    frame->view.PostMessage(WM_KEYDOWN, VK_F7, 0x00410001);
    PumpFor(100);
    EXPECT_TRUE(g_log.empty());
    frame->enableSnapshot = true;
    frame->view.PostMessage(WM_KEYDOWN, VK_F7, 0x00410001);
    EXPECT_TRUE(PumpUntil([] { return !g_log.empty(); }));
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"frame:snapshot"});
}

TEST_F(Routing, AcceleratorFromAnUnownedPopupReachesTheMainWindow) {
    // A second top-level window of the program (no parent, no owner) with the focus.
    CWnd popup;
    ASSERT_TRUE(popup.CreateEx(0, AfxRegisterWndClass(0), L"popup", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr));
    popup.SetFocus();
    popup.PostMessage(WM_KEYDOWN, VK_F5, 0x003F0001);
    PumpFor(100);
    EXPECT_TRUE(g_log.empty());   // no main window: nobody translates it

    CWinApp& app = TestApp();
    app.m_pMainWnd = frame;
    popup.PostMessage(WM_KEYDOWN, VK_F5, 0x003F0001);
    EXPECT_TRUE(PumpUntil([] { return !g_log.empty(); }));
    app.m_pMainWnd = nullptr;
    EXPECT_EQ(g_log, std::vector<std::wstring>{L"frame:record"});
    popup.DestroyWindow();
}

TEST_F(Routing, FrameForwardsFocusToTheView) {
    frame->ShowWindow(SW_SHOW);
    frame->SetFocus();
    EXPECT_EQ(GetFocus(), frame->view.m_hWnd);
}

TEST_F(Routing, TooltipTextComesFromTheStringTable) {
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(frame));
    struct Case {
        UINT id;
        const wchar_t* expected;   // null: not handled
    };
    const Case cases[] = {
        {ID_CMD_FULLSCREEN, L"Full screen"},   // the part after the line feed
        {ID_CMD_HALF, L"Half size"},           // no line feed: the whole string
        {0, nullptr},
    };
    for (const Case& c : cases) {
        NMTTDISPINFOW w{};
        w.hdr = {tip.m_hWnd, c.id, static_cast<UINT>(TTN_NEEDTEXTW)};
        frame->SendMessage(WM_NOTIFY, c.id, reinterpret_cast<LPARAM>(&w));
        NMTTDISPINFOA a{};
        a.hdr = {tip.m_hWnd, c.id, static_cast<UINT>(TTN_NEEDTEXTA)};
        frame->SendMessage(WM_NOTIFY, c.id, reinterpret_cast<LPARAM>(&a));
        if (c.expected) {
            EXPECT_STREQ(w.szText, c.expected);
            EXPECT_EQ(w.lpszText, w.szText);
            EXPECT_EQ(WidenAcp(a.szText), c.expected);
        } else {
            EXPECT_EQ(w.szText[0], L'\0');
            EXPECT_EQ(w.lpszText, nullptr);
        }
    }
    // A tool identified by its window handle is looked up by the window's id.
    NMTTDISPINFOW byHwnd{};
    byHwnd.hdr = {tip.m_hWnd, reinterpret_cast<UINT_PTR>(frame->view.m_hWnd), static_cast<UINT>(TTN_NEEDTEXTW)};
    byHwnd.uFlags = TTF_IDISHWND;
    frame->view.SetDlgCtrlID(ID_CMD_PLAY);
    frame->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&byHwnd));
    frame->view.SetDlgCtrlID(AFX_IDW_PANE_FIRST);
    EXPECT_STREQ(byHwnd.szText, L"Play");
}

TEST_F(Routing, ToolbarTooltipRequestsReachTheFrame) {
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS));
    ASSERT_TRUE(bar.LoadToolBar(IDR_PLAYBAR));
    HWND tip = reinterpret_cast<HWND>(bar.SendMessage(TB_GETTOOLTIPS));
    ASSERT_NE(tip, nullptr);
    // What the toolbar's tooltip asks when the mouse rests on the Play button.
    NMTTDISPINFOW info{};
    info.hdr = {tip, ID_CMD_PLAY, static_cast<UINT>(TTN_GETDISPINFOW)};
    bar.SendMessage(WM_NOTIFY, ID_CMD_PLAY, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_STREQ(info.lpszText, L"Play");
}

TEST(ResourceModule, EveryLookupUsesTheCurrentModule) {
    EXPECT_EQ(AfxLoadString(IDS_ONLY_IN_DLL), L"Only in the resource library");
    EXPECT_EQ(AfxLoadString(4242), L"");   // missing: empty
    AfxSetResourceHandle(GetModuleHandleW(nullptr));
    EXPECT_EQ(AfxLoadString(IDS_ONLY_IN_DLL), L"");
    CDialog dlg(IDD_DATA);
    EXPECT_EQ(dlg.DoModal(), -1);   // no such template in the executable
    auto* frame = new CTestFrame;
    EXPECT_TRUE(frame->LoadFrame(IDR_TESTFRAME));
    EXPECT_EQ(frame->m_hAccelTable, nullptr);
    EXPECT_EQ(frame->GetTitle(), L"");
    frame->DestroyWindow();
    AfxSetResourceHandle(TestResources());
    EXPECT_EQ(AfxLoadString(IDS_ONLY_IN_DLL), L"Only in the resource library");
}

} // namespace

namespace {

void CALLBACK QuitWithThree(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); }

TEST(ApplicationLoop, QuitCodeBecomesTheExitCode) {
    CWinApp& app = TestApp();
    app.m_pMainWnd = nullptr;
    EXPECT_EQ(app.Run(), 0);   // no main window: the loop ends at once

    auto* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, L"loop", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100)));
    app.m_pMainWnd = frame;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, QuitWithThree);
    EXPECT_EQ(app.Run(), 3);
    KillTimer(nullptr, timer);

    // Destroying the main window ends the loop and clears the pointer.
    frame->PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

} // namespace
