/*
 * Runs a top-level window: builds it from one resource id, routes commands and keys, and divides
 * the client area between bars and a view. Bars enter m_listControlBars through AddControlBar, and
 * docked ones also sit in a row of m_rows. RecalcLayout shrinks a rectangle bar by bar, gives what
 * is left to the view and records in m_laidOut which bars it saw. The idle handler compares that
 * record with the present bars, so a delayed change gets its layout without an explicit call. Bars
 * are not owned here; frame and bar only point at each other.
 */
#include "framewnd.h"

#include <algorithm>

#include "app.h"

// Create tests left against CW_USEDEFAULT and then replaces all four numbers, so the zeros here do
// not stand for a size.
const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFFFFFF, &CFrameWnd::OnToolTipText)
    ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFFFFFF, &CFrameWnd::OnToolTipText)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, &CFrameWnd::OnIdleUpdateCmdUIMessage)
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd() {
    // A bar may outlive the frame, so its back pointer is cleared before the frame's memory goes.
    for (CControlBar* bar : m_listControlBars) bar->m_pDockSite = nullptr;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs) {
    // Serves a Create with a null class name; LoadFrame registers its own class so that it can
    // carry the icon.
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    return TRUE;
}

BOOL CFrameWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, HMENU hMenu, DWORD dwExStyle, CCreateContext* pContext) {
    // A title set before creation wins over the window name. The applied title records what the
    // window really shows, so if the two differ, the next idle update writes m_strTitle to the
    // window.
    if (lpszWindowName && m_strTitle.empty()) m_strTitle = lpszWindowName;
    m_strAppliedTitle = lpszWindowName ? lpszWindowName : L"";
    int x = rect.left, y = rect.top, cx = rect.right - rect.left, cy = rect.bottom - rect.top;
    // One marker in left hands both position and size to Windows.
    if (rect.left == CW_USEDEFAULT) x = y = cx = cy = CW_USEDEFAULT;
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, cx, cy,
                    pParentWnd ? pParentWnd->m_hWnd : nullptr, hMenu, pContext);
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    HINSTANCE res = AfxGetResourceHandle();
    std::wstring title = AfxLoadString(nIDResource);
    // Only the part before the first newline is the title: "Editor\nDocument" gives "Editor".
    if (const size_t nl = title.find(L'\n'); nl != std::wstring::npos) title.erase(nl);
    m_strTitle = title;
    HICON icon = ::LoadIconW(res, MAKEINTRESOURCEW(nIDResource));
    LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW),
                                      reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), icon);
    // The menu is looked up first because it is optional; without one the frame is created with a
    // null menu.
    HMENU menu = ::FindResourceW(res, MAKEINTRESOURCEW(nIDResource), RT_MENU)
                     ? ::LoadMenuW(res, MAKEINTRESOURCEW(nIDResource))
                     : nullptr;
    if (::FindResourceW(res, MAKEINTRESOURCEW(nIDResource), RT_ACCELERATOR)) LoadAccelTable(nIDResource);
    // PreCreateWindow may destroy the menu; a menu the window took is its own.
    return Create(cls, title.c_str(), dwDefaultStyle, rectDefault, pParentWnd, menu, 0, pContext);
}

BOOL CFrameWnd::LoadAccelTable(UINT nIDResource) {
    m_hAccelTable = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
    return m_hAccelTable != nullptr;
}

// Compares with the last applied title, not with the window text. A text set directly on the
// window therefore stays until m_strTitle changes.
void CFrameWnd::OnUpdateFrameTitle(BOOL bAddToTitle) {
    if (!bAddToTitle || !(GetStyle() & FWS_ADDTOTITLE)) return;
    if (m_strTitle != m_strAppliedTitle) {
        SetWindowText(m_strTitle);
        m_strAppliedTitle = m_strTitle;
    }
}

CWnd* CFrameWnd::GetActiveView() const {
    if (m_pViewActive) return m_pViewActive;
    CWnd* view = FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST));
    // Returning the frame itself would make OnCmdMsg call itself without end.
    return view != this ? view : nullptr;
}

// The first receiver that returns TRUE ends the search, so a view can take over a command that the
// frame or application also handles.
BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CWnd* view = GetActiveView(); view && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return FALSE;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
    // The key range test comes first, so mouse, paint and timer messages skip the accelerator
    // lookup.
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hAccelTable &&
        ::TranslateAcceleratorW(m_hWnd, m_hAccelTable, pMsg))
        return TRUE;
    return FALSE;
}

void CFrameWnd::OnSize(UINT nType, int, int) {
    Default();
    // A minimized window has no useful client area; laying out then would squeeze the bars and the
    // view to nothing. Restoring sends another size message, which does the layout.
    if (nType != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnSetFocus(CWnd* pOldWnd) {
    // The frame passes the focus on, so that keys reach the view after the frame is activated.
    if (CWnd* view = GetActiveView(); view && view->m_hWnd) {
        view->SetFocus();
        return;
    }
    CWnd::OnSetFocus(pOldWnd);
}

// Serves both the wide and the narrow request. The two structures differ in the size of their text
// buffer, so uFlags lies at different offsets and must be read through the matching type.
BOOL CFrameWnd::OnToolTipText(UINT, NMHDR* pNMHDR, LRESULT* pResult) {
    UINT_PTR id = pNMHDR->idFrom;
    const bool wide = pNMHDR->code == TTN_NEEDTEXTW;
    const UINT flags = wide ? reinterpret_cast<NMTTDISPINFOW*>(pNMHDR)->uFlags
                            : reinterpret_cast<NMTTDISPINFOA*>(pNMHDR)->uFlags;
    // With TTF_IDISHWND the id field holds a window handle, and the control id has to be fetched
    // from that window.
    if (flags & TTF_IDISHWND) id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(id)));
    if (id == 0) return FALSE;
    std::wstring text = AfxLoadString(static_cast<UINT>(id));
    // Keeps what follows the newline: "Saves the file\nSave" shows "Save". A text without a
    // newline is used whole.
    if (const size_t nl = text.find(L'\n'); nl != std::wstring::npos) text.erase(0, nl + 1);
    if (wide) {
        auto* p = reinterpret_cast<NMTTDISPINFOW*>(pNMHDR);
        // The count includes the terminator, so a longer text is cut to 79 characters. The text
        // goes into the structure's own buffer because the local string is gone once this returns.
        lstrcpynW(p->szText, text.c_str(), static_cast<int>(std::size(p->szText)));
        p->lpszText = p->szText;
    } else {
        auto* p = reinterpret_cast<NMTTDISPINFOA*>(pNMHDR);
        lstrcpynA(p->szText, NarrowAcp(text).c_str(), static_cast<int>(std::size(p->szText)));
        p->lpszText = p->szText;
    }
    *pResult = 0;
    ::SetWindowPos(pNMHDR->hwndFrom, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
    return TRUE;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUIMessage(WPARAM, LPARAM) {
    OnIdleUpdateCmdUI();
    return 0;
}

void CFrameWnd::OnIdleUpdateCmdUI() {
    OnUpdateFrameTitle(TRUE);
    // Bars added, removed, shown or hidden since the last layout get their room now.
    bool changed = m_bLayoutDirty || m_laidOut.size() != m_listControlBars.size();
    // Runs only when the counts match, so both lists can be indexed together. A bar replaced by
    // another is found by its pointer, a shown or hidden one by its flag: with three bars, hiding
    // the second stops the loop at i = 1.
    for (size_t i = 0; !changed && i < m_laidOut.size(); ++i) {
        CControlBar* bar = m_listControlBars[i];
        changed = m_laidOut[i].first != bar ||
                  m_laidOut[i].second != (bar->m_hWnd && (bar->GetStyle() & WS_VISIBLE));
    }
    // While the frame is iconic the record stays as it was, so the difference is found again at
    // the first idle time after restoring.
    if (changed && !IsIconic()) RecalcLayout();
    // A copy: an update handler may add or remove bars.
    const std::vector<CControlBar*> bars = m_listControlBars;
    for (CControlBar* bar : bars) {
        // A handler of an earlier bar may have removed this one, perhaps destroying it. The
        // pointer is only compared here and is not followed until it is found in the live list.
        if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end()) continue;
        if (bar->m_hWnd && bar->IsWindowVisible()) bar->OnUpdateCmdUI(this, m_bAutoMenuEnable);
    }
}

// ---- bars and layout ---------------------------------------------------------------------

void CFrameWnd::AddControlBar(CControlBar* pBar) {
    // DockControlBar calls this again for bars already listed; the check keeps each bar once and
    // at its first position, which sets the layout order of undocked bars.
    if (std::find(m_listControlBars.begin(), m_listControlBars.end(), pBar) == m_listControlBars.end())
        m_listControlBars.push_back(pBar);
    pBar->m_pDockSite = this;
    m_bLayoutDirty = true;
}

void CFrameWnd::RemoveControlBar(CControlBar* pBar) {
    std::erase(m_listControlBars, pBar);
    // Rows left empty are dropped as well, so GetDockRows reports only rows that hold a bar.
    for (auto& side : m_rows) {
        for (auto& row : side) std::erase(row, pBar);
        std::erase_if(side, [](const std::vector<CControlBar*>& row) { return row.empty(); });
    }
    pBar->m_pDockSite = nullptr;
    pBar->m_nDockBarID = 0;
    m_bLayoutDirty = true;
}

CControlBar* CFrameWnd::GetControlBar(UINT nID) const {
    // A bar without a window has no control id to compare.
    for (CControlBar* bar : m_listControlBars)
        if (bar->m_hWnd && static_cast<UINT>(bar->GetDlgCtrlID()) == nID) return bar;
    return nullptr;
}

// The index is shared by m_rows and by kSides in DockControlBar, so the three orders must stay
// alike. Code here also relies on 0 and 1 being the horizontal sides.
int CFrameWnd::SideIndex(UINT nDockBarID) {
    switch (nDockBarID) {
    case AFX_IDW_DOCKBAR_TOP: return 0;
    case AFX_IDW_DOCKBAR_BOTTOM: return 1;
    case AFX_IDW_DOCKBAR_LEFT: return 2;
    case AFX_IDW_DOCKBAR_RIGHT: return 3;
    default: return -1;
    }
}

std::vector<std::vector<CControlBar*>> CFrameWnd::GetDockRows(UINT nDockBarID) const {
    const int side = SideIndex(nDockBarID);
    return side < 0 ? std::vector<std::vector<CControlBar*>>{} : m_rows[side];
}

void CFrameWnd::DockControlBar(CControlBar* pBar, UINT nDockBarID, LPCRECT lpRect) {
    if (!pBar || !pBar->m_hWnd) return;
    static constexpr struct { DWORD align; UINT id; } kSides[] = {
        {CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
        {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
        {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
        {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT},
    };
    // Bar and frame must both permit a side. The frame's mask starts at 0, so no bar docks before
    // EnableDocking.
    const DWORD allowed = pBar->m_dwDockStyle & m_dwDockStyle;
    if (nDockBarID == 0) {
        // First choice is a side the bar's own style names, if permitted; the second loop falls
        // back to the first permitted side. A bar styled left with only top and bottom allowed
        // goes to the top.
        for (const auto& s : kSides) {
            if ((pBar->m_dwStyle & s.align) && (allowed & s.align)) {
                nDockBarID = s.id;
                break;
            }
        }
        if (nDockBarID == 0) {
            for (const auto& s : kSides) {
                if (allowed & s.align) {
                    nDockBarID = s.id;
                    break;
                }
            }
        }
    }
    const int side = SideIndex(nDockBarID);
    // Catches an unknown id, an id still 0 because no side is permitted, and an explicitly
    // requested side that is not. The bar has not been touched up to here.
    if (side < 0 || !(allowed & kSides[side].align)) return;

    AddControlBar(pBar);
    // The bar leaves its old row before the search below, so it sits in one row at most and cannot
    // match its own former place.
    for (auto& s : m_rows) {
        for (auto& row : s) std::erase(row, pBar);
        std::erase_if(s, [](const std::vector<CControlBar*>& row) { return row.empty(); });
    }
    const bool horz = side < 2;
    const DWORD oldStyle = pBar->m_dwStyle;
    pBar->m_dwStyle = (pBar->m_dwStyle & ~CBRS_ALIGN_ANY) | kSides[side].align;
    // A nonzero id is what makes RecalcLayout treat the bar as docked.
    pBar->m_nDockBarID = nDockBarID;
    pBar->m_nDockPos = 0;

    auto& rows = m_rows[side];
    bool placed = false;
    if (lpRect) {
        CRect want(*lpRect);
        ScreenToClient(&want);
        pBar->m_nDockPos = horz ? want.left : want.top;
        // The middle line of the rectangle picks the row, in screen coordinates like
        // GetWindowRect. A rectangle from y 110 to 136 has its middle at 123 and joins a row
        // spanning 100 to 128. The lower edge is exclusive, so of two touching rows only one
        // matches.
        const int mid = horz ? (lpRect->top + lpRect->bottom) / 2 : (lpRect->left + lpRect->right) / 2;
        for (auto& row : rows) {
            const bool hit = std::any_of(row.begin(), row.end(), [&](CControlBar* b) {
                CRect r;
                b->GetWindowRect(&r);
                return horz ? (mid >= r.top && mid < r.bottom) : (mid >= r.left && mid < r.right);
            });
            if (!hit) continue;
            // Inserts before the first bar that starts further along. With bars at 0, 120 and 300,
            // a rectangle at 150 goes before the one at 300.
            auto at = std::find_if(row.begin(), row.end(), [&](CControlBar* b) {
                CRect r;
                b->GetWindowRect(&r);
                return (horz ? r.left : r.top) > (horz ? lpRect->left : lpRect->top);
            });
            row.insert(at, pBar);
            placed = true;
            break;
        }
    }
    if (!placed) rows.push_back({pBar});
    // The call is left out only on a horizontal side when the bar's bits within CBRS_ORIENT_HORZ
    // are the same as before.
    if ((oldStyle & CBRS_ORIENT_HORZ) != (pBar->m_dwStyle & CBRS_ORIENT_HORZ) || !horz)
        pBar->OnOrientationChanged(horz);
    RecalcLayout();
}

void CFrameWnd::ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay) {
    if (!pBar || !pBar->m_hWnd) return;
    pBar->ShowWindow(bShow ? SW_SHOWNA : SW_HIDE);
    // With bDelay the layout waits for idle time, where the changed WS_VISIBLE bit is noticed.
    if (!bDelay) RecalcLayout();
}

void CFrameWnd::RecalcLayout(BOOL) {
    // Moving windows sends messages that may ask for a layout again; the flag stops that
    // recursion.
    if (m_bInRecalcLayout || !m_hWnd) return;
    m_bInRecalcLayout = true;
    m_bLayoutDirty = false;
    m_laidOut.clear();
    // Taken before any window moves, this is the state the idle check compares with later.
    for (CControlBar* bar : m_listControlBars)
        m_laidOut.emplace_back(bar, bar->m_hWnd && (bar->GetStyle() & WS_VISIBLE));
    CRect rc;
    GetClientRect(&rc);
    HDWP dwp = ::BeginDeferWindowPos(static_cast<int>(m_listControlBars.size()) + 1);
    // Moves are batched so the bars change place together. DeferWindowPos may return a different
    // handle, which must replace the old one; with no batch the bar is moved directly.
    auto place = [&](CControlBar* bar, const CRect& r) {
        if (dwp) dwp = ::DeferWindowPos(dwp, bar->m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(),
                                        SWP_NOZORDER | SWP_NOACTIVATE);
        else ::SetWindowPos(bar->m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // Tests the bar's own style bit. IsWindowVisible would also depend on the parent, and report
    // each bar as hidden while the frame is not yet shown.
    auto visible = [](CControlBar* bar) { return bar->m_hWnd && (bar->GetStyle() & WS_VISIBLE); };

    // Bars that are not docked take their side in creation order.
    for (CControlBar* bar : m_listControlBars) {
        if (bar->m_nDockBarID || !visible(bar)) continue;
        const DWORD align = bar->m_dwStyle & CBRS_ALIGN_ANY;
        // Without an alignment the bar counts as horizontal and ends up at the top.
        const bool horz = !(align & CBRS_ORIENT_VERT) || (align & CBRS_ORIENT_HORZ);
        const CSize sz = bar->CalcFixedLayout(TRUE, horz);
        CRect r = rc;
        // Each bar spans the remaining rectangle and then takes its strip away from it. With 800
        // by 600 left, a bottom bar 22 high gets y 578 to 600 and the rest ends at 578. The limits
        // keep the rest from turning inside out in a small window.
        if (align & CBRS_ALIGN_BOTTOM) { r.top = std::max<long>(rc.top, rc.bottom - sz.cy); rc.bottom = r.top; }
        else if (align & CBRS_ALIGN_LEFT) { r.right = std::min<long>(rc.right, rc.left + sz.cx); rc.left = r.right; }
        else if (align & CBRS_ALIGN_RIGHT) { r.left = std::max<long>(rc.left, rc.right - sz.cx); rc.right = r.left; }
        else { r.bottom = std::min<long>(rc.bottom, rc.top + sz.cy); rc.top = r.bottom; }
        place(bar, r);
    }
    // Docked rows, outermost first on each side.
    for (int side = 0; side < 4; ++side) {
        const bool horz = side < 2;
        for (const auto& row : m_rows[side]) {
            int thick = 0;
            for (CControlBar* bar : row)
                if (visible(bar)) thick = std::max<long>(thick, horz ? bar->CalcFixedLayout(FALSE, TRUE).cy
                                                               : bar->CalcFixedLayout(FALSE, FALSE).cx);
            // A row whose bars are all hidden takes no space but stays in m_rows, so its bars
            // return to the same place.
            if (thick == 0) continue;
            CRect band = rc;
            if (side == 0) { band.bottom = std::min<long>(rc.bottom, rc.top + thick); rc.top = band.bottom; }
            else if (side == 1) { band.top = std::max<long>(rc.top, rc.bottom - thick); rc.bottom = band.top; }
            else if (side == 2) { band.right = std::min<long>(rc.right, rc.left + thick); rc.left = band.right; }
            else { band.left = std::max<long>(rc.left, rc.right - thick); rc.right = band.left; }
            int cursor = horz ? band.left : band.top;
            const int end = horz ? band.right : band.bottom;
            for (CControlBar* bar : row) {
                if (!visible(bar)) continue;
                const CSize sz = bar->CalcFixedLayout(FALSE, horz);
                const int length = horz ? sz.cx : sz.cy;
                // The bar goes to its wanted offset, but not before the end of its predecessor.
                // The next line pulls it back if it would pass the end: in a band from 0 to 800,
                // after a bar ending at 200, a bar 300 long wanting 700 lands at 500. In a crowded
                // row the cursor wins, so bars run past the end instead of overlapping.
                int start = std::max<long>(cursor, (horz ? band.left : band.top) + bar->m_nDockPos);
                start = std::max<long>(cursor, std::min<long>(start, end - length));
                CRect r = band;
                if (horz) { r.left = start; r.right = start + length; }
                else { r.top = start; r.bottom = start + length; }
                place(bar, r);
                cursor = start + length;
            }
        }
    }
    if (dwp) ::EndDeferWindowPos(dwp);
    // The child found by its id is the one sized, whichever window SetActiveView named.
    if (CWnd* view = FromHandle(::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST)); view && view != this)
        ::SetWindowPos(view->m_hWnd, nullptr, rc.left, rc.top, std::max<long>(0L, rc.right - rc.left),
                       std::max<long>(0L, rc.bottom - rc.top), SWP_NOZORDER | SWP_NOACTIVATE);
    m_bInRecalcLayout = false;
}
