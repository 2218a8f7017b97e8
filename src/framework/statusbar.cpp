/*
 * Keeps the panes of a status bar in m_panes and mirrors them to the common status control. Ids,
 * texts, styles and widths are read back from that list, while GetItemRect asks the control. A
 * change goes into the list first; UpdateAllPanes then turns widths into part edges, and
 * SetPaneText sends each text with its drawing flags. In update-UI, OnUpdateCmdUI walks the panes
 * and CStatusCmdUI turns a handler's answers into calls back on the bar.
 */
#include "statusbar.h"

#include <algorithm>

#include "app.h"
#include "framewnd.h"

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
    ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {
// Each setter compares with the stored value first, so an unchanged answer sends nothing to the
// control.
class CStatusCmdUI : public CCmdUI {
public:
    explicit CStatusCmdUI(CStatusBar* bar) : m_bar(bar) {}
    void Enable(BOOL bOn) override {
        m_bEnableChanged = true;
        const UINT style = m_bar->GetPaneStyle(static_cast<int>(m_nIndex));
        // Disabling only sets a style bit; the text stays in strText, so enabling the pane shows
        // it again.
        const UINT now = bOn ? (style & ~SBPS_DISABLED) : (style | SBPS_DISABLED);
        if (now != style) m_bar->SetPaneStyle(static_cast<int>(m_nIndex), now);
    }
    void SetCheck(int nCheck) override {
        const UINT style = m_bar->GetPaneStyle(static_cast<int>(m_nIndex));
        const UINT now = nCheck ? (style | SBPS_POPOUT) : (style & ~SBPS_POPOUT);
        if (now != style) m_bar->SetPaneStyle(static_cast<int>(m_nIndex), now);
    }
    void SetText(LPCWSTR lpszText) override {
        if (m_bar->GetPaneText(static_cast<int>(m_nIndex)) != (lpszText ? lpszText : L""))
            m_bar->SetPaneText(static_cast<int>(m_nIndex), lpszText);
    }

private:
    CStatusBar* m_bar;
};
} // namespace

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    return CreateEx(pParentWnd, 0, dwStyle, nID);
}

BOOL CStatusBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, UINT nID) {
    DWORD ctrl = dwCtrlStyle;
    if (pParentWnd && (pParentWnd->GetStyle() & WS_THICKFRAME) && (dwStyle & CBRS_ALIGN_BOTTOM))
        ctrl |= SBARS_SIZEGRIP;
    if (!CreateBar(STATUSCLASSNAMEW, pParentWnd, dwStyle, ctrl, nID)) return FALSE;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof(ncm);
    // If the query fails, m_font stays empty and the stock GUI font is used. The control does not
    // take ownership of its font, so m_font has to live as long as it is in use.
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0))
        m_font.CreateFontIndirect(&ncm.lfStatusFont);
    SetFont(m_font.m_hObject ? static_cast<HFONT>(m_font) : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)),
            FALSE);
    return TRUE;
}

int CStatusBar::PaneExtraWidth() const { return 3 * ::GetSystemMetrics(SM_CXEDGE); }

BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
    if (nIDCount < 0 || (nIDCount > 0 && !lpIDArray)) return FALSE;
    std::vector<AFX_STATUSPANE> panes(static_cast<size_t>(nIDCount));
    CClientDC dc(this);
    // Widths are measured with the control's own font; the DC's default font would give wrong
    // ones.
    CSelectObject font(dc, GetFont() ? static_cast<HGDIOBJ>(GetFont()) : ::GetStockObject(DEFAULT_GUI_FONT));
    for (int i = 0; i < nIDCount; ++i) {
        AFX_STATUSPANE& p = panes[static_cast<size_t>(i)];
        p.nID = lpIDArray[i];
        if (p.nID == ID_SEPARATOR) {
            // A separator further along keeps the default style and a text width of 0, so it takes
            // up only the extra width.
            if (i == 0) p.nStyle = SBPS_NOBORDERS | SBPS_STRETCH;
            continue;
        }
        p.strText = AfxLoadString(p.nID);
        p.cxText = p.strText.empty() ? 0 : dc.GetTextExtent(p.strText).cx;
    }
    m_panes = std::move(panes);
    UpdateAllPanes(TRUE, TRUE);
    return TRUE;
}

AFX_STATUSPANE* CStatusBar::GetPanePtr(int nIndex) {
    if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
    return &m_panes[static_cast<size_t>(nIndex)];
}
const AFX_STATUSPANE* CStatusBar::GetPanePtr(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetCount()) return nullptr;
    return &m_panes[static_cast<size_t>(nIndex)];
}

UINT CStatusBar::GetItemID(int nIndex) const {
    const AFX_STATUSPANE* p = GetPanePtr(nIndex);
    return p ? p->nID : 0;
}

int CStatusBar::CommandToIndex(UINT nIDFind) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_panes[static_cast<size_t>(i)].nID == nIDFind) return i;
    return -1;
}

void CStatusBar::GetItemRect(int nIndex, LPRECT lpRect) const {
    *lpRect = RECT{0, 0, 0, 0};
    if (GetPanePtr(nIndex)) SendMessage(SB_GETRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect));
}

std::wstring CStatusBar::GetPaneText(int nIndex) const {
    const AFX_STATUSPANE* p = GetPanePtr(nIndex);
    return p ? p->strText : std::wstring();
}

BOOL CStatusBar::SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate) {
    AFX_STATUSPANE* p = GetPanePtr(nIndex);
    if (!p) return FALSE;
    // The list is updated even when bUpdate is FALSE or there is no window yet; a later
    // UpdateAllPanes sends the text.
    p->strText = lpszNewText ? lpszNewText : L"";
    if (bUpdate && m_hWnd) {
        const std::wstring shown = (p->nStyle & SBPS_DISABLED) ? std::wstring() : p->strText;
        // The low byte holds the part index and the bits above it the drawing style: pane 2 with
        // SBT_POPOUT (0x0200) sends 0x0202.
        SendMessage(SB_SETTEXTW, static_cast<WPARAM>(nIndex) | (p->nStyle & (SBT_NOBORDERS | SBT_POPOUT)),
                    reinterpret_cast<LPARAM>(shown.c_str()));
    }
    return TRUE;
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
    const AFX_STATUSPANE* p = GetPanePtr(nIndex);
    nID = p ? p->nID : 0;
    nStyle = p ? p->nStyle : 0;
    cxWidth = p ? p->cxText : 0;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
    AFX_STATUSPANE* p = GetPanePtr(nIndex);
    if (!p) return;
    // Only a new width or a flipped stretch bit moves the part edges; the XOR leaves just the bits
    // that differ.
    const bool rects = p->cxText != cxWidth || ((p->nStyle ^ nStyle) & SBPS_STRETCH);
    p->nID = nID;
    p->nStyle = nStyle;
    p->cxText = cxWidth;
    if (rects) UpdateAllPanes(TRUE, FALSE);
    // The drawing flags travel with the text message, so a style change needs the text sent again.
    SetPaneText(nIndex, p->strText.c_str(), TRUE);
}

UINT CStatusBar::GetPaneStyle(int nIndex) const {
    const AFX_STATUSPANE* p = GetPanePtr(nIndex);
    return p ? p->nStyle : 0;
}

void CStatusBar::SetPaneStyle(int nIndex, UINT nStyle) {
    AFX_STATUSPANE* p = GetPanePtr(nIndex);
    if (!p || p->nStyle == nStyle) return;
    const bool rects = (p->nStyle ^ nStyle) & SBPS_STRETCH;
    p->nStyle = nStyle;
    if (rects) UpdateAllPanes(TRUE, FALSE);
    SetPaneText(nIndex, p->strText.c_str(), TRUE);
}

void CStatusBar::UpdateAllPanes(BOOL bUpdateRects, BOOL bUpdateText) {
    if (!m_hWnd) return;
    if (bUpdateRects) {
        CRect rc;
        GetClientRect(&rc);
        int avail = rc.Width();
        if (GetStyle() & SBARS_SIZEGRIP) avail -= ::GetSystemMetrics(SM_CXVSCROLL);
        const int extra = PaneExtraWidth();
        int fixed = 0, stretch = 0;
        for (const AFX_STATUSPANE& p : m_panes) {
            fixed += p.cxText + extra;
            if (p.nStyle & SBPS_STRETCH) ++stretch;
        }
        // Stretching panes count in fixed with their own width and share only what is left. For
        // 400 usable pixels, an extra of 6 and panes of 0 (stretching) and 40, fixed is 52, spare
        // is 348 and the right edges are 354 and 400.
        const int spare = std::max(0, avail - fixed);
        std::vector<int> edges;
        int x = 0, given = 0;
        for (const AFX_STATUSPANE& p : m_panes) {
            int w = p.cxText + extra;
            if ((p.nStyle & SBPS_STRETCH) && stretch) {
                // The last stretching pane takes the rounding remainder: 100 over three panes
                // gives 33, 33 and 34.
                const int share = (given + 1 == stretch) ? spare - (spare / stretch) * given : spare / stretch;
                w += share;
                ++given;
            }
            x += w;
            edges.push_back(x);
        }
        // An edge of -1 runs the last part to the right end of the control, including the space
        // set aside for the grip.
        if (!edges.empty() && (m_panes.back().nStyle & SBPS_STRETCH)) edges.back() = -1;
        if (edges.empty()) edges.push_back(-1);
        SendMessage(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
        bUpdateText = TRUE;   // setting the parts clears the texts
    }
    if (bUpdateText) {
        for (int i = 0; i < GetCount(); ++i) SetPaneText(i, m_panes[static_cast<size_t>(i)].strText.c_str(), TRUE);
        if (m_panes.empty()) SendMessage(SB_SETTEXTW, SBT_NOBORDERS, reinterpret_cast<LPARAM>(L""));
    }
}

void CStatusBar::OnSize(UINT, int, int) {
    // The control handles the new size first; the edges are then computed from the resulting
    // client width.
    Default();
    UpdateAllPanes(TRUE, FALSE);
}

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL) {
    CClientDC dc(this);
    CSelectObject font(dc, GetFont() ? static_cast<HGDIOBJ>(GetFont()) : ::GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    dc.GetTextMetrics(&tm);
    int borders[3] = {0, 0, 0};
    SendMessage(SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    const int text = std::max(static_cast<int>(tm.tmHeight), ::GetSystemMetrics(SM_CYSMICON));
    // The width is a fixed large number; only the height is measured. A 16 pixel line with a
    // vertical border of 2 and edges of 2 gives 16 + 4 + 4 + 2 = 26.
    return CSize(32767, text + 2 * borders[1] + 2 * ::GetSystemMetrics(SM_CYEDGE) + 2);
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL) {
    CStatusCmdUI state(this);
    state.m_nIndexMax = static_cast<UINT>(GetCount());
    // The count is read again on each pass, so the index stays valid if a handler shortens the
    // pane list during the loop.
    for (UINT i = 0; i < state.m_nIndexMax && i < static_cast<UINT>(GetCount()); ++i) {
        state.m_nIndex = i;
        state.m_nID = m_panes[i].nID;
        if (state.m_nID == ID_SEPARATOR) continue;
        // Panes without a handler keep their state.
        state.DoUpdate(pTarget, FALSE);
    }
}
