// Window geometry: size per input format, placement kept in the settings, the
// minimum size, aspect-held sizing and the sizing cursors.
#include "src/ui/main_frame.h"

#include "lang/resource.h"
#include "src/ui/geometry.h"

namespace kestrel {

namespace {

// Sizes the frame for the input format, keeps its position in the settings and holds the picture's
// proportions while a border is dragged. OnNcHitTest notes the corner under the mouse until
// OnSizing sets bSizing, which freezes that corner until the drag ends. OnGetMinMaxInfo refreshes
// nExtraW and nExtraH, the part of the window that is not picture, and OnSizing passes them on
// with the aspect.
int HeightOf(CWnd& w) {
    if (!w.GetSafeHwnd()) return 0;
    RECT r{};
    w.GetWindowRect(&r);
    return r.bottom - r.top;
}

} // namespace

SIZE CMainFrame::WindowSizeForFormat(BOOL bFull) {
    const VideoSize v = VideoSizeForFormat(iCurFormat, bFull != FALSE);
    RECT rc{0, 0, 0, 0};
    CalcWindowRect(&rc);
    const int height = v.cy + HeightOf(wndToolBar) + HeightOf(wndStatusBar) + 2;
    const int width = v.cx + 4;
    // CalcWindowRect moves the left and top of the empty rectangle to zero or below, so
    // subtracting them adds to the size. With v.cx 720 and left -8 the width is 724 + 8 = 732.
    return SIZE{width - rc.left, height - rc.top};
}

void CMainFrame::SetWindowSize(BOOL bFull) {
    const SIZE size = WindowSizeForFormat(bFull);
    // A maximised window is restored first, or it would take the new size while still marked as
    // maximised.
    if (IsZoomed()) ShowWindow(SW_RESTORE);
    // Centres on the primary monitor: a screen 1920 wide and a window 732 wide give 960 - 366 =
    // 594.
    const int x = ::GetSystemMetrics(SM_CXSCREEN) / 2 - size.cx / 2;
    const int y = ::GetSystemMetrics(SM_CYSCREEN) / 2 - size.cy / 2;
    ::SetWindowPos(m_hWnd, HWND_TOP, x, y, size.cx, size.cy, SWP_SHOWWINDOW);
}

void CMainFrame::OnSizeHalf() { SetWindowSize(FALSE); }
void CMainFrame::OnSizeFull() { SetWindowSize(TRUE); }

void CMainFrame::OnToggleAspect() {
    int& keep = Settings().bMaintainAspRt;
    keep = keep == 0 ? 1 : 0;
}

void CMainFrame::RestoreWindowPlacement() {
    const DevSettings& s = Settings();
    if (PlacementUsable(s.iXPos, s.iYPos, s.iXSize, s.iYSize, ::GetSystemMetrics(SM_CXSCREEN),
                        ::GetSystemMetrics(SM_CYSCREEN))) {
        ::SetWindowPos(m_hWnd, s.bAlwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE);
        ::SetWindowPos(m_hWnd, nullptr, s.iXPos, s.iYPos, s.iXSize, s.iYSize, SWP_NOZORDER | SWP_SHOWWINDOW);
        return;
    }
    const int saved = iCurFormat;
    // WindowSizeForFormat reads the format from the member, so 9 is put there for one call and the
    // real value is put back afterwards.
    iCurFormat = 9;
    SetWindowSize(FALSE);
    iCurFormat = saved;
}

void CMainFrame::SaveWindowPlacement() {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    if (!::GetWindowPlacement(m_hWnd, &wp)) return;
    switch (wp.showCmd) {
    // These states leave the record alone, so it keeps the last normal rectangle for the next
    // start.
    case SW_HIDE: case SW_SHOWMINIMIZED: case SW_SHOWMAXIMIZED: case SW_MINIMIZE: case SW_SHOWMINNOACTIVE:
        return;
    default: break;
    }
    RECT r{};
    GetWindowRect(&r);
    DevSettings& s = Settings();
    s.iXPos = r.left;
    s.iYPos = r.top;
    s.iXSize = r.right - r.left;
    s.iYSize = r.bottom - r.top;
}

void CMainFrame::OnMove(int x, int y) {
    CFrameWnd::OnMove(x, y);
    SaveWindowPlacement();
}

void CMainFrame::OnSize(UINT nType, int cx, int cy) {
    CFrameWnd::OnSize(nType, cx, cy);
    SaveWindowPlacement();
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    // Windows sends this message during creation too, before the bars exist.
    if (m_hWnd && wndToolBar.GetSafeHwnd() && wndStatusBar.GetSafeHwnd()) {
        RECT rc{0, 0, 200, 200};
        CalcWindowRect(&rc);
        // The 200 is only a probe size and cancels out: a result 216 wide means 16 of border, and
        // a minimum width of 720 + 16 = 736.
        nExtraW = (rc.right - rc.left) - 200;
        nExtraH = (rc.bottom - rc.top) - 200 + HeightOf(wndToolBar) + HeightOf(wndStatusBar);
        lpMMI->ptMinTrackSize.x = 720 + nExtraW;
        lpMMI->ptMinTrackSize.y = 480 + nExtraH;
    }
    Default();
}

void CMainFrame::OnSizing(UINT fwSide, LPRECT pRect) {
    CFrameWnd::OnSizing(fwSide, pRect);
    if (Settings().bMaintainAspRt && FormatHasAspect(iCurFormat)) {
        SizingRect rc{pRect->left, pRect->top, pRect->right, pRect->bottom};
        AdjustSizingRect(rc, AspectForFormat(iCurFormat), iSizingCorner, nExtraW, nExtraH);
        *pRect = RECT{rc.left, rc.top, rc.right, rc.bottom};
    }
    bSizing = TRUE;
}

void CMainFrame::OnExitSizeMove() {
    bSizing = FALSE;
    Default();
}

void CMainFrame::UpdateSizingCursor(UINT nHitTest) {
    const int corner = SizingCornerForHit(static_cast<int>(nHitTest));
    HCURSOR cursor;
    if (corner == 0) {
        cursor = ::LoadCursorW(nullptr, IDC_ARROW);
    } else if (Settings().bMaintainAspRt) {
        static constexpr UINT kAspectCursors[] = {IDC_ASPECT_TOPRIGHT, IDC_ASPECT_BOTTOMRIGHT,
                                                  IDC_ASPECT_BOTTOMLEFT, IDC_ASPECT_TOPLEFT};
        // Corners run from 1 to 4 in the order of the table, hence the - 1. Corner 0 was handled
        // above.
        cursor = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAspectCursors[corner - 1]));
    } else {
        // Corners 1 and 3, top right and bottom left, lie on the same diagonal and share a cursor.
        cursor = ::LoadCursorW(nullptr, (corner == 1 || corner == 3) ? IDC_SIZENESW : IDC_SIZENWSE);
    }
    if (cursor) ::SetCursor(cursor);
}

LRESULT CMainFrame::OnNcHitTest(CPoint point) {
    const LRESULT code = CFrameWnd::OnNcHitTest(point);
    if (!bSizing) {
        iSizingCorner = SizingCornerForHit(static_cast<int>(code));
        UpdateSizingCursor(static_cast<UINT>(code));
    }
    return code;
}

void CMainFrame::OnNcMouseMove(UINT nHitTest, CPoint point) {
    if (bSizing) return;
    CFrameWnd::OnNcMouseMove(nHitTest, point);
    UpdateSizingCursor(nHitTest);
}

void CMainFrame::OnNcLButtonDown(UINT nHitTest, CPoint point) {
    UpdateSizingCursor(nHitTest);
    CFrameWnd::OnNcLButtonDown(nHitTest, point);
}

void CMainFrame::OnNcLButtonUp(UINT nHitTest, CPoint point) {
    CFrameWnd::OnNcLButtonUp(nHitTest, point);
    bSizing = FALSE;
    UpdateSizingCursor(nHitTest);
}

} // namespace kestrel
