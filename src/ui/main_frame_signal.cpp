// The worker thread's two messages: a stable format builds the preview for it; a
// lost or unstable signal takes the preview down into no-signal mode.
#include "src/ui/main_frame.h"

#include "lang/resource.h"
#include "src/engine/format_table.h"

namespace kestrel {

// The two parameters carry plain numbers: wParam is the format index, lParam the audio rate. A
// message that fails the checks below is dropped with no change to the frame.
LRESULT CMainFrame::OnFormatPresent(WPARAM wParam, LPARAM lParam) {
    const int format = static_cast<int>(wParam);
    const int audio = static_cast<int>(lParam);
    const int state = engine.GetState();
    // Of the engine states only closed, open and no-signal let a build start, so a format message
    // that arrives while a preview, recording or playback is up leaves it alone.
    if (!bStarted || bDeviceLost || bBuildFailed || engine.IsPollSuspended() ||
        (state != kStateClosed && state != kStateOpen && state != kStateNoSignal))
        return 0;
    SetPaneText(ID_PANE_FORMAT,
                StrFormat(L"V: %s   A: %s", GetInputFormat(format).strName, AudioRateName(audio)));
    iCurFormat = format;
    DevSettings& s = Settings();
    const int audio_bits = s.iAudOutputBit;
    const HRESULT hr = engine.StartPreview(wndView.GetSafeHwnd(), format, audio_bits,
                                           AudioKind(s.iAudPvwRndrType), s.iVidRndrType, false);
    if (FAILED(hr)) {
        // Set before the message box, whose own loop keeps dispatching messages: a further format
        // message returns at the top instead of building again. The flag holds until OnSignalLost
        // clears it.
        bBuildFailed = TRUE;
        const DWORD code = engine.GetLastError();
        std::wstring text;
        // The first match wins, and the third test also needs the format: with 0x30000900, format
        // 7 gets string 1213, while format 6 falls through to the text that shows the code.
        if (code == 0x30004600) text = AfxLoadString(IDS_PREVIEW_RUN_FAILED);
        else if (code == 0x40003000 || code == 0x30001230) text = AfxLoadString(IDS_RENDERER_FAILED);
        else if (code == 0x30000900 && format >= 7 && format <= 19) text = AfxLoadString(1213);
        else text = StrFormat(AfxLoadString(IDS_ERROR_CODE_FMT).c_str(), code);
        ::MessageBoxW(m_hWnd, text.c_str(), AfxLoadString(IDS_MSG_CAPTION).c_str(), MB_ICONEXCLAMATION);
    } else {
        engine.ConfigureVidProc(s.bDeinterlacePvw != 0);
        engine.SelectInput(0);
        settingsStore.SetLastAudSmplRate(audio);
        settingsStore.SetLastVidRes(format);
        if (bFullScreen) {
            engine.SetVideoWindow(wndFullScreen.GetSafeHwnd());
            wndFullScreen.InvalidateRect(nullptr, TRUE);
        } else if (CWnd* view = GetActiveView()) {
            view->InvalidateRect(nullptr, TRUE);
        }
        engine.RefreshEvr();
    }
    ShowBusy(FALSE);
    SetPaneText(0, L" ");
    return 0;
}

LRESULT CMainFrame::OnSignalLost(WPARAM wParam, LPARAM) {
    if (!bStarted || bDeviceLost || engine.IsPollSuspended()) return 0;
    // The same value that FormatForPlayWidth gives for a width it does not list.
    iCurFormat = 99;
    // Cleared ahead of the state test, so a failed build can be tried again even when the engine
    // is already in no-signal mode.
    bBuildFailed = FALSE;
    const int state = engine.GetState();
    // A repeated message finds the engine in no-signal or busy state and then changes just the
    // text and the busy display below.
    if (state != kStateNoSignal && state != kStateBusy) {
        engine.StartNoSignal();
        SetPaneText(ID_PANE_FORMAT, L" ");
        KillTimer(kTimerRecording);
        SetPaneText(ID_PANE_SIGNAL, L" ");
        RedrawToolbars();
    }
    // 1 means no signal at all. Other values mean an unstable one, and the busy display then stays
    // on until a later message turns it off.
    if (wParam == 1) {
        SetPaneText(0, AfxLoadString(IDS_NO_SIGNAL));
        ShowBusy(FALSE);
    } else {
        SetPaneText(0, AfxLoadString(IDS_SIGNAL_UNSTABLE));
        ShowBusy(TRUE);
    }
    return 0;
}

} // namespace kestrel
