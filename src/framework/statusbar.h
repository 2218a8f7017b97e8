// CStatusBar: a bar of text panes over the common status control. Panes are set
// by a list of ids: each id's string resource gives the pane's default text and
// width (id 0 in first place is the stretching, borderless message pane).
// Pane ids take part in update-UI (Enable shows or hides the text, SetCheck
// pops the pane out, SetText sets it).
#pragma once
#include <string>
#include <vector>

#include "controlbar.h"
#include "gdi.h"

struct AFX_STATUSPANE {
    UINT nID = 0;
    UINT nStyle = SBPS_NORMAL;   // SBPS_*
    UINT nFlags = 0;
    int cxText = 0;              // width of the text area in pixels
    std::wstring strText;
};

class CStatusBar : public CControlBar {
public:
    CStatusBar() = default;

    // A size grip is added when the parent frame has a sizing border.
    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                UINT nID = AFX_IDW_STATUS_BAR);
    BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = 0, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
                  UINT nID = AFX_IDW_STATUS_BAR);

    // Replaces all panes; a missing string gives an empty text and width 0.
    BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    UINT GetItemID(int nIndex) const;
    int CommandToIndex(UINT nIDFind) const;   // -1 when absent
    void GetItemRect(int nIndex, LPRECT lpRect) const;
    std::wstring GetPaneText(int nIndex) const;
    void GetPaneText(int nIndex, std::wstring& s) const { s = GetPaneText(nIndex); }
    BOOL SetPaneText(int nIndex, LPCWSTR lpszNewText, BOOL bUpdate = TRUE);
    BOOL SetPaneText(int nIndex, const std::wstring& s, BOOL bUpdate = TRUE) {
        return SetPaneText(nIndex, s.c_str(), bUpdate);
    }
    void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
    void SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth);
    UINT GetPaneStyle(int nIndex) const;
    void SetPaneStyle(int nIndex, UINT nStyle);
    // Re-applies pane rectangles (after a size change) and texts to the control.
    void UpdateAllPanes(BOOL bUpdateRects, BOOL bUpdateText);

    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;

protected:
    AFX_STATUSPANE* GetPanePtr(int nIndex);
    const AFX_STATUSPANE* GetPanePtr(int nIndex) const;
    void OnSize(UINT nType, int cx, int cy);
    int PaneExtraWidth() const;   // borders added to a pane's text width

    std::vector<AFX_STATUSPANE> m_panes;
    CFont m_font;

    DECLARE_MESSAGE_MAP()
};
