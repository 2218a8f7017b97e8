/*
 * Creates a bar's control window, registers the bar with its frame and takes it out again when the
 * window or the object goes. WM_DESTROY, PostNcDestroy and the destructor each ask for the
 * removal, guarded by m_pDockSite.
 */
#include "controlbar.h"

#include "framewnd.h"

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CControlBar::~CControlBar() {
    if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
}

void CControlBar::PostNcDestroy() {
    if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
}

void CControlBar::SetBorders(int cxLeft, int cyTop, int cxRight, int cyBottom) {
    m_cxLeftBorder = cxLeft;
    m_cyTopBorder = cyTop;
    m_cxRightBorder = cxRight;
    m_cyBottomBorder = cyBottom;
}

BOOL CControlBar::CreateBar(LPCWSTR lpszClass, CWnd* pParentWnd, DWORD dwStyle, DWORD dwCtrlStyle, UINT nID) {
    if (!pParentWnd || !pParentWnd->m_hWnd) return FALSE;
    // dwStyle is split in two: 0x50002034 leaves 0x2034 as the bar style and 0x50000000 for the
    // window. Styles of the control itself must come in dwCtrlStyle, because CBRS_ALL covers the
    // whole low word.
    m_dwStyle = dwStyle & CBRS_ALL;
    // The frame places the bar; the control must neither move nor size itself.
    const DWORD style = (dwStyle & ~CBRS_ALL) | dwCtrlStyle | WS_CHILD | CCS_NOPARENTALIGN | CCS_NOMOVEY |
                        CCS_NODIVIDER | CCS_NORESIZE;
    if (!CWnd::CreateEx(0, lpszClass, nullptr, style, CRect(0, 0, 0, 0), pParentWnd, nID)) return FALSE;
    if (auto* frame = dynamic_cast<CFrameWnd*>(pParentWnd)) frame->AddControlBar(this);
    else if (CFrameWnd* parentFrame = GetParentFrame()) parentFrame->AddControlBar(this);
    return TRUE;
}

void CControlBar::OnDestroy() {
    if (m_pDockSite) m_pDockSite->RemoveControlBar(this);
    Default();
}
