// Creation and destruction of the main window, its bars and the busy indicator.
#include "src/ui/main_frame.h"

#include "lang/resource.h"
#include "src/engine/engine_errors.h"

namespace kestrel {

// Creates the frame's windows, starts the engine and takes both down again. OnCreate sets up the
// full-screen popup, the view, the engine, the status bar and the toolbars in that order, then
// restores the placement. Engine polling stays suspended from Init until PostLastFormat, when the
// bars exist. OnDestroy saves the settings, stops the engine and turns desktop composition back
// on, guided by bStarted and nComposition. ShowBusy and the pane text methods work on the status
// bar built here.
LONG g_lLastTrigger = 999;

namespace {

constexpr UINT kMainButtons[] = {ID_VIEW_FULLSCREEN, ID_VIEW_HALFSIZE, ID_VIEW_FULLSIZE, ID_SETTINGS,
                                 ID_SEPARATOR,       ID_SEPARATOR,     ID_PLAY,          ID_FRAMESTEP,
                                 ID_PAUSE,           ID_STOP,          ID_RECORD,        ID_SNAPSHOT};
// Runs parallel to kMainButtons: entry i is the image of button i, so a change to one table needs
// the same change in the other. Entries 4 and 5 are -1 because separators stand there.
constexpr int kMainImages[] = {IMG_FULLSCREEN, IMG_HALFSIZE, IMG_FULLSIZE, IMG_SETTINGS,
                               -1,             -1,           IMG_PLAY,     IMG_FRAMESTEP,
                               IMG_PAUSE,      IMG_STOP,     IMG_RECORD,   IMG_SNAPSHOT};
constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_TOOLTIPS | CBRS_SIZE_DYNAMIC;

} // namespace

BEGIN_MESSAGE_MAP(CMainFrame::CExtStatusBarProgressCtrl, CProgressCtrl)
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void CMainFrame::CExtStatusBarProgressCtrl::OnTimer(UINT_PTR) {
    // ShowBusy sets timer 0 on this control's own handle, so the ticks arrive here and not in the
    // frame.
    StepIt();
    Default();
}

void CMainFrame::CExtStatusBarProgressCtrl::OnDestroy() {
    ::KillTimer(m_hWnd, 0);
    Default();
}

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
    // Both controls are made with new in BuildStatusBar and belong to the frame.
    delete pProgress;
    delete pSpareIconCtl;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    // Cleared after the base call, so that an edge added by the base does not survive.
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    cs.lpszClass = AfxRegisterWndClass(0, nullptr, nullptr, nullptr);
    // The frame has no menu bar: drop the menu loaded with the frame resource.
    if (cs.hMenu) {
        ::DestroyMenu(cs.hMenu);
        cs.hMenu = nullptr;
    }
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCTW lpCreateStruct) {
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;

    std::wstring title = AfxLoadString(IDS_APP_TITLE);
    // iDevIndex counts from 0 and is negative when no device was asked for. The title counts from
    // 1, so index 0 is shown as 1.
    if (startupOpts.iDevIndex >= 0) {
        const std::wstring device = StrFormat(AfxLoadString(IDS_DEVICE_FMT).c_str(), startupOpts.iDevIndex + 1);
        title = StrFormat(L"%s - %s", title.c_str(), device.c_str());
    }
    wndFullScreen.CreateFullFrame(title);
    wndFullScreen.SetOwnerFrame(this);
    SetTitle(title);
    SetWindowText(title);
    wndView.SetOwnerFrame(this);

    nComposition = QueryComposition();
    // E_NOTIMPL from an old Windows is nonzero as well and gets here; EnableComposition tests its
    // function pointer before calling.
    if (nComposition) EnableComposition(FALSE);

    // An empty rectangle is enough: the ID AFX_IDW_PANE_FIRST makes the frame's layout give this
    // child the space that the bars leave.
    if (!wndView.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 0, 0), this,
                          AFX_IDW_PANE_FIRST))
        return -1;
    SetActiveView(&wndView);

    const int device = startupOpts.iDevIndex >= 0 ? startupOpts.iDevIndex : 0;
    engine.Setup(this, m_hWnd, device);
    // The store gets the same index as the engine, and gets it before Load, so that both work on
    // one device.
    settingsStore.iDevIndex = device;
    settingsStore.Load();
    DevSettings& s = Settings();

    if (!engine.Init(startupOpts.bSaveGraph != 0)) {
        const DWORD code = engine.GetLastError();
        std::wstring text = StrFormat(AfxLoadString(IDS_ERROR_CODE_FMT).c_str(), code);
        if (code == err::kXbarNotFound || code == 0x10000301)
            text += L"\n\n" + AfxLoadString(IDS_NO_BOARD_ADVICE);
        // This text replaces the whole message, error number included, while the codes above only
        // add advice to it.
        if (code == 0x10001460) text = AfxLoadString(IDS_DRIVER_MISMATCH);
        ::MessageBoxW(m_hWnd, text.c_str(), AfxLoadString(IDS_MSG_CAPTION).c_str(), MB_ICONEXCLAMATION);
        ::PostQuitMessage(1);
        // Returning 0 lets the window creation succeed, and the posted quit message ends the
        // message loop. bStarted is not set on this path, so OnDestroy skips engine.Shutdown.
        return 0;
    }

    engine.SetPollSuspended(true);
    LONG id = 0;
    engine.ReadBoardId(&id);
    engine.ReadBoardId2(&id);
    // A 0 means no renderer kind is set. The loops write through pointers into the settings record
    // itself, so later readers see the defaults 2 and 4 too.
    for (int* kind : {&s.iAudPvwRndrType, &s.iAudRecRndrType, &s.iAudPlyRndrType})
        if (*kind == 0) *kind = 2;
    for (int* kind : {&s.iVidPvwRndrType, &s.iVidRecRndrType, &s.iVidPlyRndrType})
        if (*kind == 0) *kind = 4;
    engine.SelectInput(0);
    // From here on OnDestroy shuts the engine down. That covers the -1 returns below, because
    // Windows destroys a window whose WM_CREATE fails.
    bStarted = TRUE;
    if (s.bAutoRecOnVSync) SetTimer(kTimerAutoRecBlink, 500, nullptr);

    bHasPlaybackBar = TRUE;
    if (!wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR)) return -1;
    const UINT text_pane[] = {ID_SEPARATOR};
    wndStatusBar.SetIndicators(text_pane, 1);
    BuildStatusBar();
    if (!BuildToolbars()) return -1;
    RedrawToolbars();

    hAccel = ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    // Needs the bars: without a usable saved placement the size is computed from the heights of
    // the toolbar and the status bar.
    RestoreWindowPlacement();
    PostLastFormat();
    SetTimer(kTimerTrigger, 100, nullptr);
    // The switch waits for a timer, so it happens in the message loop after the frame is complete.
    if (startupOpts.bFullScreen) SetTimer(kTimerFullScreenStart, 100, nullptr);
    return 0;
}

void CMainFrame::BuildStatusBar() {
    pSpareIconCtl = new CExtStatusBarStaticCtrl;
    pSpareIconCtl->Create(L"", WS_CHILD | WS_VISIBLE | SS_ICON | SS_CENTERIMAGE, CRect(0, 0, 30, 20),
                          &wndStatusBar, 0);
    for (UINT id : {ID_PANE_FORMAT, ID_PANE_RECTEXT, ID_PANE_TIME}) wndStatusBar.AddPane(id, 1);
    // Panes are addressed by ID through CommandToIndex, so the widths do not depend on where
    // AddPane puts a pane.
    wndStatusBar.SetPaneWidth(wndStatusBar.CommandToIndex(ID_PANE_TIME), 200);
    wndStatusBar.AddPane(ID_PANE_ICON, 1);
    wndStatusBar.SetPaneWidth(wndStatusBar.CommandToIndex(ID_PANE_ICON), 30);
    wndStatusBar.AddPaneControl(pSpareIconCtl->GetSafeHwnd(), ID_PANE_ICON, FALSE);
    wndStatusBar.AddPane(ID_PANE_SIGNAL, 1);
    wndStatusBar.SetPaneWidth(wndStatusBar.CommandToIndex(ID_PANE_SIGNAL), 200);
    pProgress = new CExtStatusBarProgressCtrl;
    pProgress->Create(WS_CHILD | WS_TABSTOP | PBS_SMOOTH | PBS_MARQUEE, CRect(0, 0, 0, 0), &wndStatusBar, 0);
    pProgress->SetRange(0, 100);
    pProgress->SetStep(1);
    wndStatusBar.AddPane(ID_PANE_PROGRESS, 1);
    wndStatusBar.SetPaneWidth(wndStatusBar.CommandToIndex(ID_PANE_PROGRESS), 100);
    wndStatusBar.AddPaneControl(pProgress->GetSafeHwnd(), ID_PANE_PROGRESS, FALSE);
}

BOOL CMainFrame::BuildToolbars() {
    if (!wndToolBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR)) return FALSE;
    // A toolbar button must be larger than its image to leave room for the border, hence 7 pixels
    // more each way.
    wndToolBar.SetSizes(CSize(KESTREL_TOOLBAR_IMAGE_CX + 7, KESTREL_TOOLBAR_IMAGE_CY + 7),
                        CSize(KESTREL_TOOLBAR_IMAGE_CX, KESTREL_TOOLBAR_IMAGE_CY));
    wndToolBar.LoadBitmap(IDB_MAIN_TOOLBAR);
    wndToolBar.SetButtons(kMainButtons, static_cast<int>(std::size(kMainButtons)));
    for (int i = 0; i < static_cast<int>(std::size(kMainButtons)); ++i) {
        if (kMainImages[i] < 0) continue;
        // SetButtons numbers the images by position, which would give ID_PLAY, the fifth real
        // button, image 4. This call sets the image from the table instead. Separators are skipped
        // above, as TBBS_BUTTON would turn them into buttons.
        wndToolBar.SetButtonInfo(i, kMainButtons[i], TBBS_BUTTON, kMainImages[i]);
    }
    if (!wndPlaybackBar.CreateEx(this, TBSTYLE_FLAT, kBarStyle, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR))
        return FALSE;
    wndPlaybackBar.SetOwnerFrame(this);
    // There is no range to move in until OnOpenPlay has started a file and enables the slider.
    wndPlaybackBar.slider.EnableWindow(FALSE);

    wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
    wndPlaybackBar.EnableDocking(CBRS_ALIGN_ANY);
    EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&wndToolBar);
    // The layout must run first, or GetWindowRect would not give the docked position of the main
    // bar.
    RecalcLayout();
    CRect rc;
    wndToolBar.GetWindowRect(&rc);
    // The playback bar is docked at the main bar's rectangle moved by one pixel, which puts it in
    // the same row, behind the main bar.
    rc.OffsetRect(1, 0);
    const DWORD align = wndToolBar.GetBarStyle();
    // The side follows the main bar's current alignment. With CBRS_BOTTOM from kBarStyle that is
    // AFX_IDW_DOCKBAR_BOTTOM.
    const UINT side = (align & CBRS_ALIGN_TOP)      ? AFX_IDW_DOCKBAR_TOP
                      : (align & CBRS_ALIGN_BOTTOM) ? AFX_IDW_DOCKBAR_BOTTOM
                      : (align & CBRS_ALIGN_LEFT)   ? AFX_IDW_DOCKBAR_LEFT
                                                    : AFX_IDW_DOCKBAR_RIGHT;
    DockControlBar(&wndPlaybackBar, side, &rc);
    RecalcLayout();
    return TRUE;
}

void CMainFrame::RedrawToolbars() {
    const UINT flags = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW;
    if (wndToolBar.GetSafeHwnd()) ::RedrawWindow(wndToolBar.GetSafeHwnd(), nullptr, nullptr, flags);
    if (bHasPlaybackBar && wndPlaybackBar.GetSafeHwnd())
        ::RedrawWindow(wndPlaybackBar.GetSafeHwnd(), nullptr, nullptr, flags);
}

void CMainFrame::PostLastFormat() {
    engine.SetPollSuspended(false);
    const DevSettings& s = Settings();
    // Only 1 to 19 count as a remembered format. For any other value, such as 0, nothing is primed
    // or posted and polling simply starts.
    if (s.iLastVidRes >= 1 && s.iLastVidRes <= 19) {
        engine.PrimePollAudio(s.iLastAudSmplRate);
        engine.PrimePollFormat(s.iLastVidRes);
        // Posted, not sent, so the format is handled after OnCreate has returned.
        PostMessage(WM_KT_FORMAT, static_cast<WPARAM>(s.iLastVidRes), static_cast<LPARAM>(s.iLastAudSmplRate));
    }
}

int CMainFrame::QueryComposition() {
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof(v);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ::GetVersionExW(&v);
#pragma GCC diagnostic pop
    // Gives 1 for on, 0 for off and E_NOTIMPL before version 6. If the version query fails, the
    // zeroed structure reads as version 0 and ends here too.
    if (v.dwMajorVersion < 6) return static_cast<int>(E_NOTIMPL);
    if (!hDwmLib) {
        hDwmLib = ::LoadLibraryW(L"dwmapi.dll");
        if (hDwmLib) {
            pfnDwmIsCompositionEnabled = reinterpret_cast<HRESULT(WINAPI*)(BOOL*)>(
                reinterpret_cast<void*>(::GetProcAddress(hDwmLib, "DwmIsCompositionEnabled")));
            pfnDwmEnableComposition = reinterpret_cast<HRESULT(WINAPI*)(UINT)>(
                reinterpret_cast<void*>(::GetProcAddress(hDwmLib, "DwmEnableComposition")));
            // Both functions or none: with one missing the library is released, so a later call
            // tries the load again.
            if (!pfnDwmIsCompositionEnabled || !pfnDwmEnableComposition) {
                ::FreeLibrary(hDwmLib);
                hDwmLib = nullptr;
                pfnDwmIsCompositionEnabled = nullptr;
                pfnDwmEnableComposition = nullptr;
            }
        }
    }
    BOOL enabled = FALSE;
    // The result code is not needed, because enabled starts as FALSE and a failed call counts as
    // off.
    if (pfnDwmIsCompositionEnabled) pfnDwmIsCompositionEnabled(&enabled);
    return enabled ? 1 : 0;
}

void CMainFrame::EnableComposition(BOOL bEnable) {
    if (pfnDwmEnableComposition) pfnDwmEnableComposition(bEnable ? 1u : 0u);
}

void CMainFrame::OnClose() {
    // Destroying the window inside the dialog's loop would delete this frame
    // under the running command.
    if (DeferCloseForSettings()) return;
    // Ignores a second WM_CLOSE while the first is being handled. The deferred case above returns
    // before the flag is set, because OnSettings posts WM_CLOSE again and that one has to get
    // through.
    if (bClosing) return;
    bClosing = TRUE;
    CFrameWnd::OnClose();
}

void CMainFrame::OnDestroy() {
    KillTimer(kTimerTrigger);
    settingsStore.SaveAll();
    if (bStarted) {
        // Cleared before the call, so that Shutdown is not entered twice.
        bStarted = FALSE;
        engine.Shutdown();
    }
    // Has to come before FreeLibrary, since the function called lives in that library.
    if (nComposition) EnableComposition(TRUE);
    if (hDwmLib) {
        ::FreeLibrary(hDwmLib);
        hDwmLib = nullptr;
    }
    if (wndFullScreen.GetSafeHwnd()) wndFullScreen.DestroyWindow();
    CFrameWnd::OnDestroy();
}

void CMainFrame::ShowBusy(BOOL bOn) {
    if (!pProgress || !pProgress->GetSafeHwnd()) return;
    if (bOn) {
        // Calls do not nest: after two with TRUE, a single FALSE ends the busy state. OnOpenPlay
        // also reads bBusy and opens no file while it is set.
        if (bBusy) return;
        pProgress->SetPos(0);
        // BuildStatusBar adds this pane at the start and the FALSE branch removes it, so it has to
        // be added again from the second run on.
        if (wndStatusBar.CommandToIndex(ID_PANE_PROGRESS) < 0) {
            wndStatusBar.AddPane(ID_PANE_PROGRESS, 1);
            wndStatusBar.SetPaneWidth(wndStatusBar.CommandToIndex(ID_PANE_PROGRESS), 100);
            wndStatusBar.AddPaneControl(pProgress->GetSafeHwnd(), ID_PANE_PROGRESS, FALSE);
        }
        ::KillTimer(pProgress->GetSafeHwnd(), 0);
        ::SetTimer(pProgress->GetSafeHwnd(), 0, 200, nullptr);
        bBusy = TRUE;
    } else {
        if (!bBusy) return;
        wndStatusBar.RemovePane(ID_PANE_PROGRESS);
        ::KillTimer(pProgress->GetSafeHwnd(), 0);
        bBusy = FALSE;
    }
}

void CMainFrame::SetPaneText(UINT nPaneID, const std::wstring& strText) {
    // An index of -1 stands for a missing bar or pane. The text is then dropped, so callers need
    // not check.
    const int index = wndStatusBar.GetSafeHwnd() ? wndStatusBar.CommandToIndex(nPaneID) : -1;
    if (index >= 0) wndStatusBar.SetPaneText(index, strText.c_str(), TRUE);
}

std::wstring CMainFrame::GetPaneText(UINT nPaneID) {
    const int index = wndStatusBar.GetSafeHwnd() ? wndStatusBar.CommandToIndex(nPaneID) : -1;
    return index >= 0 ? wndStatusBar.GetPaneText(index) : std::wstring();
}

int CMainFrame::AudioKind(int iSetting) const {
    // A startup value of 0 is a real choice and wins over the setting: with a setting of 2,
    // startup 0 gives 0 and startup -1 gives 2.
    return startupOpts.iAudRndrType >= 0 ? startupOpts.iAudRndrType : iSetting;
}

} // namespace kestrel
