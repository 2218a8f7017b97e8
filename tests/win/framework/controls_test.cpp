// The control wrappers against the real controls: each value set comes back.
#include <gtest/gtest.h>

#include "fwtest_support.h"

namespace {

class Controls : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so the tests can rely on a
        // valid parent window.
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"controls", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
    }
    CWnd parent;
};

TEST_F(Controls, ListsRangesAndPositions) {
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 100, 200), &parent, 10));
    combo.AddString(L"LPCM");
    combo.AddString(std::wstring(L"MPEG1 Layer2 128 kbps"));
    // Inserting at 0 moves the earlier strings down: "LPCM" goes from index 0 to 1 and the MPEG1
    // string from 1 to 2. The indexes checked below depend on this.
    combo.InsertString(0, L"first");
    EXPECT_EQ(combo.GetCount(), 3);
    EXPECT_EQ(combo.GetLBText(2), L"MPEG1 Layer2 128 kbps");
    // Index 7 is past the last item, and the wrapper answers with an empty string.
    EXPECT_EQ(combo.GetLBText(7), L"");
    // Adding strings selects nothing; a selection exists only after SetCurSel.
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    combo.SetCurSel(1);
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(combo.GetWindowText(), L"LPCM");
    // A start index of -1 makes the search begin at the first item.
    EXPECT_EQ(combo.FindStringExact(-1, L"LPCM"), 1);
    combo.SetItemData(1, 1234);
    EXPECT_EQ(combo.GetItemData(1), 1234u);

    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_VISIBLE | TBS_HORZ, CRect(0, 0, 200, 30), &parent, 11));
    slider.SetRange(15, 95, TRUE);
    int lo = 0, hi = 0;
    slider.GetRange(lo, hi);
    EXPECT_EQ(lo, 15);
    EXPECT_EQ(hi, 95);
    slider.SetPos(200);
    EXPECT_EQ(slider.GetPos(), 95);   // kept within the range

    CEdit buddy;
    ASSERT_TRUE(buddy.Create(WS_VISIBLE | ES_NUMBER, CRect(0, 40, 60, 60), &parent, 12));
    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT, CRect(0, 0, 0, 0), &parent, 13));
    // The buddy has to be attached before SetPos, because UDS_SETBUDDYINT makes the spin control
    // write each new position into the buddy's text. That is how "42" reaches the edit control.
    spin.SetBuddy(&buddy);
    spin.SetRange(1, 60);
    spin.SetPos(42);
    EXPECT_EQ(spin.GetPos(), 42);
    EXPECT_EQ(buddy.GetWindowText(), L"42");
    int a = 0, b = 0;
    spin.GetRange32(a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 60);

    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(PBS_SMOOTH, CRect(0, 0, 100, 20), &parent, 14));
    progress.SetRange(0, 100);
    progress.SetStep(1);
    progress.SetPos(0);
    // Two steps of 1 from position 0 give 2.
    progress.StepIt();
    progress.StepIt();
    EXPECT_EQ(progress.GetPos(), 2);
}

TEST_F(Controls, TreeItemsAndTooltipTools) {
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASLINES, CRect(0, 0, 150, 200), &parent, 20));
    // The mask names just text and parameter, so the zero image and state arguments are ignored
    // and 7 becomes the item data.
    HTREEITEM capture = tree.InsertItem(TVIF_TEXT | TVIF_PARAM, L"Capture", 0, 0, 0, 0, 7, TVI_ROOT, TVI_LAST);
    // Without a parent the item goes to the root level, after "Capture", which makes the two
    // siblings.
    HTREEITEM about = tree.InsertItem(L"About");
    HTREEITEM child = tree.InsertItem(L"Child", capture);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(tree.GetCount(), 3u);
    EXPECT_EQ(tree.GetRootItem(), capture);
    EXPECT_EQ(tree.GetNextSiblingItem(capture), about);
    EXPECT_EQ(tree.GetChildItem(capture), child);
    EXPECT_EQ(tree.GetItemData(capture), 7u);
    tree.SetItemData(about, 9);
    EXPECT_EQ(tree.GetItemData(about), 9u);
    EXPECT_EQ(tree.GetItemText(child), L"Child");
    EXPECT_TRUE(tree.SelectItem(about));
    EXPECT_EQ(tree.GetSelectedItem(), about);

    CStatic link;
    // Without SS_NOTIFY a static control is transparent to the mouse, so its tooltip would get no
    // mouse messages to work with.
    ASSERT_TRUE(link.Create(L"link", WS_VISIBLE | SS_NOTIFY, CRect(0, 0, 80, 20), &parent, 21));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&link));
    CRect rc;
    link.GetClientRect(&rc);
    // The window and the id 1 together identify the tool; the text, update and delete calls below
    // must pass the same pair.
    EXPECT_TRUE(tip.AddTool(&link, L"http://example.invalid/", &rc, 1));
    EXPECT_EQ(tip.GetToolCount(), 1);
    EXPECT_EQ(tip.GetText(&link, 1), L"http://example.invalid/");
    tip.UpdateTipText(L"changed", &link, 1);
    EXPECT_EQ(tip.GetText(&link, 1), L"changed");
    // The point (5, 5) lies inside the tool's 80 by 20 rectangle, so the relayed move concerns the
    // registered tool.
    MSG move{link.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5), GetTickCount(), {5, 5}};
    tip.RelayEvent(&move);   // must be accepted without a shown window
    tip.DelTool(&link, 1);
    EXPECT_EQ(tip.GetToolCount(), 0);
}

TEST_F(Controls, GdiObjectsAndDeviceContexts) {
    CClientDC screen(nullptr);
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
    CBitmap bmp;
    // The bitmap is made compatible with the screen, not with mem: a new memory DC holds a 1 by 1
    // monochrome bitmap, and a bitmap compatible with it would be monochrome too.
    ASSERT_TRUE(bmp.CreateCompatibleBitmap(&screen, 16, 8));
    BITMAP info{};
    ASSERT_TRUE(bmp.GetBitmap(&info));
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 8);
    {
        // Drawing on the memory DC reaches bmp only while bmp is selected into it. The fill covers
        // the full 16 by 8 area, so pixel (3, 3) must return the fill colour.
        CSelectObject select(mem, bmp);
        mem.FillSolidRect(0, 0, 16, 8, RGB(10, 20, 30));
        EXPECT_EQ(GetPixel(mem, 3, 3), RGB(10, 20, 30));
    }
    LOGFONTW lf{};
    lf.lfHeight = 18;
    lf.lfWeight = FW_BOLD;
    lf.lfUnderline = TRUE;
    lstrcpyW(lf.lfFaceName, L"Tahoma");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    LOGFONTW back{};
    ASSERT_TRUE(font.GetLogFont(&back));
    EXPECT_EQ(back.lfUnderline, TRUE);
    EXPECT_EQ(back.lfWeight, FW_BOLD);
    CBitmap loaded;
    EXPECT_TRUE(loaded.LoadBitmap(IDB_MAINBAR));   // from the resource library
    EXPECT_FALSE(CBitmap().LoadBitmap(4242));
}

} // namespace
