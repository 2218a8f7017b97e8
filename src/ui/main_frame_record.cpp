// The record and snapshot commands, the recording's status display (timer 300)
// and its free-space watch.
#include "src/ui/main_frame.h"

#include "lang/resource.h"
#include "src/engine/file_names.h"
#include "src/engine/record_rules.h"

namespace kestrel {
namespace {

// Starts recordings and takes snapshots, and while a recording runs keeps its status panes and the
// free disk space up to date. OnRecord checks the space, hands the settings to the engine and
// starts the timer that drives OnRecordTimer. nRecFreeMB links the two: UpdateFreeSpace fills it,
// then the space check and the time display read it.
LocalStamp Now() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

} // namespace

void CMainFrame::RecordMessage(const std::wstring& strText) {
    ::MessageBoxW(m_hWnd, strText.c_str(), AfxLoadString(IDS_MSG_CAPTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

std::wstring CMainFrame::MakeRecFileName() {
    const DevSettings& s = Settings();
    return FormatRecFileName(s.strRecPath, Now(), s.DefCodecType);
}

std::wstring CMainFrame::MakeSnapFileName() { return FormatSnapFileName(Settings().strSnapPath, Now()); }

void CMainFrame::UpdateFreeSpace() {
    const std::wstring& dir = Settings().strRecPath;
    ULARGE_INTEGER available{};
    // An empty path passes null, which asks about the disk of the current directory. The figure is
    // what this user may still write, quotas included.
    if (::GetDiskFreeSpaceExW(dir.empty() ? nullptr : dir.c_str(), &available, nullptr, nullptr))
        nRecFreeMB = FreeMBFromBytes(available.QuadPart);
    else
        nRecFreeMB = -1;
}

void CMainFrame::ShowRecordTime() {
    double seconds = 0;
    LONG delivered = 0, dropped = 0;
    if (!engine.GetCaptureTime(&seconds, &delivered, &dropped)) return;
    SetPaneText(ID_PANE_TIME, FormatRecordTime(seconds, nRecFreeMB));
}

void CMainFrame::OnRecord() {
    if (engine.GetState() == kStateRecording) return;
    // Measured anew, since nRecFreeMB may date from an earlier recording.
    UpdateFreeSpace();
    if (FreeSpaceTooLow(nRecFreeMB)) {
        RecordMessage(AfxLoadString(IDS_DISK_LOW_REFUSED));
        return;
    }
    DevSettings& s = Settings();
    const RecFormatNames names = RecFormatFor(s.DefCodecType, s.DefAudioCodec, s.DefVideoCodec, s.DefRecMuxer);
    if (s.DefCodecType == 3) {
        // The engine's recording fields have to be filled before StartRecording is called.
        engine.iMjpegQuality = s.iQuality;
        engine.bMjpegInterlaced = MjpegInterlacedFor(iCurFormat);
    }
    int audio = AudioKind(s.iAudRecRndrType);
    int video = s.iVidRndrType;
    // Kind 0 for both turns off picture and sound during the recording. The setting does so only
    // for codec type 2, the startup option for every type.
    if ((s.DefCodecType == 2 && !s.bPvwDuringRec) || startupOpts.bNoPvwDuringRec) audio = video = 0;
    engine.iAviInterleaveMode = s.AviMuxIntvlMode;
    engine.iAviInterleaveMs = s.AviMuxIntvlParamDur;
    engine.iAviPrerollMs = s.AviMuxIntvlParamPreroll;
    const std::wstring path = MakeRecFileName();
    const HRESULT hr = engine.StartRecording(wndView.GetSafeHwnd(), path.c_str(), iCurFormat, s.iAudOutputBit, audio,
                                             video, names.strAudioEncoder, names.strVideoEncoder, names.strMuxer,
                                             false, 0);
    if (SUCCEEDED(hr)) {
        RedrawToolbars();
        engine.ConfigureVidProc(s.bDeinterlacePvw != 0);
        bAltRecText = FALSE;
        nRecBlink = 0;
        KillTimer(kTimerRecording);
        SetTimer(kTimerRecording, 100, nullptr);
        return;
    }
    // Read before the message box, whose message loop could let other engine calls change it.
    const DWORD code = engine.GetLastError();
    if (RecFailureMessageFor(code) == kRecMsgAccessDenied)
        RecordMessage(AfxLoadString(IDS_REC_ACCESS_DENIED));
    else
        RecordMessage(StrFormat(AfxLoadString(IDS_REC_FAILED_FMT).c_str(), code));
    engine.SetPollSuspended(false);
    engine.ResetPollCounters(false);
}

void CMainFrame::OnRecordTimer() {
    ++nRecBlink;
    const std::wstring text = AfxLoadString(bAltRecText ? IDS_RECORDING_ALT : IDS_RECORDING);
    SetPaneText(ID_PANE_RECTEXT, nRecBlink <= 5 ? text : std::wstring(L" "));
    // The count runs from 1 to 11: text on ticks 1 to 5, blank on 6 to 11. At 100 ms a tick, one
    // blink takes about 1.1 seconds.
    if (nRecBlink > 10) nRecBlink = 0;
    // Comes before ShowRecordTime, which prints the new figure.
    UpdateFreeSpace();
    ShowRecordTime();
    if (FreeSpaceTooLow(nRecFreeMB)) {
        // Stops first, because the message box waits for the user and the disk would go on filling
        // meanwhile.
        OnStop();
        RecordMessage(AfxLoadString(IDS_DISK_FULL_STOPPED));
    }
}

void CMainFrame::OnSnapshot() {
    const std::wstring path = MakeSnapFileName();
    // Only a playback in phase 2 or in slow motion is taken from the renderer. Playback at normal
    // speed goes to SnapshotFromDevice like the rest.
    if (engine.GetState() == kStatePlayback && (iPlayPhase == 2 || bSlowMotion))
        engine.SnapshotFromRenderer(path.c_str());
    else
        engine.SnapshotFromDevice(path.c_str());
}

} // namespace kestrel
