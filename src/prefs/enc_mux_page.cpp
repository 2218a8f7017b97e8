/*
 * Runs the preferences page for recording format, encoders, interleaving and the external trigger.
 * OnInitDialog fills the controls from devSettings and the engine's catalogues, and
 * SwitchFormatGroup shows those that fit the chosen format. The format, trigger-type and quality
 * handlers write to devSettings at once, while list choices wait for OnOK, which reads the
 * controls into devSettings and page members. GetSettings then copies both into the caller's
 * record, so it belongs after OnOK. Neither changes settings before OnInitDialog has set
 * bInitialized, so a page that was not opened leaves the record as it was.
 */
#include "src/prefs/enc_mux_page.h"

#include <iterator>
#include <vector>

#include "lang/resource.h"
#include "src/prefs/enc_mux_lists.h"

namespace kestrel {

namespace {
// These four tables are indexed by slot and must keep the order of kPageClasses: 480i, 480p, 720p,
// 1080i.
constexpr int kM2Video[4] = {IDC_EM_M2_VID_480I, IDC_EM_M2_VID_480P, IDC_EM_M2_VID_720P, IDC_EM_M2_VID_1080I};
constexpr int kM2Audio[4] = {IDC_EM_M2_AUD_480I, IDC_EM_M2_AUD_480P, IDC_EM_M2_AUD_720P, IDC_EM_M2_AUD_1080I};
constexpr int kAvcVideo[4] = {IDC_EM_AVC_VID_480I, IDC_EM_AVC_VID_480P, IDC_EM_AVC_VID_720P, IDC_EM_AVC_VID_1080I};
constexpr int kAvcAudio[4] = {IDC_EM_AVC_AUD_480I, IDC_EM_AVC_AUD_480P, IDC_EM_AVC_AUD_720P, IDC_EM_AVC_AUD_1080I};

// Control ids shown for format 1 only. A control added to this part of the dialog must be listed
// here too, or it stays visible in the other formats.
constexpr int kMpeg2Group[] = {
    IDC_EM_M2_GROUP, 1056, 1057, 1058, 1059, 1060, 1061, 1062, 1063, 1083, 1081,
    1067, 1068, 1069, 1070, 1071, 1072, 1073, 1074, 1075, 1076, 1077, 1078, 1082, 1084,
};
constexpr int kMp4Group[] = {
    IDC_EM_MP4_GROUP, 1088, 1089, 1093, 1094, 1098, 1099, 1103, 1104, 1105, 1107,
    1085, 1086, 1087, 1090, 1091, 1092, 1095, 1096, 1097, 1100, 1101, 1102, 1106, 1108,
    IDC_EM_MP4_NO_PREVIEW,
};
// Shown for formats 0 and 3, which both need an audio encoder; the video label is included because
// it gets a different text in each.
constexpr int kComboGroup[] = {IDC_EM_COMBO_GROUP, IDC_EM_AUDIO_LABEL, IDC_EM_VIDEO_LABEL, IDC_EM_AUDIO_ENC,
                               IDC_EM_AUDIO_PROPS};
constexpr int kVideoEncoder[] = {IDC_EM_VIDEO_ENC, IDC_EM_VIDEO_PROPS};
constexpr int kMjpeg[] = {IDC_EM_MJPEG_QUALITY, IDC_EM_MJPEG_QUALITY_TEXT};
// Hidden in every format, yet still filled by OnInitDialog and read by OnOK, so these controls
// remain part of how the multiplexer and file type are saved.
constexpr int kNeverShown[] = {IDC_EM_UNUSED1, IDC_EM_UNUSED2, IDC_EM_UNUSED3,      IDC_EM_UNUSED4,       IDC_EM_MUXER,
                               IDC_EM_MUXER_PROPS, IDC_EM_FILETYPE, IDC_EM_MUXER_LABEL, IDC_EM_FILETYPE_LABEL};

// First MPEG-2 profile entries of the 720p and 1080i classes, as in kPageClasses. One entry is
// enough to show the setting, since GetSettings writes the same value to the whole class.
constexpr int kMotionFirst720p = 8, kMotionFirst1080i = 13;
// The same for the AVC profile table.
constexpr int kPerfFirst720p = 6, kPerfFirst1080i = 10;

// Callers select by index and assume that box and vector have the same order, so a combo box with
// the sorting style would break them.
void Fill(CWnd* pPage, int id, const std::vector<std::wstring>& items) {
    HWND h = pPage->GetDlgItemHwnd(id);
    ::SendMessageW(h, CB_RESETCONTENT, 0, 0);
    for (const std::wstring& s : items) ::SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
}
// Gives -1 when nothing is selected.
int Sel(const CWnd* pPage, int id) { return static_cast<int>(::SendMessageW(pPage->GetDlgItemHwnd(id), CB_GETCURSEL, 0, 0)); }
// An index of -1 clears the selection.
void Select(CWnd* pPage, int id, int index) {
    ::SendMessageW(pPage->GetDlgItemHwnd(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
// Position of the first name equal to strName, -1 when none is.
int Find(const std::vector<std::wstring>& names, const std::wstring& strName) {
    // The comparison is exact, including case, unlike the exclusion test that built the lists.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == strName) return static_cast<int>(i);
    return -1;
}
} // namespace

// The four format buttons share OnFormat through one id range, so their ids must stay consecutive.
BEGIN_MESSAGE_MAP(CEncMuxCombinePage, CSAPrefsSubDlg)
    ON_WM_HSCROLL()
    ON_BN_CLICKED(IDC_EM_AUDIO_PROPS, &CEncMuxCombinePage::OnAudioProps)
    ON_BN_CLICKED(IDC_EM_VIDEO_PROPS, &CEncMuxCombinePage::OnVideoProps)
    ON_BN_CLICKED(IDC_EM_MUXER_PROPS, &CEncMuxCombinePage::OnMuxerProps)
    ON_BN_CLICKED(IDC_EM_INTERLEAVE_DEFAULTS, &CEncMuxCombinePage::OnInterleaveDefaults)
    ON_BN_CLICKED(IDC_EM_NO_ENCODERS, &CEncMuxCombinePage::OnNoEncoders)
    ON_BN_CLICKED(IDC_EM_TRIGGER_ON, &CEncMuxCombinePage::OnTriggerOn)
    ON_BN_CLICKED(IDC_EM_TRIGGER_RECORD, &CEncMuxCombinePage::OnTriggerRecord)
    ON_BN_CLICKED(IDC_EM_TRIGGER_SNAPSHOT, &CEncMuxCombinePage::OnTriggerSnapshot)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_EM_FORMAT_MPEG2, IDC_EM_FORMAT_MJPEG, &CEncMuxCombinePage::OnFormat)
    ON_CBN_SELCHANGE(IDC_EM_AUDIO_ENC, &CEncMuxCombinePage::OnAudioChange)
    ON_CBN_SELCHANGE(IDC_EM_VIDEO_ENC, &CEncMuxCombinePage::OnVideoChange)
    ON_CBN_SELCHANGE(IDC_EM_MUXER, &CEncMuxCombinePage::OnMuxerChange)
END_MESSAGE_MAP()

CEncMuxCombinePage::CEncMuxCombinePage(CWnd* pParent) : CSAPrefsSubDlg(IDD_PAGE_ENCMUX, pParent) {}

// Each list is filled before its selection is set, and the format switch comes after all lists,
// because it reads the current selections to enable the property buttons.
BOOL CEncMuxCombinePage::OnInitDialog() {
    CSAPrefsSubDlg::OnInitDialog();
    bInitialized = true;
    SetDlgItemText(IDC_EM_AUDIO_LABEL, AfxLoadString(IDS_AUDIO_ENCODER));
    SetDlgItemText(IDC_EM_VIDEO_LABEL, AfxLoadString(IDS_VIDEO_ENCODER));
    SetDlgItemText(IDC_EM_MUXER_LABEL, AfxLoadString(IDS_MULTIPLEXER));
    SetDlgItemText(IDC_EM_FILETYPE_LABEL, AfxLoadString(IDS_FILE_TYPE));
    const std::wstring props = AfxLoadString(IDS_PROPERTIES);
    for (int id : {IDC_EM_AUDIO_PROPS, IDC_EM_VIDEO_PROPS, IDC_EM_MUXER_PROPS}) SetDlgItemText(id, props);
    ::ShowWindow(GetDlgItemHwnd(IDC_EM_FORMAT_MJPEG), SW_HIDE);
    ::ShowWindow(GetDlgItemHwnd(IDC_EM_FORMAT_COMBINATION), SW_HIDE);

    const DevSettings& s = devSettings;
    for (int k = 0; k < 4; ++k) {
        Fill(this, kM2Video[k], Mpeg2VideoItems(s, k));
        Select(this, kM2Video[k], s.iMpeg2VidSel[k]);
        Fill(this, kM2Audio[k], Mpeg2AudioItems());
        Select(this, kM2Audio[k], s.iMpeg2AudSel[k]);
        Fill(this, kAvcVideo[k], AvcVideoItems(s, k));
        Select(this, kAvcVideo[k], s.iAvcVidSel[k]);
        Fill(this, kAvcAudio[k], AacItems());
        Select(this, kAvcAudio[k], s.iAvcAudSel[k]);
    }
    Fill(this, IDC_EM_M2_MOTION_720P, MotionItems());
    // Quality 1 to 6 sits at index 0 to 5, so a stored 4 selects index 3. OnOK adds the 1 back.
    Select(this, IDC_EM_M2_MOTION_720P, s.Mpeg2Profiles[kMotionFirst720p].iMotionSearchQlty - 1);
    Fill(this, IDC_EM_M2_MOTION_1080I, MotionItems());
    Select(this, IDC_EM_M2_MOTION_1080I, s.Mpeg2Profiles[kMotionFirst1080i].iMotionSearchQlty - 1);
    const std::vector<std::wstring> perf = PerformanceItems(AfxLoadString(IDS_RECOMMENDED));
    Fill(this, IDC_EM_AVC_PERF_720P, perf);
    // Level 5 is index 0, so a stored 9 selects index 4, the recommended entry.
    Select(this, IDC_EM_AVC_PERF_720P, s.AvcProfiles[kPerfFirst720p].iPerformanceLevel - 5);
    Fill(this, IDC_EM_AVC_PERF_1080I, perf);
    Select(this, IDC_EM_AVC_PERF_1080I, s.AvcProfiles[kPerfFirst1080i].iPerformanceLevel - 5);

    const std::wstring none = AfxLoadString(IDS_NO_ENCODER);
    // Used when there is no engine: the encoder lists then hold just the "no encoder" entry and
    // the multiplexer list is empty. It must outlive the references below.
    const FilterCatalogue empty;
    const FilterCatalogue& audioCat = pEngine ? pEngine->mapAudioCodecs : empty;
    const FilterCatalogue& videoCat = pEngine ? pEngine->mapVideoCodecs : empty;
    const FilterCatalogue& muxCat = pEngine ? pEngine->mapDSFilters : empty;

    std::vector<std::wstring> names = CatalogueNames(audioCat);
    names.insert(names.begin(), none);
    Fill(this, IDC_EM_AUDIO_ENC, names);
    // The search skips the "no encoder" entry at the front. A codec found at 2 is selected at 3;
    // one that is not found gives -1 and so selects entry 0.
    int pos = Find(std::vector<std::wstring>(names.begin() + 1, names.end()), s.DefAudioCodec);
    Select(this, IDC_EM_AUDIO_ENC, pos + 1);
    if (pos >= 0) strAudioCodec = s.DefAudioCodec;

    names = VideoEncoderNames(videoCat);
    names.insert(names.begin(), none);
    Fill(this, IDC_EM_VIDEO_ENC, names);
    pos = Find(std::vector<std::wstring>(names.begin() + 1, names.end()), s.DefVideoCodec);
    Select(this, IDC_EM_VIDEO_ENC, pos + 1);
    if (pos >= 0) strVideoCodec = s.DefVideoCodec;

    names = MultiplexerNames(muxCat);
    Fill(this, IDC_EM_MUXER, names);
    // This list has no "no encoder" entry, so the position is used unshifted and -1 leaves the box
    // without a selection.
    pos = Find(names, s.DefRecMuxer);
    Select(this, IDC_EM_MUXER, pos);
    if (pos >= 0) strMuxer = s.DefRecMuxer;

    Fill(this, IDC_EM_FILETYPE, FileTypeItems());
    // A stored type outside 0 to 3 is shown as the first entry, AVI.
    if (s.DefRecFileExt >= 0 && s.DefRecFileExt <= 3) {
        Select(this, IDC_EM_FILETYPE, s.DefRecFileExt);
        iFileExt = s.DefRecFileExt;
    } else {
        Select(this, IDC_EM_FILETYPE, 0);
    }

    // The reverse of the table in OnFormat: types 1, 2 and 3 have their own buttons, and any other
    // value falls to the combination.
    const int radio = s.DefCodecType == 1   ? IDC_EM_FORMAT_MPEG2
                      : s.DefCodecType == 2 ? IDC_EM_FORMAT_MP4
                      : s.DefCodecType == 3 ? IDC_EM_FORMAT_MJPEG
                                            : IDC_EM_FORMAT_COMBINATION;
    CheckRadioButton(IDC_EM_FORMAT_MPEG2, IDC_EM_FORMAT_MJPEG, radio);
    // The checkbox is the negation of the setting: checked means no preview while recording. OnOK
    // inverts it again.
    CheckDlgButton(IDC_EM_MP4_NO_PREVIEW, s.bPvwDuringRec == 0 ? BST_CHECKED : BST_UNCHECKED);

    // The slider keeps the record's quality in every format, so confirming the
    // page in another format gives the same quality back.
    HWND slider = GetDlgItemHwnd(IDC_EM_MJPEG_QUALITY);
    ::SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 15);
    ::SendMessageW(slider, TBM_SETRANGEMAX, FALSE, 95);
    ::SendMessageW(slider, TBM_SETPOS, TRUE, s.iQuality);

    // Has to follow the list setup, since formats 0 and 3 run the change handlers, which look at
    // the selected names.
    SwitchFormatGroup(s.DefCodecType);

    // The mode is the offset from the first radio button, so the ids must run in mode order.
    CheckRadioButton(IDC_EM_INTERLEAVE_FULL, IDC_EM_INTERLEAVE_BUFFERED, IDC_EM_INTERLEAVE_FULL + s.AviMuxIntvlMode);
    // TRUE makes the control show the value as signed, so the cast to UINT does not turn a
    // negative number into a huge one.
    SetDlgItemInt(IDC_EM_INTERLEAVE_MS, static_cast<UINT>(s.AviMuxIntvlParamDur), TRUE);
    SetDlgItemInt(IDC_EM_PREROLL_MS, static_cast<UINT>(s.AviMuxIntvlParamPreroll), TRUE);
    return TRUE;
}

void CEncMuxCombinePage::ShowControls(const int* ids, size_t n, bool bShow) {
    for (size_t i = 0; i < n; ++i) ::ShowWindow(GetDlgItemHwnd(ids[i]), bShow ? SW_SHOW : SW_HIDE);
}

// Sets every group on each call, so it does not matter which format was shown before. A format
// outside 0 to 3 hides all of the groups.
void CEncMuxCombinePage::SwitchFormatGroup(int iFormat) {
    ShowControls(kMpeg2Group, std::size(kMpeg2Group), iFormat == 1);
    ShowControls(kMp4Group, std::size(kMp4Group), iFormat == 2);
    ShowControls(kComboGroup, std::size(kComboGroup), iFormat == 0 || iFormat == 3);
    ShowControls(kVideoEncoder, std::size(kVideoEncoder), iFormat == 0);
    ShowControls(kMjpeg, std::size(kMjpeg), iFormat == 3);
    ShowControls(kNeverShown, std::size(kNeverShown), false);
    // Selecting by code sends no CBN_SELCHANGE, so the handlers are called here to bring the
    // property buttons in line with the lists.
    if (iFormat == 0 || iFormat == 3) {
        // One label serves as the caption of either the video encoder list or the quality slider.
        SetDlgItemText(IDC_EM_VIDEO_LABEL, AfxLoadString(iFormat == 0 ? IDS_VIDEO_ENCODER : IDS_MJPEG_QUALITY));
        OnAudioChange();
        OnVideoChange();
        OnMuxerChange();
    }
    if (iFormat == 3) {
        HWND slider = GetDlgItemHwnd(IDC_EM_MJPEG_QUALITY);
        ::SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 15);
        ::SendMessageW(slider, TBM_SETRANGEMAX, FALSE, 95);
        ::SendMessageW(slider, TBM_SETPOS, TRUE, devSettings.iQuality);
        // Slider and number are both set from devSettings.iQuality, which OnHScroll keeps current
        // while the slider moves.
        SetDlgItemInt(IDC_EM_MJPEG_QUALITY_TEXT, static_cast<UINT>(devSettings.iQuality), TRUE);
    }
    ShowTriggerState();
}

// Shows the trigger as held in devSettings. When it is off, both radio buttons are cleared as well
// as disabled, but iExtCtrlType keeps the last choice for when it is turned on again.
void CEncMuxCombinePage::ShowTriggerState() {
    const bool on = devSettings.bEnableExtCtrl != 0;
    CheckDlgButton(IDC_EM_TRIGGER_ON, on ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(GetDlgItemHwnd(IDC_EM_TRIGGER_RECORD), on);
    ::EnableWindow(GetDlgItemHwnd(IDC_EM_TRIGGER_SNAPSHOT), on);
    if (on) {
        CheckRadioButton(IDC_EM_TRIGGER_RECORD, IDC_EM_TRIGGER_SNAPSHOT,
                         devSettings.iExtCtrlType == 0 ? IDC_EM_TRIGGER_RECORD : IDC_EM_TRIGGER_SNAPSHOT);
    } else {
        CheckDlgButton(IDC_EM_TRIGGER_RECORD, BST_UNCHECKED);
        CheckDlgButton(IDC_EM_TRIGGER_SNAPSHOT, BST_UNCHECKED);
    }
}

void CEncMuxCombinePage::OnFormat(UINT nID) {
    static constexpr int kFormats[4] = {1, 0, 2, 3};   // 1300 .. 1303
    // Buttons and format numbers are ordered differently: the second button, offset 1, stands for
    // format 0. An id outside the four would index past the table; the message map range prevents
    // that.
    devSettings.DefCodecType = kFormats[nID - IDC_EM_FORMAT_MPEG2];
    SwitchFormatGroup(devSettings.DefCodecType);
}

void CEncMuxCombinePage::OnNoEncoders() {
    // Entry 0 is the "no encoder" text that OnInitDialog puts at the front of both lists.
    Select(this, IDC_EM_AUDIO_ENC, 0);
    Select(this, IDC_EM_VIDEO_ENC, 0);
    devSettings.DefCodecType = 0;
    CheckRadioButton(IDC_EM_FORMAT_MPEG2, IDC_EM_FORMAT_MJPEG, IDC_EM_FORMAT_COMBINATION);
}

// Enables a property button only if the engine reports pages for the selected name. Without an
// engine the button stays disabled.
void CEncMuxCombinePage::UpdatePropButton(int iListId, int iButtonId, int iKind) {
    const int sel = Sel(this, iListId);
    bool enable = false;
    // Rules out both -1, nothing selected, and the "no encoder" entry at 0 of the encoder lists.
    if (sel > 0 && pEngine) {
        const std::wstring name = GetDlgItemText(iListId);
        enable = pEngine->CatalogueHasPages(iKind, name);
        // A multiplexer with "AVI Mux" in its name keeps its button disabled even if it has pages;
        // the match is case-sensitive.
        if (iKind == kDSFilters && name.find(L"AVI Mux") != std::wstring::npos) enable = false;
    }
    ::EnableWindow(GetDlgItemHwnd(iButtonId), enable);
}

// The three change handlers differ only in list, button and catalogue; they run on a user's choice
// and from SwitchFormatGroup.
void CEncMuxCombinePage::OnAudioChange() { UpdatePropButton(IDC_EM_AUDIO_ENC, IDC_EM_AUDIO_PROPS, kAudioCodecs); }
void CEncMuxCombinePage::OnVideoChange() { UpdatePropButton(IDC_EM_VIDEO_ENC, IDC_EM_VIDEO_PROPS, kVideoCodecs); }
void CEncMuxCombinePage::OnMuxerChange() { UpdatePropButton(IDC_EM_MUXER, IDC_EM_MUXER_PROPS, kDSFilters); }

// The property handlers look the filter up by the text shown in the list, so that text must remain
// the catalogue name. They do nothing without an engine.
void CEncMuxCombinePage::OnAudioProps() {
    if (pEngine) pEngine->ShowCataloguePages(kAudioCodecs, GetDlgItemText(IDC_EM_AUDIO_ENC), m_hWnd);
}
void CEncMuxCombinePage::OnVideoProps() {
    if (pEngine) pEngine->ShowCataloguePages(kVideoCodecs, GetDlgItemText(IDC_EM_VIDEO_ENC), m_hWnd);
}
void CEncMuxCombinePage::OnMuxerProps() {
    if (pEngine) pEngine->ShowCataloguePages(kDSFilters, GetDlgItemText(IDC_EM_MUXER), m_hWnd);
}

// Sets devSettings and the controls together, because OnOK reads the controls back and would
// otherwise overwrite the defaults with the old values. Mode 1 belongs to the capture button.
void CEncMuxCombinePage::OnInterleaveDefaults() {
    devSettings.AviMuxIntvlMode = 1;
    devSettings.AviMuxIntvlParamDur = 100;
    devSettings.AviMuxIntvlParamPreroll = 0;
    CheckRadioButton(IDC_EM_INTERLEAVE_FULL, IDC_EM_INTERLEAVE_BUFFERED, IDC_EM_INTERLEAVE_CAPTURE);
    SetDlgItemInt(IDC_EM_INTERLEAVE_MS, 100, TRUE);
    SetDlgItemInt(IDC_EM_PREROLL_MS, 0, TRUE);
}

// Takes the state from the checkbox, which OnOK later stores, and brings back the remembered
// trigger type when it is switched on.
void CEncMuxCombinePage::OnTriggerOn() {
    const bool on = IsDlgButtonChecked(IDC_EM_TRIGGER_ON) == BST_CHECKED;
    ::EnableWindow(GetDlgItemHwnd(IDC_EM_TRIGGER_RECORD), on);
    ::EnableWindow(GetDlgItemHwnd(IDC_EM_TRIGGER_SNAPSHOT), on);
    if (on) {
        CheckRadioButton(IDC_EM_TRIGGER_RECORD, IDC_EM_TRIGGER_SNAPSHOT,
                         devSettings.iExtCtrlType == 0 ? IDC_EM_TRIGGER_RECORD : IDC_EM_TRIGGER_SNAPSHOT);
    } else {
        CheckDlgButton(IDC_EM_TRIGGER_RECORD, BST_UNCHECKED);
        CheckDlgButton(IDC_EM_TRIGGER_SNAPSHOT, BST_UNCHECKED);
    }
}

// Stored at once, so that the choice survives when the radio buttons are cleared.
void CEncMuxCombinePage::OnTriggerRecord() { devSettings.iExtCtrlType = 0; }
void CEncMuxCombinePage::OnTriggerSnapshot() { devSettings.iExtCtrlType = 1; }

void CEncMuxCombinePage::OnHScroll(UINT, UINT, CScrollBar* pScrollBar) {
    HWND slider = GetDlgItemHwnd(IDC_EM_MJPEG_QUALITY);
    // Other controls can send the same message, so the sender's handle is compared with the
    // slider's.
    if (pScrollBar && pScrollBar->m_hWnd == slider) {
        // Asks the slider itself, because the position in the message is valid only for thumb
        // codes, not for arrow keys or clicks on the track.
        devSettings.iQuality = static_cast<int>(::SendMessageW(slider, TBM_GETPOS, 0, 0));
        SetDlgItemInt(IDC_EM_MJPEG_QUALITY_TEXT, static_cast<UINT>(devSettings.iQuality), TRUE);
    }
    Default();
}

// Reads all controls before handing over to the base class. A page that was not initialized skips
// the reading, so blank controls cannot replace settings.
void CEncMuxCombinePage::OnOK() {
    if (bInitialized) {
        DevSettings& s = devSettings;
        // With "no encoder" selected this takes that entry's text. On the next opening the text is
        // normally not found among the catalogue names, so entry 0 is selected again.
        strAudioCodec = GetDlgItemText(IDC_EM_AUDIO_ENC);
        strVideoCodec = GetDlgItemText(IDC_EM_VIDEO_ENC);
        strMuxer = GetDlgItemText(IDC_EM_MUXER);
        iFileExt = Sel(this, IDC_EM_FILETYPE);
        for (int k = 0; k < 4; ++k) {
            s.iMpeg2VidSel[k] = Sel(this, kM2Video[k]);
            s.iMpeg2AudSel[k] = Sel(this, kM2Audio[k]);
            s.iAvcVidSel[k] = Sel(this, kAvcVideo[k]);
            s.iAvcAudSel[k] = Sel(this, kAvcAudio[k]);
        }
        // Turns indexes back into values, the inverse of OnInitDialog: motion index 3 gives 4,
        // performance index 4 gives 9.
        iMotion720p = Sel(this, IDC_EM_M2_MOTION_720P) + 1;
        iMotion1080i = Sel(this, IDC_EM_M2_MOTION_1080I) + 1;
        iPerf720p = Sel(this, IDC_EM_AVC_PERF_720P) + 5;
        iPerf1080i = Sel(this, IDC_EM_AVC_PERF_1080I) + 5;
        s.bPvwDuringRec = IsDlgButtonChecked(IDC_EM_MP4_NO_PREVIEW) == BST_CHECKED ? 0 : 1;
        const int mode = GetCheckedRadioButton(IDC_EM_INTERLEAVE_FULL, IDC_EM_INTERLEAVE_BUFFERED);
        // GetCheckedRadioButton returns 0 when no button is checked; the previous mode is then
        // kept.
        if (mode) s.AviMuxIntvlMode = mode - IDC_EM_INTERLEAVE_FULL;
        // No success flag is requested, so an empty or unreadable field counts as 0.
        s.AviMuxIntvlParamDur = static_cast<int>(GetDlgItemInt(IDC_EM_INTERLEAVE_MS, nullptr, TRUE));
        s.AviMuxIntvlParamPreroll = static_cast<int>(GetDlgItemInt(IDC_EM_PREROLL_MS, nullptr, TRUE));
        s.iQuality = static_cast<int>(::SendMessageW(GetDlgItemHwnd(IDC_EM_MJPEG_QUALITY), TBM_GETPOS, 0, 0));
        s.bEnableExtCtrl = IsDlgButtonChecked(IDC_EM_TRIGGER_ON) == BST_CHECKED;
        // With the trigger off the radio buttons are cleared, so they are read only when it is on
        // and the earlier type is kept otherwise.
        if (s.bEnableExtCtrl) {
            const int trigger = GetCheckedRadioButton(IDC_EM_TRIGGER_RECORD, IDC_EM_TRIGGER_SNAPSHOT);
            if (trigger) s.iExtCtrlType = trigger - IDC_EM_TRIGGER_RECORD;
        }
    }
    CSAPrefsSubDlg::OnOK();
}

// Copies only the fields this page edits, so the caller's other settings stay as they are. The
// names, file type, motion and performance values come from members that OnOK fills.
void CEncMuxCombinePage::GetSettings(DevSettings& s) const {
    if (!bInitialized) return;
    s.DefAudioCodec = strAudioCodec;
    s.DefVideoCodec = strVideoCodec;
    s.DefRecMuxer = strMuxer;
    s.DefRecFileExt = iFileExt;
    for (int k = 0; k < 4; ++k) {
        s.iMpeg2VidSel[k] = devSettings.iMpeg2VidSel[k];
        s.iMpeg2AudSel[k] = devSettings.iMpeg2AudSel[k];
        s.iAvcVidSel[k] = devSettings.iAvcVidSel[k];
        s.iAvcAudSel[k] = devSettings.iAvcAudSel[k];
    }
    s.DefCodecType = devSettings.DefCodecType;
    // These bounds repeat the 720p and 1080i ranges of kPageClasses and must change with them.
    // Entries 0 to 7, the 480 classes, have no motion list here and keep their values.
    for (int i = 8; i <= 12; ++i) s.Mpeg2Profiles[i].iMotionSearchQlty = iMotion720p;
    for (int i = 13; i <= 18; ++i) s.Mpeg2Profiles[i].iMotionSearchQlty = iMotion1080i;
    // The same for AVC: 6 to 9 is 720p, 10 to 13 is 1080i, and entries 0 to 5 are left alone.
    for (int i = 6; i <= 9; ++i) s.AvcProfiles[i].iPerformanceLevel = iPerf720p;
    for (int i = 10; i <= 13; ++i) s.AvcProfiles[i].iPerformanceLevel = iPerf1080i;
    s.bPvwDuringRec = devSettings.bPvwDuringRec;
    s.AviMuxIntvlMode = devSettings.AviMuxIntvlMode;
    s.AviMuxIntvlParamDur = devSettings.AviMuxIntvlParamDur;
    s.AviMuxIntvlParamPreroll = devSettings.AviMuxIntvlParamPreroll;
    s.iQuality = devSettings.iQuality;
    s.bEnableExtCtrl = devSettings.bEnableExtCtrl;
    s.iExtCtrlType = devSettings.iExtCtrlType;
}

} // namespace kestrel
