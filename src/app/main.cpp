// Demonstration frame on the window framework: a black view, two toolbars docked
// side by side at the bottom, a status bar, all from resources. The application
// shell replaces it.
#include "afxwin.h"
#include "demo/demo_ids.h"

namespace {

class CDemoView : public CWnd {
protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override {
        static CBrush black(RGB(0, 0, 0));
        cs.dwExStyle |= WS_EX_CLIENTEDGE;
        cs.style &= ~WS_BORDER;
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ::LoadCursorW(nullptr, IDC_ARROW),
                                           black, nullptr);
        return TRUE;
    }
    void OnPaint() {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(&rc);
        dc.SetTextColor(RGB(200, 200, 200));
        dc.SetBkMode(TRANSPARENT);
        dc.DrawText(L"No signal", &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDemoView, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

class CDemoPlayBar : public CToolBar {
public:
    CSliderCtrl slider;

protected:
    int OnCreate(LPCREATESTRUCTW cs) {
        if (CToolBar::OnCreate(cs) == -1) return -1;
        if (!LoadToolBar(IDR_DEMOPLAYBAR)) return -1;
        SetButtonInfo(0, ID_DEMO_SLIDER, TBBS_SEPARATOR, 450);
        CRect r;
        GetItemRect(0, &r);
        r.top += 2;
        r.bottom -= 2;
        return slider.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_BOTH | TBS_NOTICKS, r, this, ID_DEMO_SLIDER) ? 0
                                                                                                                 : -1;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDemoPlayBar, CToolBar)
    ON_WM_CREATE()
END_MESSAGE_MAP()

class CDemoFrame : public CFrameWnd {
protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override {
        if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
        cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
        return TRUE;
    }
    int OnCreate(LPCREATESTRUCTW cs) {
        if (CFrameWnd::OnCreate(cs) == -1) return -1;
        if (!view.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this,
                           AFX_IDW_PANE_FIRST))
            return -1;
        if (!status.Create(this)) return -1;
        const UINT panes[] = {ID_SEPARATOR, ID_DEMO_PANE_TIME, ID_DEMO_PANE_REC, ID_DEMO_PANE_FORMAT};
        status.SetIndicators(panes, 4);
        status.SetPaneText(0, L"Framework demonstration");
        const DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;
        if (!mainBar.CreateEx(this, TBSTYLE_FLAT, style, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR)) return -1;
        mainBar.LoadBitmap(IDB_DEMOMAINBAR);
        const UINT buttons[] = {ID_DEMO_FULLSCREEN, ID_DEMO_HALF, ID_DEMO_FULL, ID_DEMO_SETTINGS, ID_SEPARATOR,
                                ID_SEPARATOR, ID_DEMO_PLAY, ID_DEMO_STEP, ID_DEMO_PAUSE, ID_DEMO_STOP,
                                ID_DEMO_RECORD, ID_DEMO_SNAPSHOT};
        mainBar.SetButtons(buttons, 12);
        if (!playBar.CreateEx(this, TBSTYLE_FLAT, style, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR)) return -1;
        playBar.slider.SetRange(0, 100);
        playBar.slider.SetPos(30);
        mainBar.EnableDocking(CBRS_ALIGN_ANY);
        playBar.EnableDocking(CBRS_ALIGN_ANY);
        EnableDocking(CBRS_ALIGN_ANY);
        DockControlBar(&mainBar);
        CRect r;
        mainBar.GetWindowRect(&r);
        r.OffsetRect(1, 0);
        DockControlBar(&playBar, AFX_IDW_DOCKBAR_BOTTOM, &r);
        LoadAccelTable(IDR_DEMOACCEL);
        SetTimer(1, 1000, nullptr);
        return 0;
    }
    void OnTimer(UINT_PTR) {
        ++seconds;
        status.SetPaneText(1, StrFormat(L"%02d:%02d:%02d.%03d", seconds / 3600, seconds / 60 % 60, seconds % 60, 0));
    }
    void OnCommand(UINT id) { status.SetPaneText(0, AfxLoadString(id)); }
    void OnUpdateCommand(CCmdUI* ui) {
        // Stop and the playback commands wait for a file; everything else is live.
        ui->Enable(ui->m_nID < ID_DEMO_PLAY || ui->m_nID == ID_DEMO_RECORD || ui->m_nID == ID_DEMO_SNAPSHOT);
        ui->SetCheck(ui->m_nID == ID_DEMO_FULL);
    }

    CDemoView view;
    CStatusBar status;
    CToolBar mainBar;
    CDemoPlayBar playBar;
    int seconds = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDemoFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_COMMAND_RANGE(ID_DEMO_FULLSCREEN, ID_DEMO_SNAPSHOT, &CDemoFrame::OnCommand)
    ON_UPDATE_COMMAND_UI_RANGE(ID_DEMO_FULLSCREEN, ID_DEMO_SNAPSHOT, &CDemoFrame::OnUpdateCommand)
END_MESSAGE_MAP()

class CDemoApp : public CWinApp {
public:
    CDemoApp() : CWinApp(L"Kestrel") {}
    BOOL InitInstance() override {
        INITCOMMONCONTROLSEX icc{8, 0xFF};
        ::InitCommonControlsEx(&icc);
        auto* frame = new CDemoFrame;
        if (!frame->LoadFrame(IDR_DEMOFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) return FALSE;
        m_pMainWnd = frame;
        frame->SetWindowPos(nullptr, 100, 100, 1000, 680, SWP_NOZORDER);
        frame->ShowWindow(m_nCmdShow);
        frame->UpdateWindow();
        return TRUE;
    }
};

CDemoApp theApp;

} // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
