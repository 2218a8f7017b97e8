// The main window's message map, command routing and update-UI rules, and the
// commands that act on a running graph: stop, frame step, pause, jumps.
#include "src/ui/main_frame.h"

#include <dbt.h>

#include "interfaces/board.h"
#include "lang/resource.h"
#include "src/engine/device_discovery.h"
#include "src/ui/geometry.h"
#include "src/ui/playback_rules.h"

namespace kestrel {

// The ids ending in _2 share the handler of their partner. The tooltip ranges span all 16-bit ids,
// so one handler serves every tool, and each update range funnels into a single method that either
// switches on the id or ignores it.
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_WM_SETFOCUS()
    ON_WM_GETMINMAXINFO()
    ON_WM_MOVE()
    ON_WM_SIZE()
    ON_WM_SIZING()
    ON_WM_EXITSIZEMOVE()
    ON_WM_NCHITTEST()
    ON_WM_NCMOUSEMOVE()
    ON_WM_NCLBUTTONDOWN()
    ON_WM_NCLBUTTONUP()
    ON_WM_DEVICECHANGE()
    ON_MESSAGE(WM_POWERBROADCAST, &CMainFrame::OnPowerBroadcast)
    ON_MESSAGE(WM_KT_GRAPHNOTIFY, &CMainFrame::OnGraphNotify)
    ON_MESSAGE(WM_KT_PLAYCOMPLETE, &CMainFrame::OnPlayComplete)
    ON_MESSAGE(WM_KT_STEPCOMPLETE, &CMainFrame::OnStepComplete)
    ON_MESSAGE(WM_KT_FORMAT, &CMainFrame::OnFormatPresent)
    ON_MESSAGE(WM_KT_NOSIGNAL, &CMainFrame::OnSignalLost)
    ON_COMMAND(ID_VIEW_FULLSCREEN, &CMainFrame::OnFullScreen)
    ON_COMMAND(ID_VIEW_FULLSCREEN_MAX, &CMainFrame::OnFullScreenMax)
    ON_COMMAND(ID_VIEW_HALFSIZE, &CMainFrame::OnSizeHalf)
    ON_COMMAND(ID_VIEW_FULLSIZE, &CMainFrame::OnSizeFull)
    ON_COMMAND(ID_VIEW_KEEPASPECT, &CMainFrame::OnToggleAspect)
    ON_COMMAND(ID_PLAY, &CMainFrame::OnOpenPlay)
    ON_COMMAND(ID_PLAY_2, &CMainFrame::OnOpenPlay)
    ON_COMMAND(ID_FRAMESTEP, &CMainFrame::OnFrameStep)
    ON_COMMAND(ID_FRAMESTEP_2, &CMainFrame::OnFrameStep)
    ON_COMMAND(ID_PAUSE, &CMainFrame::OnPause)
    ON_COMMAND(ID_PAUSE_2, &CMainFrame::OnPause)
    ON_COMMAND(ID_STOP, &CMainFrame::OnStop)
    ON_COMMAND(ID_STOP_2, &CMainFrame::OnStop)
    ON_COMMAND(ID_NOTHING, &CMainFrame::OnNothing)
    ON_COMMAND(ID_RECORD, &CMainFrame::OnRecord)
    ON_COMMAND(ID_RECORD_2, &CMainFrame::OnRecord)
    ON_COMMAND(ID_SNAPSHOT, &CMainFrame::OnSnapshot)
    ON_COMMAND(ID_SNAPSHOT_2, &CMainFrame::OnSnapshot)
    ON_COMMAND(ID_JUMP_BACK, &CMainFrame::OnJumpBack)
    ON_COMMAND(ID_JUMP_FORWARD, &CMainFrame::OnJumpForward)
    ON_COMMAND(ID_SETTINGS, &CMainFrame::OnSettings)
    ON_COMMAND(ID_SETTINGS_2, &CMainFrame::OnSettings)
    ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, &CMainFrame::OnToolTipNeedText)
    ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTA, 0, 0xFFFF, &CMainFrame::OnToolTipNeedText)
    ON_UPDATE_COMMAND_UI_RANGE(ID_VIEW_FULLSCREEN, 32980, &CMainFrame::OnUpdateCommands)
    ON_UPDATE_COMMAND_UI_RANGE(500, 505, &CMainFrame::OnUpdatePanes)
END_MESSAGE_MAP()

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The view is offered each command before the frame's own map, and whatever it handles stops
    // there. Before the view window exists, commands go straight to the frame.
    if (wndView.GetSafeHwnd() && wndView.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CMainFrame::PreTranslateMessage(MSG* pMsg) {
    // Accelerators are translated against the frame, so the resulting command arrives here even
    // when a child window has the focus. Without a table, keys take the base class path.
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && hAccel &&
        ::TranslateAcceleratorW(m_hWnd, hAccel, pMsg))
        return TRUE;
    return CFrameWnd::PreTranslateMessage(pMsg);
}

void CMainFrame::OnSetFocus(CWnd*) {
    // The frame does not keep the focus itself; keyboard input belongs to the view.
    if (wndView.GetSafeHwnd()) wndView.SetFocus();
}

BOOL CMainFrame::OnToolTipNeedText(UINT, NMHDR* pNMHDR, LRESULT* pResult) {
    UINT_PTR id = pNMHDR->idFrom;
    const bool wide = pNMHDR->code == TTN_NEEDTEXTW;
    const UINT flags = wide ? reinterpret_cast<NMTTDISPINFOW*>(pNMHDR)->uFlags
                            : reinterpret_cast<NMTTDISPINFOA*>(pNMHDR)->uFlags;
    // With this flag idFrom is the tool's window handle, not an id. The control id taken from it
    // doubles as the string-table id of the tip.
    if (flags & TTF_IDISHWND) id = static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(id)));
    if (id == 0) return FALSE;
    const std::wstring text = AfxLoadString(static_cast<UINT>(id));
    if (wide) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(pNMHDR);
        // szText holds 80 characters; lstrcpyn cuts longer text and still terminates it.
        lstrcpynW(info->szText, text.c_str(), 80);
    } else {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(pNMHDR);
        lstrcpynA(info->szText, NarrowAcp(text).c_str(), 80);
    }
    *pResult = 0;
    ::SetWindowPos(pNMHDR->hwndFrom, HWND_TOP, 0, 0, 0, 0,
                   SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
    return TRUE;
}

namespace {

bool FitsScreen(SIZE size) {
    return size.cx <= ::GetSystemMetrics(SM_CXSCREEN) && size.cy <= ::GetSystemMetrics(SM_CYSCREEN);
}

} // namespace

void CMainFrame::OnUpdateCommands(CCmdUI* pCmdUI) {
    // This is just a default: the cases below call Enable again and override it, so it lasts for
    // ids the switch does not list.
    if (!bStarted) pCmdUI->Enable(FALSE);
    const int state = engine.GetState();
    const DevSettings& s = Settings();
    const bool autorec = s.bAutoRecOnVSync != 0;
    switch (pCmdUI->m_nID) {
    case ID_VIEW_FULLSCREEN: pCmdUI->Enable(TRUE); break;
    case ID_VIEW_HALFSIZE:
        // Formats 10 to 19 are the ones with a separate half size. The test uses the size of the
        // whole window, not of the picture alone.
        pCmdUI->Enable(iCurFormat >= 10 && iCurFormat <= 19 && FitsScreen(WindowSizeForFormat(FALSE)));
        break;
    case ID_VIEW_FULLSIZE: pCmdUI->Enable(iCurFormat != 99 && FitsScreen(WindowSizeForFormat(TRUE))); break;
    case ID_VIEW_KEEPASPECT:
        pCmdUI->Enable(iCurFormat != 99);
        pCmdUI->SetCheck(s.bMaintainAspRt ? 1 : 0);
        break;
    case ID_SETTINGS: pCmdUI->Enable(state != kStateBusy && state != kStateRecording); break;
    case ID_PLAY: {
        bool on = false;
        if (!autorec) {
            // During playback Play is offered in slow motion, at the end of the file (phase 1) or
            // when paused (phase 2), but not while already running normally. In other states it
            // needs an idle program.
            if (state == kStatePlayback) on = bSlowMotion || iPlayPhase == 1 || iPlayPhase == 2;
            else if (state != kStateBusy && state != kStateRecording) on = !bBusy;
        }
        pCmdUI->Enable(on);
        break;
    }
    case ID_FRAMESTEP: pCmdUI->Enable(state == kStatePlayback && engine.CanFrameStep()); break;
    case ID_PAUSE:
        pCmdUI->Enable(state == kStatePlayback);
        pCmdUI->SetCheck(iPlayPhase == 2 ? 1 : 0);
        break;
    case ID_STOP: pCmdUI->Enable(autorec || state == kStateRecording || state == kStatePlayback); break;
    case ID_RECORD:
    // Manual recording is barred while automatic recording is switched on.
    case ID_AUTOREC_STATE: pCmdUI->Enable(!autorec && state == kStatePreview); break;
    case ID_SNAPSHOT:
        pCmdUI->Enable(state == kStatePreview || state == kStateRecording || state == kStatePlayback);
        break;
    default: break;
    }
}

void CMainFrame::OnUpdatePanes(CCmdUI*) {
    // Visibility is refreshed with the pane updates, so code that changes bBusy need not touch the
    // progress bar for it to follow.
    if (pProgress && pProgress->GetSafeHwnd()) pProgress->ShowWindow(bBusy ? SW_SHOW : SW_HIDE);
}

void CMainFrame::OnStop() {
    const int state = engine.GetState();
    DevSettings& s = Settings();
    if (state == kStateRecording) {
        engine.StopPreview(true);
        ShowRecordTime();
        // Killed before the question below, because a message box keeps dispatching messages and
        // the timer would go on firing behind it.
        KillTimer(kTimerRecording);
        SetTimer(kTimerRecCleared, 2000, nullptr);
        if (s.bAutoRecOnVSync) {
            const int answer = ::MessageBoxW(m_hWnd, AfxLoadString(IDS_ASK_KEEP_AUTOREC).c_str(),
                                             AfxLoadString(IDS_ASK_KEEP_AUTOREC_CAP).c_str(),
                                             MB_YESNO | MB_ICONQUESTION);
            if (answer == IDNO) {
                s.bAutoRecOnVSync = 0;
                KillTimer(kTimerAutoRecBlink);
                SetPaneText(ID_PANE_RECTEXT, L" ");
            }
        }
        // Polling is released after the answer, when bAutoRecOnVSync already has its final value.
        engine.SetPollSuspended(false);
        engine.ResetPollCounters(true);
    } else if (state == kStatePlayback) {
        engine.StopPlayback();
        KillTimer(kTimerPlayFormat);
        // No step of the gone graph may be left pending.
        KillTimer(kTimerFrameStep);
        bSlowMotion = FALSE;
        for (UINT pane : {0u, static_cast<UINT>(ID_PANE_RECTEXT), static_cast<UINT>(ID_PANE_TIME),
                          static_cast<UINT>(ID_PANE_FORMAT)})
            SetPaneText(pane, L" ");
        wndPlaybackBar.slider.EnableWindow(FALSE);
        engine.ResetPollCounters(false);
    }
    // Reached in every state, even when nothing was stopped. The window currently used for the
    // picture is the one repainted, which clears the last image.
    if (bFullScreen) wndFullScreen.InvalidateRect(nullptr, TRUE);
    else wndView.InvalidateRect(nullptr, TRUE);
    wndPlaybackBar.slider.SetPos(0);
}

void CMainFrame::OnFrameStep() {
    if (engine.GetState() != kStatePlayback) return;
    // The first command pauses the graph and asks for one frame; if the pause fails, nothing
    // changes. OnStepComplete then arms the timer that paces the following steps, so slow motion
    // keeps itself going until bSlowMotion is cleared.
    if (!bSlowMotion) {
        if (!engine.PlaybackControl(CDSCap::kPlayPause)) return;
        iSlowSpeed = 0;
        engine.FrameStep(1);
        bSlowMotion = TRUE;
        engine.Mute(true);
    } else {
        // The armed step is dropped, so it cannot follow at the old pace right after the one
        // requested here. Repeated commands take the speed through 0, 1, 2 and back to 0.
        KillTimer(kTimerFrameStep);
        iSlowSpeed = (iSlowSpeed + 1) % 3;
        engine.FrameStep(1);
    }
}

void CMainFrame::OnPause() {
    if (engine.GetState() != kStatePlayback) return;
    // Phase 0 is running, 1 is ended and rewound, and 2 is paused. The phase changes to paused or
    // running by PlaybackControl just when that call succeeds.
    if (iPlayPhase == 0) {
        if (engine.PlaybackControl(CDSCap::kPlayPause)) {
            iPlayPhase = 2;
            if (bSlowMotion) KillTimer(kTimerFrameStep);  // no step after the pause
        }
    } else if (bSlowMotion) {
        // Slow motion resumes with a step instead of a run command; its completion arms the timer
        // again.
        engine.FrameStep(1);
        iPlayPhase = 0;
    } else if (engine.PlaybackControl(CDSCap::kPlayRun)) {
        iPlayPhase = 0;
    }
}

void CMainFrame::OnJumpBack() { engine.SkipSeconds(false, nPlayDuration); }
void CMainFrame::OnJumpForward() { engine.SkipSeconds(true, nPlayDuration); }

LRESULT CMainFrame::OnPlayComplete(WPARAM, LPARAM) {
    engine.PlaybackControl(CDSCap::kPlayRewindStop);
    // The state that lets OnUpdateCommands offer Play again and makes the next OnPause start the
    // graph.
    iPlayPhase = 1;
    wndPlaybackBar.slider.SetPos(0);
    return 0;
}

LRESULT CMainFrame::OnStepComplete(WPARAM, LPARAM) {
    // A step already under way when the user pauses still completes; the phase test keeps it from
    // arming the timer again. OnPause itself removes a timer that was armed earlier.
    if (bSlowMotion && iPlayPhase != 2) SetTimer(kTimerFrameStep, SlowStepPeriod(iSlowSpeed), nullptr);
    return 0;
}

LRESULT CMainFrame::OnGraphNotify(WPARAM, LPARAM) {
    engine.HandleGraphEvents();
    return 0;
}

LRESULT CMainFrame::OnPowerBroadcast(WPARAM wParam, LPARAM) {
    switch (wParam) {
    case PBT_APMQUERYSUSPEND:
    case PBT_APMSUSPEND:
        // Polling is suspended first, so no new poll is let through while the preview is being
        // stopped.
        engine.SetPollSuspended(true);
        engine.StopPreview(true);
        break;
    // A refused suspend and a resume are undone alike. Windows can send more than one resume event
    // for a single wake-up, so this branch must tolerate being run repeatedly.
    case PBT_APMQUERYSUSPENDFAILED:
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMEAUTOMATIC:
        engine.SetPollSuspended(false);
        engine.ResetPollCounters(false);
        break;
    default: break;
    }
    // For a suspend query, TRUE grants the request.
    return TRUE;
}

BOOL CMainFrame::OnDeviceChange(UINT nEventType, DWORD_PTR) {
    if (nEventType != DBT_DEVNODES_CHANGED) return 0;
    // The event does not say which device changed, so the board itself is looked up.
    const bool present = DevicePresent(kestrel_board::kDeviceDescription, kestrel_board::kCaptureInterfaceClass);
    if (!DeviceChangeMeansLoss(nEventType, present, bDeviceLost)) return 0;
    // Set before the message box, which dispatches further device events; they then find the loss
    // already recorded.
    bDeviceLost = TRUE;
    ::Sleep(2000);
    ::MessageBoxW(m_hWnd, AfxLoadString(IDS_DEVICE_REMOVED).c_str(), AfxLoadString(IDS_WARNING_CAPTION).c_str(),
                  MB_ICONEXCLAMATION | MB_OK);
    // Sent, not posted, so the close is handled before this returns; nothing after it should touch
    // the frame.
    SendMessage(WM_CLOSE);
    return 0;
}

} // namespace kestrel
