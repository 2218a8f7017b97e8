// CFrameWnd: a top-level window with a title, icon, optional menu and
// accelerators from one resource id, bars docked along its edges (rows of
// toolbars on any side, status bar outermost), and a view filling the rest as
// child AFX_IDW_PANE_FIRST. Commands go to the view first, then the frame, then
// the application. Frame objects live on the heap: they delete themselves when
// their window is gone.
#pragma once
#include <vector>

#include "controlbar.h"

struct CCreateContext {
    CWnd* m_pCurrentFrame = nullptr;
};

class CFrameWnd : public CWnd {
public:
    static const CRect rectDefault;

    CFrameWnd() = default;
    ~CFrameWnd() override;

    // Title from string nIDResource (text before any '\n'), icon, menu and
    // accelerator table nIDResource when they exist in the resource module.
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, HMENU hMenu = nullptr,
                DWORD dwExStyle = 0, CCreateContext* pContext = nullptr);
    BOOL LoadAccelTable(UINT nIDResource);
    HACCEL m_hAccelTable = nullptr;

    // The frame's title. With FWS_ADDTOTITLE the window text follows a changed
    // title at the next idle time; SetWindowText alone is kept until then.
    void SetTitle(const std::wstring& title) { m_strTitle = title; }
    const std::wstring& GetTitle() const { return m_strTitle; }
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);

    // The view: set explicitly, or the child with id AFX_IDW_PANE_FIRST.
    CWnd* GetActiveView() const;
    void SetActiveView(CWnd* pView) { m_pViewActive = pView; }

    // ---- bars -------------------------------------------------------------------------
    // Lays out the visible bars (undocked ones in creation order, then the docked
    // rows top, bottom, left, right, each side's first row outermost) and gives
    // the view the rest.
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    // Sides on which bars may dock.
    void EnableDocking(DWORD dwDockStyle) { m_dwDockStyle = dwDockStyle & CBRS_ALIGN_ANY; }
    // Docks on side nDockBarID (AFX_IDW_DOCKBAR_*; 0: the bar's CBRS_ALIGN style,
    // tested top, bottom, left, right). With lpRect (screen coordinates) the bar
    // joins the row that rectangle lies in, at its position along the row;
    // otherwise it starts a new row.
    void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, LPCRECT lpRect = nullptr);
    void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
    CControlBar* GetControlBar(UINT nID) const;
    // Rows of docked bars on side nDockBarID, outermost first.
    std::vector<std::vector<CControlBar*>> GetDockRows(UINT nDockBarID) const;
    // Every bar's update-UI, as the idle time runs it.
    void OnIdleUpdateCmdUI();
    BOOL m_bAutoMenuEnable = TRUE;   // bar items without a handler are disabled

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    void PostNcDestroy() override { delete this; }

protected:
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd* pOldWnd);
    // Tooltip text of a bar item: string resource idFrom (the part after '\n' when
    // there is one), at most 80 characters.
    BOOL OnToolTipText(UINT nID, NMHDR* pNMHDR, LRESULT* pResult);
    LRESULT OnIdleUpdateCmdUIMessage(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    friend class CControlBar;
    void AddControlBar(CControlBar* pBar);
    void RemoveControlBar(CControlBar* pBar);
    static int SideIndex(UINT nDockBarID);

    std::vector<CControlBar*> m_listControlBars;
    std::vector<std::vector<CControlBar*>> m_rows[4];   // top, bottom, left, right
    DWORD m_dwDockStyle = 0;
    CWnd* m_pViewActive = nullptr;
    std::wstring m_strTitle;
    std::wstring m_strAppliedTitle;
    bool m_bInRecalcLayout = false;
    bool m_bLayoutDirty = false;
    std::vector<std::pair<CControlBar*, bool>> m_laidOut;   // bars and their visibility at the last layout
};
