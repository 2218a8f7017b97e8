// The playback toolbar: its buttons issue the playback commands; its first item is
// a position slider in whole seconds that seeks where the thumb is released.
#pragma once

#include "afxwin.h"

namespace kestrel {

class CMainFrame;

class CPlaybackToolBar : public CToolBar {
public:
    CPlaybackToolBar() = default;
    void SetOwnerFrame(CMainFrame* pFrame) { pOwnerFrame = pFrame; }
    BOOL IsDragging() const { return bDragging; }

    CSliderCtrl slider;

protected:
    int OnCreate(LPCREATESTRUCTW lpCreateStruct);
    void OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar);
    DECLARE_MESSAGE_MAP()

private:
    CMainFrame* pOwnerFrame = nullptr;
    BOOL bDragging = FALSE;
};

} // namespace kestrel
