#include "src/ui/child_view.h"

#include "src/ui/main_frame.h"

namespace kestrel {

BEGIN_MESSAGE_MAP(CChildView, CWnd)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

BOOL CChildView::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CWnd::PreCreateWindow(cs)) return FALSE;
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    cs.style &= ~WS_BORDER;
    // The windowed renderer's video window is our child: erasing the view must not paint
    // over a paused picture that will not be drawn again.
    cs.style |= WS_CLIPCHILDREN;
    static HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                       ::LoadCursorW(nullptr, IDC_ARROW), black, nullptr);
    return TRUE;
}

void CChildView::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (pOwnerFrame) pOwnerFrame->engine.RepaintVideo(dc);
    ::EndPaint(m_hWnd, &ps);
}

void CChildView::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    if (pOwnerFrame) pOwnerFrame->engine.FitVideo(cx, cy);
}

namespace {
bool OwnerMaximised(CWnd* owner) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof(wp);
    return owner && ::GetWindowPlacement(owner->GetSafeHwnd(), &wp) && wp.showCmd == SW_SHOWMAXIMIZED;
}
} // namespace

void CChildView::OnLButtonDown(UINT nFlags, CPoint point) {
    // A caption click on the frame: the system's own move loop moves the window.
    if (pOwnerFrame && !OwnerMaximised(pOwnerFrame))
        pOwnerFrame->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    CWnd::OnLButtonDown(nFlags, point);
}

void CChildView::OnLButtonUp(UINT nFlags, CPoint point) { CWnd::OnLButtonUp(nFlags, point); }

void CChildView::OnLButtonDblClk(UINT nFlags, CPoint point) {
    if (pOwnerFrame) pOwnerFrame->ShowWindow(OwnerMaximised(pOwnerFrame) ? SW_RESTORE : SW_MAXIMIZE);
    CWnd::OnLButtonDblClk(nFlags, point);
}

} // namespace kestrel
