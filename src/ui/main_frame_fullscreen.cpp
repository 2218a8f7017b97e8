// Switching the picture between the main window's view and the full-screen window.
#include "src/ui/main_frame.h"

namespace kestrel {

namespace {

int BarHeight(CWnd& bar) {
    if (!bar.GetSafeHwnd()) return 0;
    RECT r{};
    bar.GetWindowRect(&r);
    return r.bottom - r.top;
}

} // namespace

int CMainFrame::BarsHeight() { return BarHeight(wndToolBar) + BarHeight(wndStatusBar); }

void CMainFrame::OnFullScreen() {
    if (!wndFullScreen.GetSafeHwnd()) return;
    HWND after = Settings().bAlwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST;
    if (!bFullScreen) {
        // The popup's client area takes the place of the view: the frame's client area
        // without the bars docked below it.
        CRect rc;
        GetClientRect(&rc);
        ClientToScreen(&rc);
        wndFullScreen.CalcWindowRect(&rc);
        rc.bottom -= BarsHeight();
        ::SetWindowPos(wndFullScreen.GetSafeHwnd(), after, rc.left, rc.top, rc.Width(), rc.Height(),
                       SWP_SHOWWINDOW);
        engine.SetVideoWindow(wndFullScreen.GetSafeHwnd());
        ShowWindow(SW_HIDE);
        bFullScreen = TRUE;
    } else {
        CRect rc;
        wndFullScreen.GetClientRect(&rc);
        wndFullScreen.ClientToScreen(&rc);
        CalcWindowRect(&rc);
        rc.bottom += BarsHeight();
        ::SetWindowPos(m_hWnd, after, rc.left, rc.top, rc.Width(), rc.Height(), SWP_SHOWWINDOW);
        engine.SetVideoWindow(wndView.GetSafeHwnd());
        wndFullScreen.ShowWindow(SW_HIDE);
        bFullScreen = FALSE;
    }
    SaveWindowPlacement();
}

void CMainFrame::OnFullScreenMax() {
    bFullScreen = FALSE;
    OnFullScreen();
    // The popup's own double-click rule maximises it on the monitor it was placed on.
    if (wndFullScreen.GetSafeHwnd()) wndFullScreen.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, 0);
}

} // namespace kestrel
