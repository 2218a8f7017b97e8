// A status bar whose panes can be inserted and removed while the program runs and
// that hosts child windows (an icon, a progress bar) inside panes, keeping each one
// fitted to its pane.
#pragma once

#include "afxwin.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrel {

class CExtStatusControlBar : public CStatusBar {
public:
    CExtStatusControlBar() = default;
    ~CExtStatusControlBar() override;

    struct PaneRecord {
        UINT nID = 0;
        int cxText = 0;
        UINT nStyle = 0;
        UINT nFlags = 0;
        std::wstring strText;
    };

    // False when no pane has the id.
    BOOL AddPaneControl(HWND hWnd, UINT nPaneID, BOOL bAutoDestroy);
    // Inserts a pane before position (the pane count appends); false for a bad
    // position or an id already present.
    BOOL AddPane(UINT nPaneID, int nIndex);
    // False for an unknown id or the only pane. A hosted window is hidden (and
    // destroyed when the bar owns it) and forgotten.
    BOOL RemovePane(UINT nPaneID);
    void SetPaneWidth(int nIndex, int cxWidth);
    BOOL GetStatusPane(int nIndex, PaneRecord& pane) const;
    BOOL SetStatusPane(int nIndex, const PaneRecord& pane);
    void RepositionControls();

protected:
    void OnSize(UINT nType, int cx, int cy);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    struct PaneControl {
        HWND hWnd;
        UINT nPaneID;
        BOOL bAutoDestroy;
    };
    BOOL Rebuild(const std::vector<PaneRecord>& panes, int iNewIndex);
    std::vector<std::unique_ptr<PaneControl>> m_controls;
};

} // namespace kestrel
