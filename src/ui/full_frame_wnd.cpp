#include "src/ui/full_frame_wnd.h"

#include "src/ui/main_frame.h"

namespace kestrel {

BEGIN_MESSAGE_MAP(CFullFrameWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CFullFrameWnd::CreateFullFrame(const std::wstring& strTitle) {
    static HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
    LPCWSTR cls = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS,
                                      ::LoadCursorW(nullptr, IDC_ARROW), black, nullptr);
    return CreateEx(WS_EX_APPWINDOW, cls, strTitle.c_str(), WS_POPUP | WS_THICKFRAME, 0, 0, 0, 0,
                    nullptr, nullptr);
}

void CFullFrameWnd::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (pOwnerFrame && pOwnerFrame->bFullScreen) pOwnerFrame->engine.RepaintVideo(dc);
    ::EndPaint(m_hWnd, &ps);
}

void CFullFrameWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    if (pOwnerFrame && pOwnerFrame->bFullScreen) pOwnerFrame->engine.FitVideo(cx, cy);
}

} // namespace kestrel
