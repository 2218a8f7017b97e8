// The caption-less window that shows the picture alone, sized with the picture's
// ratio or maximised over the monitor. While it is active it is the engine's
// video window and the main window is hidden.
#pragma once

#include "afxwin.h"

namespace kestrel {

class CMainFrame;

class CFullFrameWnd : public CWnd {
public:
    CFullFrameWnd() = default;
    // Called by the main frame right after it creates this window; the sizing and
    // cursor handlers rely on it being set by then.
    void SetOwnerFrame(CMainFrame* pFrame) { pOwnerFrame = pFrame; }
    // Creates the hidden popup: class with CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, arrow
    // cursor, black brush, no icon; WS_POPUP | WS_THICKFRAME, WS_EX_APPWINDOW.
    BOOL CreateFullFrame(const std::wstring& strTitle);

    // The corner under the cursor at the last hit test (0 none or an edge, 1 top-right,
    // 2 bottom-right, 3 bottom-left, 4 top-left) and whether a sizing drag is running.
    int GetCorner() const { return iCorner; }
    bool IsSizing() const { return bSizing; }

protected:
    void OnPaint();
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnSize(UINT nType, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    void OnSizing(UINT fwSide, LPRECT pRect);
    LRESULT OnNcHitTest(CPoint point);
    void OnNcLButtonDown(UINT nHitTest, CPoint point);
    void OnNcMouseMove(UINT nHitTest, CPoint point);
    void OnNcLButtonUp(UINT nHitTest, CPoint point);
    void OnExitSizeMove();
    void OnClose();
    DECLARE_MESSAGE_MAP()

private:
    // Sets the cursor and the corner for a non-client hit code.
    void SetCursorForHit(UINT nHitTest);
    // The owner's bMaintainAspRt: custom corner cursors and the ratio held while sizing.
    bool KeepsAspect() const;

    CMainFrame* pOwnerFrame = nullptr;
    bool bSizing = false;
    int iCorner = 0;
    int nFrameW = 0;
    int nFrameH = 0;
};

} // namespace kestrel
