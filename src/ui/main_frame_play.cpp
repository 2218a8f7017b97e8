// Playing a recorded file: the open command (which also resumes a paused, slowed
// or finished playback) and the position display.
#include "src/ui/main_frame.h"

#include "lang/resource.h"
#include "src/ui/playback_rules.h"

namespace kestrel {
namespace {

// Opens a recorded file and shows the play position, while the same command resumes a playback
// that is already loaded. OnOpenPlay branches on the engine state: in playback it only resumes,
// otherwise it asks for a file, starts it and resets the frame's playback state. iPlayPhase and
// bSlowMotion tell it what a resume has to undo. ShowPlayTime relies on nPlayDuration, which is
// set on opening.
CWnd& VideoWindow(CMainFrame& frame) {
    if (frame.bFullScreen) return frame.wndFullScreen;
    return frame.wndView;
}

} // namespace

void CMainFrame::OnOpenPlay() {
    const int state = engine.GetState();
    if (state == kStatePlayback) {
        if (bSlowMotion) {
            bSlowMotion = FALSE;
            engine.Mute(false);
            KillTimer(kTimerFrameStep);
            // The phase goes back to 0 only if the engine accepts the command, so after a failure
            // the old phase is still known.
            if (engine.PlaybackControl(CDSCap::kPlayRun)) iPlayPhase = 0;
        } else if (iPlayPhase == 2) {
            if (engine.PlaybackControl(CDSCap::kPlayRun)) iPlayPhase = 0;
        } else if (iPlayPhase == 1) {
            // Phase 1 starts again from the beginning, while phase 2 above runs on from where it
            // stands.
            if (engine.PlaybackControl(CDSCap::kPlayRewindRun)) iPlayPhase = 0;
        }
        return;
    }
    if (state == kStateBusy || bBusy) return;

    const DevSettings& s = Settings();
    const std::wstring filter = BuildOpenFilter(AfxLoadString(IDS_OPEN_FILTER_NAME));
    CFileDialog dialog(TRUE, nullptr, nullptr,
                       OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       filter.c_str(), this);
    dialog.m_ofn.nFilterIndex = OpenFilterIndex(s.DefCodecType);
    if (dialog.DoModal() != IDOK) {
        VideoWindow(*this).InvalidateRect(nullptr, TRUE);
        return;
    }
    const std::wstring path = dialog.GetPathName();
    const int audio = AudioKind(s.iAudPlyRndrType);
    if (engine.StartPlayback(wndView.GetSafeHwnd(), path.c_str(), audio, s.iVidRndrType)) {
        long w = 0, h = 0;
        // 99 is used when the engine cannot tell the picture size.
        iCurFormat = engine.GetRenderedImageSize(&w, &h) ? FormatForPlayWidth(w) : 99;
        if (bFullScreen) {
            // Playback was started on the view, so in full-screen mode the picture is moved to the
            // popup before it is fitted below.
            engine.SetVideoWindow(wndFullScreen.GetSafeHwnd());
            wndFullScreen.InvalidateRect(nullptr, TRUE);
        } else if (CWnd* view = GetActiveView()) {
            view->InvalidateRect(nullptr, TRUE);
        }
        CRect rc;
        VideoWindow(*this).GetClientRect(&rc);
        engine.FitVideo(rc.Width(), rc.Height());
        engine.ConfigureVidProc(s.bDeinterlacePvw == 0);
        RedrawToolbars();
        long duration = 0;
        // An unknown length becomes 0, which leaves the slider a range of 0 to 0.
        nPlayDuration = engine.GetPlayDuration(&duration) ? duration : 0;
        wndPlaybackBar.slider.SetRange(0, static_cast<int>(nPlayDuration), FALSE);
        wndPlaybackBar.slider.EnableWindow(TRUE);
        // A new file starts at normal speed, whatever the last one was left in.
        bSlowMotion = FALSE;
        iSlowSpeed = 0;
        KillTimer(kTimerFrameStep);
        ShowPlayTime();
        SetTimer(kTimerPlayFormat, 500, nullptr);
        iPlayPhase = 0;
    } else {
        const std::wstring text = StrFormat(AfxLoadString(IDS_ERROR_CODE_FMT).c_str(), engine.GetLastError());
        ::MessageBoxW(m_hWnd, text.c_str(), AfxLoadString(IDS_MSG_CAPTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
    VideoWindow(*this).InvalidateRect(nullptr, TRUE);
}

void CMainFrame::ShowPlayTime() {
    long p = 0;
    if (!engine.GetPlayPosition(&p)) p = 0;
    SetPaneText(ID_PANE_TIME, FormatPlayTime(p, nPlayDuration));
    // While the user drags the slider its position is left alone; the time text is still updated.
    if (!wndPlaybackBar.IsDragging() && wndPlaybackBar.slider.GetSafeHwnd())
        wndPlaybackBar.slider.SetPos(static_cast<int>(p));
}

} // namespace kestrel
