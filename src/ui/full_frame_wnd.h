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
    void SetOwnerFrame(CMainFrame* pFrame) { pOwnerFrame = pFrame; }
    // Creates the popup: class with CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, arrow
    // cursor, black brush, no icon; WS_POPUP | WS_THICKFRAME, WS_EX_APPWINDOW.
    BOOL CreateFullFrame(const std::wstring& strTitle);

protected:
    void OnPaint();
    void OnSize(UINT nType, int cx, int cy);
    DECLARE_MESSAGE_MAP()

    CMainFrame* pOwnerFrame = nullptr;
};

} // namespace kestrel
