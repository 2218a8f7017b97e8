/*
 * Pane insertion and removal work by snapshot: the current panes are read into records, the list
 * is edited, and the whole indicator set is rebuilt from it. Hosted windows are tied to a pane by
 * command id, not by index, so they follow their pane when its position shifts. Rebuilding the
 * panes, hosting a window and resizing the bar each lead to RepositionControls, which fits the
 * hosted windows to the current pane rectangles.
 */
#include "src/ui/ext_status_bar.h"

namespace kestrel {

BEGIN_MESSAGE_MAP(CExtStatusControlBar, CStatusBar)
    ON_WM_SIZE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CExtStatusControlBar::~CExtStatusControlBar() = default;

BOOL CExtStatusControlBar::GetStatusPane(int nIndex, PaneRecord& pane) const {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    UINT id = 0, style = 0;
    int width = 0;
    GetPaneInfo(nIndex, id, style, width);
    pane.nID = id;
    pane.nStyle = style;
    pane.cxText = width;
    pane.nFlags = 0;
    pane.strText = GetPaneText(nIndex);
    return TRUE;
}

BOOL CExtStatusControlBar::SetStatusPane(int nIndex, const PaneRecord& pane) {
    if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
    SetPaneInfo(nIndex, pane.nID, pane.nStyle, pane.cxText);
    SetPaneText(nIndex, pane.strText.c_str(), TRUE);
    return TRUE;
}

// Gives the bar the ids of the new list (fresh panes take their default text and
// width from the string table), then writes every old pane's record back.
BOOL CExtStatusControlBar::Rebuild(const std::vector<PaneRecord>& panes, int iNewIndex) {
    std::vector<UINT> ids;
    ids.reserve(panes.size());
    for (const auto& p : panes) ids.push_back(p.nID);
    if (!SetIndicators(ids.data(), static_cast<int>(ids.size()))) return FALSE;
    // An iNewIndex of -1, as RemovePane passes, matches no position, so every record is written
    // back.
    for (int i = 0; i < static_cast<int>(panes.size()); ++i)
        if (i != iNewIndex) SetStatusPane(i, panes[static_cast<size_t>(i)]);
    RepositionControls();
    return TRUE;
}

BOOL CExtStatusControlBar::AddPane(UINT nPaneID, int nIndex) {
    const int count = GetCount();
    // Ids must stay unique because hosted windows find their pane through CommandToIndex.
    if (nIndex < 0 || nIndex > count || CommandToIndex(nPaneID) >= 0) return FALSE;
    std::vector<PaneRecord> panes(static_cast<size_t>(count + 1));
    // With three panes and nIndex 1, slots 0, 2 and 3 receive old panes 0, 1 and 2, while slot 1
    // holds just the new id for Rebuild.
    for (int i = 0, from = 0; i <= count; ++i) {
        if (i == nIndex) {
            panes[static_cast<size_t>(i)].nID = nPaneID;
            continue;
        }
        GetStatusPane(from++, panes[static_cast<size_t>(i)]);
    }
    return Rebuild(panes, nIndex);
}

BOOL CExtStatusControlBar::RemovePane(UINT nPaneID) {
    const int index = CommandToIndex(nPaneID);
    const int count = GetCount();
    if (index < 0 || count <= 1) return FALSE;
    std::vector<PaneRecord> panes;
    for (int i = 0; i < count; ++i) {
        if (i == index) continue;
        PaneRecord p;
        GetStatusPane(i, p);
        panes.push_back(p);
    }
    Rebuild(panes, -1);
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it) {
        if ((*it)->nPaneID != nPaneID) continue;
        if (::IsWindow((*it)->hWnd)) {
            ::ShowWindow((*it)->hWnd, SW_HIDE);
            if ((*it)->bAutoDestroy) ::DestroyWindow((*it)->hWnd);
        }
        m_controls.erase(it);
        // The erase has invalidated the iterator, so the loop must end here.
        break;
    }
    RepositionControls();
    return TRUE;
}

BOOL CExtStatusControlBar::AddPaneControl(HWND hWnd, UINT nPaneID, BOOL bAutoDestroy) {
    if (CommandToIndex(nPaneID) < 0) return FALSE;
    m_controls.push_back(std::make_unique<PaneControl>(PaneControl{hWnd, nPaneID, bAutoDestroy}));
    RepositionControls();
    return TRUE;
}

// Reads the whole record and writes it back, so the id, style and text survive the width change.
void CExtStatusControlBar::SetPaneWidth(int nIndex, int cxWidth) {
    PaneRecord p;
    if (!GetStatusPane(nIndex, p)) return;
    p.cxText = cxWidth;
    SetStatusPane(nIndex, p);
}

void CExtStatusControlBar::RepositionControls() {
    if (!GetSafeHwnd() || m_controls.empty()) return;
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(m_controls.size()));
    RECT client{};
    GetClientRect(&client);
    const int e = ::GetSystemMetrics(SM_CXEDGE);
    const int last = GetCount() - 1;
    for (const auto& c : m_controls) {
        const int index = CommandToIndex(c->nPaneID);
        if (index < 0 || !::IsWindow(c->hWnd)) continue;
        RECT r{};
        GetItemRect(index, &r);
        UINT id = 0, style = 0;
        int width = 0;
        GetPaneInfo(index, id, style, width);
        // The last pane's right edge is worked out here: a stretching pane runs to the client
        // edge, less room for the size grip, and a fixed one takes its text width plus three
        // edges. A width of 100 with 2-pixel edges gives right = left + 106.
        if (index == last) {
            if (style & SBPS_STRETCH) {
                r.right = client.right;
                if (GetStyle() & SBARS_SIZEGRIP) r.right -= ::GetSystemMetrics(SM_CXSMICON) + e;
            } else {
                r.right = r.left + width + 3 * e;
            }
        }
        if (style & SBPS_NOBORDERS) ::InflateRect(&r, -e, -1);
        else ::InflateRect(&r, -e, -e);
        // A failed begin or defer call yields null; from then on no window is moved and the batch
        // is not ended.
        if (batch)
            batch = ::DeferWindowPos(batch, c->hWnd, nullptr, r.left, r.top, r.right - r.left,
                                     r.bottom - r.top,
                                     SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
        ::RedrawWindow(c->hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ERASENOW);
    }
    if (batch) ::EndDeferWindowPos(batch);
}

void CExtStatusControlBar::OnSize(UINT nType, int cx, int cy) {
    // The base class goes first, so the pane rectangles read next belong to the new size.
    CStatusBar::OnSize(nType, cx, cy);
    RepositionControls();
}

void CExtStatusControlBar::OnDestroy() {
    for (const auto& c : m_controls) {
        if (!::IsWindow(c->hWnd)) continue;
        ::ShowWindow(c->hWnd, SW_HIDE);
        // A window the bar does not own is just hidden.
        if (c->bAutoDestroy) ::DestroyWindow(c->hWnd);
    }
    m_controls.clear();
    CStatusBar::OnDestroy();
}

} // namespace kestrel
