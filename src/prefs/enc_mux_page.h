// CEncMuxCombinePage: the recording format (MPEG-2 program stream, MP4, or a
// combination of installed encoders in AVI), its per-class bitrate choices, the
// AVI Mux interleaving and the external trigger.
#pragma once

#include "afxwin.h"

#include <string>

#include "settings/dev_settings.h"
#include "src/engine/dscap.h"
#include "src/prefs/sa_prefs_sub_dlg.h"

namespace kestrel {

class CEncMuxCombinePage : public CSAPrefsSubDlg {
public:
    explicit CEncMuxCombinePage(CWnd* pParent = nullptr);

    // Copies the whole record; called before the dialog runs.
    void SetSettings(const DevSettings& s) { devSettings = s; }
    // The page's values into s after OK; nothing when the page was never shown.
    void GetSettings(DevSettings& s) const;
    // The engine whose catalogues fill the encoder and multiplexer lists; none
    // leaves those lists with the no-encoder item only.
    void SetEngine(CDSCap* pCap) { pEngine = pCap; }

    BOOL OnInitDialog() override;
    void OnOK() override;

    bool bInitialized = false;
    DevSettings devSettings;
    std::wstring strAudioCodec;
    std::wstring strVideoCodec;
    std::wstring strMuxer;
    int iFileExt = 0;
    int iMotion720p = 1;
    int iMotion1080i = 1;
    int iPerf720p = 9;
    int iPerf1080i = 9;

protected:
    void OnFormat(UINT nID);
    void OnNoEncoders();
    void OnAudioChange();
    void OnVideoChange();
    void OnMuxerChange();
    void OnAudioProps();
    void OnVideoProps();
    void OnMuxerProps();
    void OnInterleaveDefaults();
    void OnTriggerOn();
    void OnTriggerRecord();
    void OnTriggerSnapshot();
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    DECLARE_MESSAGE_MAP()

private:
    void SwitchFormatGroup(int iFormat);
    void UpdatePropButton(int iListId, int iButtonId, int iKind);
    void ShowControls(const int* ids, size_t n, bool bShow);
    void ShowTriggerState();

    CDSCap* pEngine = nullptr;
};

} // namespace kestrel
