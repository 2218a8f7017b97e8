// CToolBar: a docking bar over the common toolbar control. Buttons come from an
// RT_TOOLBAR resource and its bitmap, or from a bitmap strip and an id list;
// their enabled and checked states follow the frame's update-UI handlers; a
// separator can be widened to host a child control (a slider, say).
#pragma once
#include "controlbar.h"

class CToolBar : public CControlBar {
public:
    CToolBar() = default;
    ~CToolBar() override;

    BOOL Create(CWnd* pParentWnd, DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT nID = AFX_IDW_TOOLBAR);
    // dwCtrlStyle: TBSTYLE_*; dwStyle: window and CBRS_* styles (CBRS_TOOLTIPS
    // gives the buttons tooltips, whose texts the frame loads by command id).
    BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = TBSTYLE_FLAT,
                  DWORD dwStyle = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect rcBorders = CRect(0, 0, 0, 0),
                  UINT nID = AFX_IDW_TOOLBAR);

    // RT_TOOLBAR resource nIDResource (version 1: image width, height, item
    // count, command ids with 0 for separators) and bitmap nIDResource.
    BOOL LoadToolBar(UINT nIDResource);
    BOOL LoadBitmap(UINT nIDResource);
    // Image strip of m_sizeImage cells; silver (192,192,192) is transparent. The
    // toolbar takes the bitmap.
    BOOL SetBitmap(HBITMAP hbmImageWell);
    // Buttons for the ids (0: separator), images in order; a null array makes
    // nIDCount separators for SetButtonInfo to fill.
    BOOL SetButtons(const UINT* lpIDArray, int nIDCount);
    void SetSizes(SIZE sizeButton, SIZE sizeImage);

    int GetCount() const;
    int CommandToIndex(UINT nIDFind) const;
    UINT GetItemID(int nIndex) const;
    void GetItemRect(int nIndex, LPRECT lpRect) const;
    // TBBS_* style and state of a button.
    UINT GetButtonStyle(int nIndex) const;
    void SetButtonStyle(int nIndex, UINT nStyle);
    void GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const;
    // For TBBS_SEPARATOR, iImage is the separator's width in pixels.
    void SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage);

    CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;
    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    void OnOrientationChanged(bool bHorz) override;

protected:
    HIMAGELIST m_hImageList = nullptr;
    CSize m_sizeButton{23, 22};
    CSize m_sizeImage{16, 15};

    DECLARE_MESSAGE_MAP()
};
