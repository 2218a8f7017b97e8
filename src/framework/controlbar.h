// Base of the bars a frame lays out along its edges: toolbars and status bars.
// A bar keeps its CBRS_* style itself (those bits mean other things to the
// common controls) and asks its frame's handlers for its items' states when idle.
#pragma once
#include "wnd.h"

class CFrameWnd;

class CControlBar : public CWnd {
public:
    CControlBar() = default;
    ~CControlBar() override;

    DWORD GetBarStyle() const { return m_dwStyle; }
    void SetBarStyle(DWORD dwStyle) { m_dwStyle = dwStyle & CBRS_ALL; }
    // Sides the bar may dock on (CBRS_ALIGN_*).
    void EnableDocking(DWORD dwDockStyle) { m_dwDockStyle = dwDockStyle & CBRS_ALIGN_ANY; }
    DWORD GetDockStyle() const { return m_dwDockStyle; }
    void SetBorders(int cxLeft = 0, int cyTop = 0, int cxRight = 0, int cyBottom = 0);
    void SetBorders(LPCRECT r) { SetBorders(r->left, r->top, r->right, r->bottom); }
    bool IsHorz() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0 || !(m_dwStyle & CBRS_ORIENT_VERT); }
    bool IsDocked() const { return m_nDockBarID != 0; }
    UINT GetDockBarID() const { return m_nDockBarID; }
    CFrameWnd* GetDockingFrame() const { return m_pDockSite; }

    // The size the bar wants: along its side the full length when bStretch,
    // across it its own thickness.
    virtual CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) = 0;
    // Sets each item's state from pTarget's update-UI handlers.
    virtual void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) = 0;
    // The frame docked the bar on another side or turned it.
    virtual void OnOrientationChanged(bool /*bHorz*/) {}
    // The window is gone: the frame forgets the bar (also when a derived
    // WM_DESTROY handler did not call the base one).
    void PostNcDestroy() override;

protected:
    // Creates the bar's control window as a child of the frame (or any window
    // whose parent frame then lays it out).
    BOOL CreateBar(LPCWSTR lpszClass, CWnd* pParentWnd, DWORD dwStyle, DWORD dwCtrlStyle, UINT nID);
    void OnDestroy();

    DWORD m_dwStyle = 0;
    DWORD m_dwDockStyle = 0;
    int m_cxLeftBorder = 0, m_cyTopBorder = 0, m_cxRightBorder = 0, m_cyBottomBorder = 0;

    DECLARE_MESSAGE_MAP()

private:
    friend class CFrameWnd;
    CFrameWnd* m_pDockSite = nullptr;
    UINT m_nDockBarID = 0;   // AFX_IDW_DOCKBAR_* while docked
    int m_nDockPos = 0;      // wanted offset along the row, in frame client pixels
};
