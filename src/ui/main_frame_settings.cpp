// The Settings command: the preferences dialog on copies of the settings record,
// and what takes effect at once after OK.
#include "src/ui/main_frame.h"

#include "lang/resource.h"
#include "src/prefs/enc_mux_page.h"
#include "src/prefs/sa_prefs_dialog.h"
#include "src/prefs/set_about_page.h"
#include "src/prefs/set_capture_page.h"

namespace kestrel {

namespace {
// The dialog keeps the frame's accelerators; a second Settings press while it is
// open must not stack another dialog on the same records.
bool g_bSettingsOpen = false;
CSAPrefsDialog* g_pSettingsDlg = nullptr;
bool g_bCloseAfterSettings = false;
} // namespace

bool CMainFrame::DeferCloseForSettings() {
    if (!g_pSettingsDlg) return false;
    g_bCloseAfterSettings = true;
    g_pSettingsDlg->EndDialog(IDCANCEL);
    return true;
}

void CMainFrame::OnSettings() {
    if (g_bSettingsOpen) return;
    g_bSettingsOpen = true;
    {
        CSAPrefsDialog dlg;
        CSetCapturePage capturePage;
        CSetAboutPage aboutPage;
        CEncMuxCombinePage encMuxPage;
        DevSettings& s = Settings();

        capturePage.SetSettings(s);
        if (bStarted) dlg.AddPage(capturePage, AfxLoadString(IDS_PAGE_CAPTURE).c_str());
        dlg.SetTitle(AfxLoadString(IDS_PREFS_TITLE));
        dlg.SetConstantText(AfxLoadString(IDS_APP_TITLE));
        const std::wstring encMuxCaption = AfxLoadString(IDS_PAGE_ENCMUX);
        dlg.AddPage(encMuxPage, encMuxCaption.c_str());
        encMuxPage.SetSettings(s);
        encMuxPage.SetEngine(&engine);
        dlg.AddPage(aboutPage, AfxLoadString(IDS_PAGE_ABOUT).c_str());

        g_pSettingsDlg = &dlg;
        const INT_PTR result = dlg.DoModal();
        g_pSettingsDlg = nullptr;
        if (result == IDOK && !g_bCloseAfterSettings) {
            const DevSettings old = s;
            if (bStarted) {
                capturePage.GetSettings(s);
                encMuxPage.GetSettings(s);
            }
            const int state = engine.GetState();
            const bool renderersChanged = old.iAudPvwRndrType != s.iAudPvwRndrType ||
                                          old.iVidRndrType != s.iVidRndrType ||
                                          old.iVidPvwRndrType != s.iVidPvwRndrType;
            // A recording (begun by the trigger while the dialog was open) or a
            // playback is not torn down for a new preview value: the preview built
            // when it ends reads the record anyway.
            const bool graphInUse = state == kStateRecording || state == kStatePlayback;
            const bool rebuild = ((state == kStateNoSignal || state == kStatePreview) && renderersChanged) ||
                                 (!graphInUse && (old.bUseAVIDecomp != s.bUseAVIDecomp ||
                                                  old.iAudOutputBit != s.iAudOutputBit));
            if (rebuild) {
                bBuildFailed = FALSE;
                engine.StopPreview(true);
                engine.ResetPollCounters(false);
            }
            engine.SetUseAviDec(s.bUseAVIDecomp != 0);
            if (old.bDeinterlacePvw != s.bDeinterlacePvw) engine.ConfigureVidProc(s.bDeinterlacePvw != 0);
            SetWindowPos(s.bAlwaysOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
            KillTimer(kTimerAutoRecBlink);
            if (s.bAutoRecOnVSync) {
                SetTimer(kTimerAutoRecBlink, 500, nullptr);
            } else {
                SetPaneText(ID_PANE_RECTEXT, L" ");
            }
            if (capturePage.IsLanguageChanged()) SetTimer(kTimerLanguageNotice, 1000, nullptr);
        }
        if (bFullScreen) wndFullScreen.InvalidateRect(nullptr, TRUE);
        else wndView.InvalidateRect(nullptr, TRUE);
    }
    g_bSettingsOpen = false;
    if (g_bCloseAfterSettings) {
        g_bCloseAfterSettings = false;
        PostMessage(WM_CLOSE);
    }
}

} // namespace kestrel
