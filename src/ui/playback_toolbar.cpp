/*
 * Places a slider over the toolbar's first item and turns its scroll messages into a drag flag and
 * a seek on the owner frame. The seek is skipped while no owner is set.
 */
#include "src/ui/playback_toolbar.h"

#include "lang/resource.h"
#include "src/ui/main_frame.h"

namespace kestrel {

BEGIN_MESSAGE_MAP(CPlaybackToolBar, CToolBar)
    ON_WM_CREATE()
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

int CPlaybackToolBar::OnCreate(LPCREATESTRUCTW lpCreateStruct) {
    if (CToolBar::OnCreate(lpCreateStruct) == -1) return -1;
    if (!LoadToolBar(IDR_PLAYBACK_BAR)) return -1;
    // Widens item 0 into a 450-pixel separator, which must happen before its rectangle is read for
    // the slider.
    SetButtonInfo(0, ID_PLAY_SLIDER, TBBS_SEPARATOR, 450);
    CRect rc;
    GetItemRect(0, &rc);
    rc.top += 2;
    rc.bottom -= 2;
    return slider.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, rc, this,
                         ID_PLAY_SLIDER)
               ? 0
               : -1;
}

void CPlaybackToolBar::OnHScroll(UINT nSBCode, UINT nPos, CWnd* pScrollBar) {
    if (pScrollBar && pScrollBar->GetSafeHwnd() == slider.GetSafeHwnd()) {
        // Dragging just raises the flag; the seek waits for the release, which also lowers it.
        if (nSBCode == SB_THUMBTRACK) {
            bDragging = TRUE;
        } else if (nSBCode == SB_THUMBPOSITION) {
            bDragging = FALSE;
            if (pOwnerFrame) pOwnerFrame->engine.SeekTo(static_cast<long>(nPos));
        }
    }
    CToolBar::OnHScroll(nSBCode, nPos, pScrollBar);
}

} // namespace kestrel
