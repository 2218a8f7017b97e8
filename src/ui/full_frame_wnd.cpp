#include "src/ui/full_frame_wnd.h"

#include "lang/resource.h"
#include "src/ui/geometry.h"
#include "src/ui/main_frame.h"

namespace kestrel {

BEGIN_MESSAGE_MAP(CFullFrameWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_KEYDOWN()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_SIZING()
    ON_WM_NCHITTEST()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_NCMOUSEMOVE()
    ON_WM_NCLBUTTONUP()
    ON_WM_EXITSIZEMOVE()
    ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CFullFrameWnd::CreateFullFrame(const std::wstring& strTitle) {
    static HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
    LPCWSTR cls = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
                                      ::LoadCursorW(nullptr, IDC_ARROW), black, nullptr);
    return CreateEx(WS_EX_APPWINDOW, cls, strTitle.c_str(), WS_POPUP | WS_THICKFRAME, 0, 0, 0, 0,
                    nullptr, nullptr);
}

// A windowless renderer draws only when told to; repaint it while it draws here.
void CFullFrameWnd::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (pOwnerFrame && pOwnerFrame->bFullScreen) pOwnerFrame->engine.RepaintVideo(dc);
    ::EndPaint(m_hWnd, &ps);
}

void CFullFrameWnd::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    if (nChar == VK_ESCAPE && pOwnerFrame) {
        // Restored first, so the main window takes the windowed rectangle and not the monitor.
        if (IsZoomed()) ShowWindow(SW_RESTORE);
        pOwnerFrame->SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN, 0);
    }
    CWnd::OnKeyDown(nChar, nRepCnt, nFlags);
}

void CFullFrameWnd::OnLButtonDown(UINT nFlags, CPoint point) {
    // A caption click: the system's own move loop moves the window with the pointer.
    if (!IsZoomed()) SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    CWnd::OnLButtonDown(nFlags, point);
}

void CFullFrameWnd::OnLButtonUp(UINT nFlags, CPoint point) { CWnd::OnLButtonUp(nFlags, point); }

void CFullFrameWnd::OnLButtonDblClk(UINT nFlags, CPoint point) {
    ShowWindow(IsZoomed() ? SW_RESTORE : SW_MAXIMIZE);
    CWnd::OnLButtonDblClk(nFlags, point);
}

void CFullFrameWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    if (pOwnerFrame) pOwnerFrame->engine.FitVideo(cx, cy);
    InvalidateRect(nullptr, TRUE);
}

void CFullFrameWnd::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    if (m_hWnd) {
        RECT rc{0, 0, 200, 200};
        CalcWindowRect(&rc);
        nFrameW = (rc.right - rc.left) - 200;
        nFrameH = (rc.bottom - rc.top) - 200;
        lpMMI->ptMinTrackSize.x = 180 + nFrameW;
        lpMMI->ptMinTrackSize.y = 120 + nFrameH;
    }
    Default();
}

void CFullFrameWnd::OnSizing(UINT fwSide, LPRECT pRect) {
    CWnd::OnSizing(fwSide, pRect);
    float ratio = 0;
    if (KeepsAspect() && FullFrameAspect(pOwnerFrame->iCurFormat, &ratio)) {
        SizingRect rc{pRect->left, pRect->top, pRect->right, pRect->bottom};
        AdjustFullFrameRect(rc, ratio, iCorner, nFrameW, nFrameH);
        *pRect = RECT{rc.left, rc.top, rc.right, rc.bottom};
    }
    bSizing = true;
}

bool CFullFrameWnd::KeepsAspect() const {
    return pOwnerFrame && pOwnerFrame->Settings().bMaintainAspRt != 0;
}

void CFullFrameWnd::SetCursorForHit(UINT nHitTest) {
    iCorner = SizingCornerForHit(static_cast<int>(nHitTest));
    HCURSOR cursor;
    if (iCorner == 0) {
        cursor = ::LoadCursorW(nullptr, IDC_ARROW);
    } else if (KeepsAspect()) {
        static constexpr UINT kAspectCursors[] = {IDC_ASPECT_TOPRIGHT, IDC_ASPECT_BOTTOMRIGHT,
                                                  IDC_ASPECT_BOTTOMLEFT, IDC_ASPECT_TOPLEFT};
        cursor = ::LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAspectCursors[iCorner - 1]));
    } else {
        cursor = ::LoadCursorW(nullptr, (iCorner == 1 || iCorner == 3) ? IDC_SIZENESW : IDC_SIZENWSE);
    }
    if (cursor) ::SetCursor(cursor);
}

LRESULT CFullFrameWnd::OnNcHitTest(CPoint point) {
    const LRESULT code = CWnd::OnNcHitTest(point);
    // During a drag the corner that started it governs the whole adjustment.
    if (!bSizing) SetCursorForHit(static_cast<UINT>(code));
    return code;
}

void CFullFrameWnd::OnNcLButtonDown(UINT nHitTest, CPoint point) {
    SetCursorForHit(nHitTest);
    CWnd::OnNcLButtonDown(nHitTest, point);
}

void CFullFrameWnd::OnNcMouseMove(UINT nHitTest, CPoint point) {
    if (bSizing) return;
    CWnd::OnNcMouseMove(nHitTest, point);
    SetCursorForHit(nHitTest);
}

void CFullFrameWnd::OnNcLButtonUp(UINT nHitTest, CPoint point) {
    CWnd::OnNcLButtonUp(nHitTest, point);
    bSizing = false;
    SetCursorForHit(nHitTest);
}

void CFullFrameWnd::OnExitSizeMove() { bSizing = false; }

void CFullFrameWnd::OnClose() {
    // This window is the program's display: closing it (say from its taskbar button)
    // ends the program. The main window destroys this one as it goes; it is asked
    // by a posted message, as its destruction deletes this object too.
    if (pOwnerFrame && pOwnerFrame->GetSafeHwnd()) pOwnerFrame->PostMessage(WM_CLOSE);
    else CWnd::OnClose();
}

} // namespace kestrel
