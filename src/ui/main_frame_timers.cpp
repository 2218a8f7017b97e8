// The frame's timers: the trigger input, blinking texts, the playback format and
// the one-shot notices.
#include "src/ui/main_frame.h"

#include "lang/resource.h"
#include "src/ui/playback_rules.h"

namespace kestrel {

void CMainFrame::OnTimer(UINT_PTR nIDEvent) {
    DevSettings& s = Settings();
    switch (nIDEvent) {
    case kTimerTrigger: OnTriggerTimer(); break;
    case kTimerFullScreenStart:
        // A window timer repeats until it is killed, so the one-shot cases kill theirs first. Here
        // SendMessage returns after the command has run, so the full-screen window can be tested
        // on the next line.
        KillTimer(kTimerFullScreenStart);
        SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
        if (wndFullScreen.GetSafeHwnd()) wndFullScreen.ShowWindow(SW_SHOWMAXIMIZED);
        break;
    case kTimerPlayFormat: {
        long w = 0, h = 0;
        double fps = 0;
        if (engine.GetVideoSize(&w, &h) && engine.GetRenderFps(&fps)) {
            // While stepping, the displayed rate comes from the slow-motion table and not from the
            // renderer: speed 0 shows 5.00 fps.
            if (bSlowMotion) fps = SlowStepRate(iSlowSpeed);
            SetPaneText(ID_PANE_FORMAT, StrFormat(L"%d x %d (%.2f fps)", static_cast<int>(w), static_cast<int>(h), fps));
        }
        // The position runs on without a picture size or rate too (a renderer that
        // reports no rate, a file without video).
        ShowPlayTime();
        break;
    }
    case kTimerAutoRecBlink:
        if (s.bAutoRecOnVSync) {
            SetPaneText(ID_PANE_RECTEXT, bBlink ? AfxLoadString(IDS_AUTOREC_WAITING) : std::wstring(L" "));
            // Flipped on each tick, so the text and a blank take turns; with the option off, both
            // pane and flag stay as they are.
            bBlink = !bBlink;
        }
        break;
    case kTimerRecording: OnRecordTimer(); break;
    case kTimerRecCleared:
        KillTimer(kTimerRecCleared);
        SetPaneText(ID_PANE_TIME, L" ");
        SetPaneText(ID_PANE_RECTEXT, L" ");
        break;
    case kTimerFrameStep:
        KillTimer(kTimerFrameStep);
        engine.FrameStep(1);
        break;
    case kTimerLanguageNotice:
        // The message box runs its own message loop, which would deliver this timer again and
        // stack up boxes if it were still alive.
        KillTimer(kTimerLanguageNotice);
        ::MessageBoxW(m_hWnd, AfxLoadString(IDS_LANGUAGE_CHANGED).c_str(),
                      AfxLoadString(IDS_WARNING_CAPTION).c_str(), MB_ICONEXCLAMATION);
        break;
    default: break;
    }
    Default();
}

void CMainFrame::OnTriggerTimer() {
    const int state = engine.GetState();
    // Leaving here, or on a failed read, keeps g_lLastTrigger, so the next good reading is
    // compared with the last one taken in these three states.
    if (state != kStatePreview && state != kStateRecording && state != kStatePlayback) return;
    LONG value = 0;
    if (!engine.ReadExtControl(&value)) return;
    const DevSettings& s = Settings();
    // Fires on a change to a non-zero value, not on the level: readings 0, 1, 1, 0, 1 act twice.
    if (value != 0 && s.bEnableExtCtrl && value != g_lLastTrigger) {
        if (s.iExtCtrlType == 0) {
            if (state == kStatePreview) SendMessage(WM_COMMAND, ID_RECORD);
            else OnStop();
        } else if (s.iExtCtrlType == 1) {
            SendMessage(WM_COMMAND, ID_SNAPSHOT);
        }
    }
    // Stored with the option off too, so an input already held when the option is turned on does
    // not fire until it changes.
    g_lLastTrigger = value;
}

} // namespace kestrel
