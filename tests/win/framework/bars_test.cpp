// Toolbars and status bars in a real frame: buttons from resources, states from
// update-UI when idle, a slider hosted on a separator, panes inserted and removed
// at run time, and the layout of docked rows as the frame is resized.
#include <gtest/gtest.h>

#include "fwtest_support.h"

namespace {

// Drives a real frame window with two toolbars, a status bar and a view through the framework's
// update-UI, docking and layout code. The fixture creates the windows in a fixed order, which also
// decides how undocked bars stack. Tests of button and pane states change plain fields of the
// frame, let the application loop go idle so that the update handlers read them, and then query
// the bars. Layout tests compare window rectangles in the frame's client coordinates. Slider
// notifications reach the tests through the shared g_log.
constexpr UINT kMainButtons[] = {ID_CMD_FULLSCREEN, ID_CMD_HALF, ID_CMD_FULL, ID_SEPARATOR, ID_CMD_PLAY};

// Owns the slider and is its parent window, so the slider's WM_HSCROLL arrives here and not at the
// frame.
class CPlayBar : public CToolBar {
public:
    int OnCreate(LPCREATESTRUCTW cs) {
        // The base class has to set the toolbar up first; returning -1 makes the window creation
        // fail.
        if (CToolBar::OnCreate(cs) == -1) return -1;
        return 0;
    }
    void OnHScroll(UINT nSBCode, UINT, CScrollBar* pScrollBar) {
        // Comparing addresses works only if the framework turns the window handle in the message
        // back into the C++ object that created it, which is what the slider test relies on.
        if (pScrollBar == &slider) g_log.push_back(StrFormat(L"slider:%u", nSBCode));
        Default();
    }
    CSliderCtrl slider;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPlayBar, CToolBar)
    ON_WM_CREATE()
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

class CBarsFrame : public CFrameWnd {
public:
    // The update handlers read these fields, so a change shows in the bars only after the next
    // idle pass.
    bool fullEnabled = true;
    bool halfChecked = false;
    std::wstring busyText = L"idle";
    // Empty on purpose: the tests never run the commands, but the message map needs handlers for
    // them. ID_CMD_FULL has no entry at all and is expected to end up disabled.
    void OnFull() {}
    void OnHalf() {}
    void OnUpdateFull(CCmdUI* ui) { ui->Enable(fullEnabled); }
    void OnUpdateHalf(CCmdUI* ui) { ui->SetCheck(halfChecked); }
    // One handler serves a range of ids, so panes are told apart by m_nID and the other panes in
    // the range are left as they are.
    void OnUpdatePanes(CCmdUI* ui) {
        if (ui->m_nID == ID_PANE_BUSY) ui->SetText(busyText.c_str());
        if (ui->m_nID == ID_PANE_REC) ui->Enable(FALSE);
    }
    CWnd view;
    CToolBar mainBar;
    CPlayBar playBar;
    CStatusBar status;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBarsFrame, CFrameWnd)
    ON_COMMAND(ID_CMD_FULLSCREEN, &CBarsFrame::OnFull)
    ON_COMMAND(ID_CMD_HALF, &CBarsFrame::OnHalf)
    ON_UPDATE_COMMAND_UI(ID_CMD_FULLSCREEN, &CBarsFrame::OnUpdateFull)
    ON_UPDATE_COMMAND_UI(ID_CMD_HALF, &CBarsFrame::OnUpdateHalf)
    ON_UPDATE_COMMAND_UI_RANGE(500, 505, &CBarsFrame::OnUpdatePanes)
END_MESSAGE_MAP()

class Bars : public testing::Test {
protected:
    void SetUp() override {
        // The log is shared between tests, and entries from an earlier one would upset the check
        // of its first element.
        g_log.clear();
        f = new CBarsFrame;
        ASSERT_TRUE(f->Create(nullptr, L"Bars", WS_OVERLAPPEDWINDOW, CRect(20, 20, 820, 620)));
        // The empty rectangle is enough because the frame's layout sizes the view; the id
        // AFX_IDW_PANE_FIRST marks it as the window that gets the space the bars leave.
        ASSERT_TRUE(f->view.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), f,
                                     AFX_IDW_PANE_FIRST));
        // Created ahead of the toolbars so that it takes the outermost place at the bottom edge
        // when bars are not docked.
        ASSERT_TRUE(f->status.Create(f));
        const UINT text[] = {ID_SEPARATOR};
        ASSERT_TRUE(f->status.SetIndicators(text, 1));
        const DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;
        ASSERT_TRUE(f->mainBar.CreateEx(f, TBSTYLE_FLAT, style, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR));
        ASSERT_TRUE(f->mainBar.LoadBitmap(IDB_MAINBAR));
        // A separator occupies an index like a button does, so ID_CMD_PLAY is item 4 here.
        ASSERT_TRUE(f->mainBar.SetButtons(kMainButtons, 5));
        ASSERT_TRUE(f->playBar.CreateEx(f, TBSTYLE_FLAT, style, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR));
        ASSERT_TRUE(f->playBar.LoadToolBar(IDR_PLAYBAR));
    }
    void TearDown() override {
        // The fixture does not delete f itself, and the pointer must not be used after this call;
        // the short pump lets messages still queued run out.
        f->DestroyWindow();
        PumpFor(20);
    }
    // Idle update-UI visits the visible frames only.
    void Show() { f->ShowWindow(SW_SHOWNA); }
    void DockBothBottom() {
        // Docking has to be allowed on each bar and on the frame before a bar can be docked.
        f->mainBar.EnableDocking(CBRS_ALIGN_ANY);
        f->playBar.EnableDocking(CBRS_ALIGN_ANY);
        f->EnableDocking(CBRS_ALIGN_ANY);
        f->DockControlBar(&f->mainBar);
        CRect r;
        f->mainBar.GetWindowRect(&r);
        // The second bar is docked at the first one's screen rectangle moved right by one pixel.
        // The overlap selects the same row and the offset places the bar after the first; without
        // a rectangle the position in the row would not be asked for.
        r.OffsetRect(1, 0);
        f->DockControlBar(&f->playBar, AFX_IDW_DOCKBAR_BOTTOM, &r);
    }
    // GetWindowRect gives screen coordinates; converting them makes bars, view and client area
    // directly comparable.
    CRect ClientRectOf(CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        f->ScreenToClient(&r);
        return r;
    }
    CBarsFrame* f = nullptr;
};

TEST_F(Bars, ToolbarButtonsFromResourceAndIdList) {
    EXPECT_EQ(f->playBar.GetCount(), 5);
    const UINT ids[] = {ID_SLIDER, ID_CMD_PLAY, ID_CMD_STEP, ID_SEPARATOR, ID_CMD_PAUSE};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f->playBar.GetItemID(i), ids[i]) << i;
    EXPECT_EQ(f->playBar.CommandToIndex(ID_CMD_PAUSE), 4);
    EXPECT_EQ(f->playBar.CommandToIndex(12345), -1);
    UINT id, style;
    int image;
    // Images are handed out to buttons only: items 0, 1 and 2 take images 0, 1 and 2, the
    // separator at 3 takes none, so item 4 has image 3.
    f->playBar.GetButtonInfo(4, id, style, image);
    EXPECT_EQ(image, 3);   // separators take no image
    CRect r;
    f->playBar.GetItemRect(1, &r);
    EXPECT_EQ(r.Width(), 23);   // 16 x 15 images make 23 x 22 buttons
    EXPECT_EQ(f->mainBar.GetItemID(4), static_cast<UINT>(ID_CMD_PLAY));
}

TEST_F(Bars, SeparatorHostsASlider) {
    CPlayBar& bar = f->playBar;
    // For a separator the last argument is a width in pixels, not an image index, which is how
    // room for a control is reserved.
    bar.SetButtonInfo(0, ID_SLIDER, TBBS_SEPARATOR, 450);
    CRect item;
    bar.GetItemRect(0, &item);
    EXPECT_EQ(item.Width(), 450);
    CRect next;
    bar.GetItemRect(1, &next);
    EXPECT_GE(next.left, item.right);   // the buttons moved behind it
    // Although ID_SLIDER was passed in, an item with the separator style reports ID_SEPARATOR.
    EXPECT_EQ(bar.GetItemID(0), static_cast<UINT>(ID_SEPARATOR));
    item.top += 2;
    item.bottom -= 2;
    // The item rectangle is in the toolbar's client coordinates, so it serves unchanged as the
    // slider's position inside that parent.
    ASSERT_TRUE(bar.slider.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, item, &bar, ID_SLIDER));
    EXPECT_EQ(GetParent(bar.slider.m_hWnd), bar.m_hWnd);
    bar.slider.SetRange(0, 300);
    bar.slider.SetPos(125);
    EXPECT_EQ(bar.slider.GetPos(), 125);
    // The slider reports to the toolbar, which sees its own slider object.
    bar.slider.SetFocus();
    // One press of the right arrow moves the slider by a single line, from 125 to 126, and sends a
    // line-down notification. Only the first log entry is compared, as the control may send more
    // than one notification.
    bar.slider.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    ASSERT_FALSE(g_log.empty());
    EXPECT_EQ(g_log[0], StrFormat(L"slider:%u", SB_LINEDOWN));
    EXPECT_EQ(bar.slider.GetPos(), 126);
    // The bar grew to hold the wide separator.
    EXPECT_GE(bar.CalcFixedLayout(FALSE, TRUE).cx, 450 + 3 * 23);
}

TEST_F(Bars, ButtonsFollowUpdateUiWhenIdle) {
    DockBothBottom();
    // The state is read from the toolbar control itself, so the test proves that the handlers'
    // result arrived in the window.
    auto enabled = [&](UINT id) { return f->mainBar.SendMessage(TB_ISBUTTONENABLED, id) != 0; };
    auto checked = [&](UINT id) { return f->mainBar.SendMessage(TB_ISBUTTONCHECKED, id) != 0; };
    Show();
    f->fullEnabled = false;
    f->halfChecked = true;
    // The handlers run only when the loop goes idle; checking right after setting the fields would
    // still see the old states.
    RunAppLoopFor(f, 150);
    EXPECT_FALSE(enabled(ID_CMD_FULLSCREEN));
    EXPECT_TRUE(enabled(ID_CMD_HALF));
    EXPECT_TRUE(checked(ID_CMD_HALF));
    EXPECT_FALSE(enabled(ID_CMD_FULL));   // no handler at all
    // ID_CMD_PAUSE has no handler either, which shows that the second toolbar is updated by the
    // same pass.
    EXPECT_FALSE(f->playBar.SendMessage(TB_ISBUTTONENABLED, ID_CMD_PAUSE));
    f->fullEnabled = true;
    f->halfChecked = false;
    RunAppLoopFor(f, 150);
    EXPECT_TRUE(enabled(ID_CMD_FULLSCREEN));
    EXPECT_FALSE(checked(ID_CMD_HALF));
}

// Inserts pane id before position pos the way a bar with run-time panes does:
// read every pane, give the bar the new id list, write the old panes back.
void InsertPane(CStatusBar& bar, UINT id, int pos, int width = -1) {
    // Setting indicators replaces the whole pane list, so id, style, width and text of each pane
    // are copied first.
    std::vector<AFX_STATUSPANE> old;
    for (int i = 0; i < bar.GetCount(); ++i) {
        AFX_STATUSPANE p;
        int cx = 0;
        bar.GetPaneInfo(i, p.nID, p.nStyle, cx);
        p.cxText = cx;
        p.strText = bar.GetPaneText(i);
        old.push_back(p);
    }
    std::vector<UINT> ids;
    for (const auto& p : old) ids.push_back(p.nID);
    // pos may run from 0 to the current count; the count itself appends the pane.
    ids.insert(ids.begin() + pos, id);
    bar.SetIndicators(ids.data(), static_cast<int>(ids.size()));
    // i walks the new list and j the old one. With three old panes and pos 1, the new panes 0, 2
    // and 3 receive the old panes 0, 1 and 2.
    for (int i = 0, j = 0; i < static_cast<int>(ids.size()); ++i) {
        if (i == pos) continue;
        const auto& p = old[static_cast<size_t>(j++)];
        bar.SetPaneInfo(i, p.nID, p.nStyle, p.cxText);
        bar.SetPaneText(i, p.strText.c_str());
    }
    // A negative width keeps the one the bar chose for the new pane. Otherwise id and style are
    // read back first so that only the width changes.
    if (width >= 0) {
        UINT pid, style;
        int cx;
        bar.GetPaneInfo(pos, pid, style, cx);
        bar.SetPaneInfo(pos, pid, style, width);
    }
}

// Rebuilds the bar from the panes that do not carry the id. An unknown id therefore leaves the
// same list, and panes sharing the id would go together.
void RemovePane(CStatusBar& bar, UINT id) {
    std::vector<AFX_STATUSPANE> keep;
    for (int i = 0; i < bar.GetCount(); ++i) {
        AFX_STATUSPANE p;
        int cx = 0;
        bar.GetPaneInfo(i, p.nID, p.nStyle, cx);
        p.cxText = cx;
        p.strText = bar.GetPaneText(i);
        if (p.nID != id) keep.push_back(p);
    }
    std::vector<UINT> ids;
    for (const auto& p : keep) ids.push_back(p.nID);
    bar.SetIndicators(ids.data(), static_cast<int>(ids.size()));
    for (int i = 0; i < static_cast<int>(keep.size()); ++i) {
        bar.SetPaneInfo(i, keep[static_cast<size_t>(i)].nID, keep[static_cast<size_t>(i)].nStyle,
                        keep[static_cast<size_t>(i)].cxText);
        bar.SetPaneText(i, keep[static_cast<size_t>(i)].strText.c_str());
    }
}

// Reads the text the status bar control holds, which can differ from what the bar object stores.
// The message carries no buffer size, so texts have to fit 255 characters and the terminator.
std::wstring ControlText(CStatusBar& bar, int i) {
    wchar_t buf[256] = {};
    bar.SendMessage(SB_GETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
    return buf;
}

TEST_F(Bars, PanesInsertedAndRemovedKeepTextsAndWidths) {
    CStatusBar& bar = f->status;
    EXPECT_EQ(bar.GetPaneStyle(0), SBPS_NOBORDERS | SBPS_STRETCH);
    EXPECT_NE(bar.GetStyle() & SBARS_SIZEGRIP, 0u);   // the frame has a sizing border
    bar.SetPaneText(0, L"Ready");
    // Each insertion at 1 pushes the earlier ones to the right: FORMAT, then REC FORMAT, then TIME
    // REC FORMAT, and with BUSY last the order checked below.
    InsertPane(bar, ID_PANE_FORMAT, 1);
    InsertPane(bar, ID_PANE_REC, 1);
    InsertPane(bar, ID_PANE_TIME, 1, 200);
    // Looked up by id because the two later insertions have moved the pane from index 1 to 3.
    bar.SetPaneText(bar.CommandToIndex(ID_PANE_FORMAT), L"1920 x 1080 (59.94 fps)");
    InsertPane(bar, ID_PANE_BUSY, 1, 100);

    const UINT order[] = {0, ID_PANE_BUSY, ID_PANE_TIME, ID_PANE_REC, ID_PANE_FORMAT};
    ASSERT_EQ(bar.GetCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bar.GetItemID(i), order[i]) << i;
    EXPECT_EQ(bar.GetPaneText(0), L"Ready");
    EXPECT_EQ(bar.GetPaneText(1), L"BUSY");   // default text from the string table
    EXPECT_EQ(bar.GetPaneText(2), L"00:00:00");
    EXPECT_EQ(bar.GetPaneText(4), L"1920 x 1080 (59.94 fps)");
    EXPECT_EQ(ControlText(bar, 4), L"1920 x 1080 (59.94 fps)");   // and shown
    UINT id, style;
    int cx;
    bar.GetPaneInfo(2, id, style, cx);
    EXPECT_EQ(cx, 200);
    bar.GetPaneInfo(3, id, style, cx);
    CClientDC dc(&bar);
    // The extent is comparable with the pane width only when measured in the bar's own font; a new
    // device context starts with another one.
    CSelectObject font(dc, bar.GetFont());
    EXPECT_EQ(cx, dc.GetTextExtent(L"REC").cx);   // default width: the text's
    CRect r, after;
    bar.GetItemRect(2, &r);
    bar.GetItemRect(3, &after);
    // The stored width covers the text area only. With an edge of 2 pixels the pane takes 200 + 3
    // * 2 = 206 from its left side to the next pane's.
    EXPECT_EQ(after.left - r.left, 200 + 3 * GetSystemMetrics(SM_CXEDGE));   // the pane's whole width

    RemovePane(bar, ID_PANE_BUSY);
    ASSERT_EQ(bar.GetCount(), 4);
    EXPECT_EQ(bar.CommandToIndex(ID_PANE_BUSY), -1);
    EXPECT_EQ(bar.CommandToIndex(ID_PANE_TIME), 1);
    bar.GetPaneInfo(1, id, style, cx);
    EXPECT_EQ(cx, 200);
    EXPECT_EQ(bar.GetPaneText(3), L"1920 x 1080 (59.94 fps)");
    EXPECT_EQ(bar.GetPaneText(0), L"Ready");
    // The stretching text pane takes what the others leave.
    CRect client, first, last;
    bar.GetClientRect(&client);
    bar.GetItemRect(0, &first);
    bar.GetItemRect(3, &last);
    EXPECT_GT(first.Width(), 200);
    // The last pane has to end before the size grip, whose width is taken as that of a scroll bar,
    // with 2 pixels of tolerance.
    EXPECT_LE(last.right, client.right - GetSystemMetrics(SM_CXVSCROLL) + 2);
}

TEST_F(Bars, PaneUpdateUiWhenIdle) {
    InsertPane(f->status, ID_PANE_BUSY, 1);
    InsertPane(f->status, ID_PANE_REC, 2);
    Show();
    f->busyText = L"working";
    RunAppLoopFor(f, 150);
    EXPECT_EQ(f->status.GetPaneText(1), L"working");
    EXPECT_NE(f->status.GetPaneStyle(2) & SBPS_DISABLED, 0u);
    EXPECT_EQ(ControlText(f->status, 2), L"");   // a disabled pane shows no text
    // Disabling blanks only the display; the stored text stays, so the pane can show it again once
    // enabled.
    EXPECT_EQ(f->status.GetPaneText(2), L"REC");
}

TEST_F(Bars, TwoBottomToolbarsShareOneRowAboveTheStatusBar) {
    DockBothBottom();
    ASSERT_EQ(f->GetDockRows(AFX_IDW_DOCKBAR_BOTTOM).size(), 1u);
    // The sizes go down, up and down again, so the layout has to follow shrinking as well as
    // growing.
    const CSize sizes[] = {{800, 600}, {640, 480}, {1000, 700}, {500, 400}};
    for (const CSize& s : sizes) {
        f->SetWindowPos(nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER);
        CRect client;
        f->GetClientRect(&client);
        // No messages are pumped after the resize, so the frame has to lay out its children within
        // SetWindowPos itself.
        const CRect st = ClientRectOf(f->status), a = ClientRectOf(f->mainBar), b = ClientRectOf(f->playBar),
                    v = ClientRectOf(f->view);
        SCOPED_TRACE(testing::Message() << s.cx << "x" << s.cy);
        EXPECT_EQ(st.bottom, client.bottom);
        EXPECT_EQ(st.left, 0);
        EXPECT_EQ(st.right, client.right);
        EXPECT_GT(st.Height(), 10);
        EXPECT_EQ(a.bottom, st.top);
        EXPECT_EQ(b.bottom, st.top);
        EXPECT_EQ(a.top, b.top);
        EXPECT_EQ(a.left, 0);
        EXPECT_EQ(b.left, a.right);   // directly to the right of the main toolbar
        EXPECT_GE(a.Height(), 22);
        EXPECT_EQ(v.top, 0);
        EXPECT_EQ(v.left, 0);
        EXPECT_EQ(v.right, client.right);
        // The view ends exactly where the toolbar row begins, with neither gap nor overlap.
        EXPECT_EQ(v.bottom, a.top);
    }
}

TEST_F(Bars, UndockedBarsTakeTheirSideAndLayoutFollowsVisibilityWhenIdle) {
    // DockBothBottom is not called here, so the bottom style given at creation decides the side.
    // The idle step is called directly because no loop runs.
    f->OnIdleUpdateCmdUI();   // bars were added since the last layout
    CRect client;
    f->GetClientRect(&client);
    const CRect st = ClientRectOf(f->status), a = ClientRectOf(f->mainBar), b = ClientRectOf(f->playBar);
    EXPECT_EQ(st.bottom, client.bottom);   // created first: outermost
    EXPECT_EQ(a.bottom, st.top);
    EXPECT_EQ(b.bottom, a.top);
    EXPECT_EQ(ClientRectOf(f->view).bottom, b.top);
    f->status.ShowWindow(SW_HIDE);
    // Hiding a bar through plain ShowWindow is picked up by the idle step, after which the main
    // toolbar moves down to the client edge.
    f->OnIdleUpdateCmdUI();
    EXPECT_EQ(ClientRectOf(f->mainBar).bottom, client.bottom);
}

TEST_F(Bars, BarsDockOnAnySide) {
    DockBothBottom();
    // Both bars are already docked at the bottom, so these calls also have to take them out of
    // their old row.
    f->DockControlBar(&f->mainBar, AFX_IDW_DOCKBAR_LEFT);
    f->DockControlBar(&f->playBar, AFX_IDW_DOCKBAR_TOP);
    CRect client;
    f->GetClientRect(&client);
    const CRect st = ClientRectOf(f->status), a = ClientRectOf(f->mainBar), b = ClientRectOf(f->playBar),
                v = ClientRectOf(f->view);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.left, 0);
    EXPECT_GT(b.Width(), b.Height());
    EXPECT_EQ(a.left, 0);
    // The top row keeps the full width, and the left bar starts below it.
    EXPECT_EQ(a.top, b.bottom);
    EXPECT_GT(a.Height(), a.Width());   // buttons stacked
    EXPECT_LE(a.bottom, st.top);
    EXPECT_EQ(v.left, a.right);
    EXPECT_EQ(v.top, b.bottom);
    EXPECT_EQ(v.bottom, st.top);
    EXPECT_EQ(v.right, client.right);
    // A hidden bar gives its room to the view.
    f->ShowControlBar(&f->mainBar, FALSE, FALSE);
    // No idle pass is needed here: the last FALSE passed to ShowControlBar asks for the change
    // without delay.
    EXPECT_EQ(ClientRectOf(f->view).left, 0);
}

} // namespace
