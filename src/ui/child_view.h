// The video view: the engine's renderer draws into it; it forwards painting and
// resizing to the engine and turns mouse actions into moves of the main window.
#pragma once

#include "afxwin.h"

namespace kestrel {

class CMainFrame;

class CChildView : public CWnd {
public:
    CChildView() = default;
    void SetOwnerFrame(CMainFrame* pFrame) { pOwnerFrame = pFrame; }

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    void OnPaint();
    void OnSize(UINT nType, int cx, int cy);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    CMainFrame* pOwnerFrame = nullptr;
};

} // namespace kestrel
