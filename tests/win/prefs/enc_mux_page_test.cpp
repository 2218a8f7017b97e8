// The encoder and multiplexer page: list contents from the profile tables and
// from catalogues of the real device enumerator, what it shows, and exactly
// what it gives back.
#include <gtest/gtest.h>

#include <algorithm>

#include "prefs_support.h"
#include "src/engine/dscap.h"
#include "src/prefs/enc_mux_lists.h"
#include "src/prefs/enc_mux_page.h"
#include "src/prefs/sa_prefs_dialog.h"
#include "lang/resource.h"

using namespace kestrel;

namespace {

// Runs the encoder and multiplexer page in a modal dialog against a real CDSCap whose catalogues
// are topped up with made-up names, and checks list contents, visibility and the returned record.
// SetUp builds the catalogues, Run passes record and engine to the page, and the test's script
// reads or works the controls before posting IDOK or IDCANCEL. What the page gives back is then
// checked through GetSettings on a record prepared by the test. The page holds a pointer to the
// fixture's engine, so the engine has to outlive the run. Profile labels are tested directly
// through the list functions, without a window.
class EncMuxPage : public ::testing::Test {
protected:
    void SetUp() override {
        UseLanguage(L"ENU");
        engine.BuildCatalogues();
        // Names the page must never offer, whether or not such filters are installed.
        for (const wchar_t* n : {L"MainConcept MJPG Video Encoder", L"mainconcept mpeg-2 video encoder"})
            engine.mapVideoCodecs[n] = std::make_unique<CDSFilter>();
        // The upper-case multiplexer name checks that exclusion ignores case. Kestrel Test Mux is
        // the one name in this loop that has to stay in the list, so a test can select it on any
        // machine.
        for (const wchar_t* n : {L"MainConcept Layer II Audio Encoder", L"MAINCONCEPT MPEG MULTIPLEXER",
                                 L"Kestrel Test Mux"})
            engine.mapDSFilters[n] = std::make_unique<CDSFilter>();
        // A known audio encoder to select, whatever is installed. The filter object stays empty
        // because the tests here look only at names.
        engine.mapAudioCodecs[L"Kestrel Test Audio"] = std::make_unique<CDSFilter>();
    }
    INT_PTR Run(CEncMuxCombinePage& page, const DevSettings& s, const std::function<void(HWND, HWND)>& script) {
        CSAPrefsDialog dlg;
        page.SetSettings(s);
        // The engine must be set before the dialog runs, because the page fills its encoder and
        // multiplexer lists from the engine's catalogues.
        page.SetEngine(&engine);
        dlg.AddPage(page, L"Encoder");
        return RunModal(dlg, [&](HWND h) { script(h, page.m_hWnd); });
    }
    // IsWindowVisible is also false when a parent is hidden, so this tells something only from
    // inside a script, while the page is on screen.
    static bool Visible(HWND p, int id) { return ::IsWindowVisible(Item(p, id)) != FALSE; }
    CDSCap engine;
};

} // namespace

TEST_F(EncMuxPage, ProfileLabelsComeFromTheTables) {
    const DevSettings s = SampleSettings();
    EXPECT_EQ(Mpeg2VideoItems(s, 0), (std::vector<std::wstring>{L"4 Mbps CBR", L"4 Mbps VBR", L"8 Mbps CBR", L"8 Mbps VBR"}));
    EXPECT_EQ(Mpeg2VideoItems(s, 2).back(), L"18 Mbps VBR");   // 18300 truncates
    EXPECT_EQ(Mpeg2VideoItems(s, 3).size(), 6u);
    EXPECT_EQ(AvcVideoItems(s, 2).size(), 4u);
    EXPECT_EQ(AvcVideoItems(s, 3).size(), 4u);
    EXPECT_EQ(Mpeg2AudioItems(), (std::vector<std::wstring>{L"LPCM", L"MPEG1 Layer2 128 kbps", L"MPEG1 Layer2 192 kbps",
                                                            L"MPEG1 Layer2 256 kbps", L"MPEG1 Layer2 384 kbps"}));
    EXPECT_EQ(AacItems(), (std::vector<std::wstring>{L"AAC 96 kbps", L"AAC 128 kbps", L"AAC 192 kbps", L"AAC 256 kbps"}));
    const std::vector<std::wstring> perf = PerformanceItems(L"recommended");
    // Levels 5 to 15 make 11 entries, so an entry's index is its level minus 5: level 9, the
    // recommended one, sits at index 4.
    ASSERT_EQ(perf.size(), 11u);
    EXPECT_EQ(perf[0], L"5");
    EXPECT_EQ(perf[4], L"9 (recommended)");
    EXPECT_EQ(perf[10], L"15");
    DevSettings t = s;
    // Entry 6 is the first of the four AVC profiles of group 2. Raising its bitrate to 12000 must
    // turn the first label into 12 Mbps, which shows that labels are built from the record passed
    // in and not from fixed text.
    t.AvcProfiles[6].iBitrate = 12000;
    EXPECT_EQ(AvcVideoItems(t, 2)[0], L"12 Mbps");
}

TEST_F(EncMuxPage, ListsShowTheRecordAndTheCataloguesWithoutExcludedNames) {
    CEncMuxCombinePage page;
    DevSettings s = SampleSettings();
    s.DefAudioCodec = L"Kestrel Test Audio";
    s.DefRecMuxer = L"Kestrel Test Mux";
    s.DefRecFileExt = 2;
    // Entry 8 is the first MPEG-2 profile of the 720P group and supplies the selection for that
    // group. Motion quality counts from 1, so 4 must show as index 3.
    s.Mpeg2Profiles[8].iMotionSearchQlty = 4;
    // Entry 10 is the first AVC profile of the 1080I group. Levels start at 5, so level 12 must
    // show as index 7.
    s.AvcProfiles[10].iPerformanceLevel = 12;
    std::vector<std::wstring> audio, video, mux, perf;
    int audioSel = -1, videoSel = -1, muxSel = -2, fileSel = -1, m2v0 = -1, m2a1 = -1, avcv2 = -1, aac3 = -1;
    int motion720 = -1, perf1080 = -1;
    bool mpeg2Radio = false, m2Group = false, mp4Group = true, comboGroup = true, hiddenMux = true;
    bool trigger = false, snapshot = false, snapshotEnabled = false, noPreview = true, interleave = false;
    std::wstring dur, preroll;
    Run(page, s, [&](HWND h, HWND p) {
        // The sample record selects MPEG-2, so the audio and multiplexer lists are hidden here.
        // They must be filled and selected all the same, because their contents are read below.
        audio = ComboItems(Item(p, IDC_EM_AUDIO_ENC));
        video = ComboItems(Item(p, IDC_EM_VIDEO_ENC));
        mux = ComboItems(Item(p, IDC_EM_MUXER));
        perf = ComboItems(Item(p, IDC_EM_AVC_PERF_720P));
        audioSel = ComboSel(Item(p, IDC_EM_AUDIO_ENC));
        videoSel = ComboSel(Item(p, IDC_EM_VIDEO_ENC));
        muxSel = ComboSel(Item(p, IDC_EM_MUXER));
        fileSel = ComboSel(Item(p, IDC_EM_FILETYPE));
        m2v0 = ComboSel(Item(p, IDC_EM_M2_VID_480I));
        m2a1 = ComboSel(Item(p, IDC_EM_M2_AUD_480P));
        avcv2 = ComboSel(Item(p, IDC_EM_AVC_VID_720P));
        aac3 = ComboSel(Item(p, IDC_EM_AVC_AUD_1080I));
        motion720 = ComboSel(Item(p, IDC_EM_M2_MOTION_720P));
        perf1080 = ComboSel(Item(p, IDC_EM_AVC_PERF_1080I));
        mpeg2Radio = Checked(Item(p, IDC_EM_FORMAT_MPEG2));
        m2Group = Visible(p, IDC_EM_M2_GROUP) && Visible(p, IDC_EM_M2_VID_1080I) && Visible(p, 1084);
        // Joined with ||, so a single control left visible is enough to fail the check; the MPEG-2
        // line above uses && because there a single hidden control is the failure.
        mp4Group = Visible(p, IDC_EM_MP4_GROUP) || Visible(p, IDC_EM_MP4_NO_PREVIEW);
        comboGroup = Visible(p, IDC_EM_AUDIO_ENC);
        hiddenMux = Visible(p, IDC_EM_MUXER) || Visible(p, IDC_EM_FORMAT_COMBINATION) || Visible(p, IDC_EM_FORMAT_MJPEG);
        trigger = Checked(Item(p, IDC_EM_TRIGGER_ON));
        snapshot = Checked(Item(p, IDC_EM_TRIGGER_SNAPSHOT));
        snapshotEnabled = ::IsWindowEnabled(Item(p, IDC_EM_TRIGGER_SNAPSHOT));
        noPreview = Checked(Item(p, IDC_EM_MP4_NO_PREVIEW));
        interleave = Checked(Item(p, IDC_EM_INTERLEAVE_NONE));
        dur = TextOf(Item(p, IDC_EM_INTERLEAVE_MS));
        preroll = TextOf(Item(p, IDC_EM_PREROLL_MS));
        ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
    });
    const std::wstring none = AfxLoadString(IDS_NO_ENCODER);
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio[0], none);
    // One more than the catalogue, for the no-encoder text at index 0.
    EXPECT_EQ(audio.size(), engine.mapAudioCodecs.size() + 1);
    EXPECT_EQ(audio[audioSel], L"Kestrel Test Audio");
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video[0], none);
    EXPECT_EQ(videoSel, 0);   // the empty name matches no encoder
    for (const std::wstring& v : video) EXPECT_NE(_wcsicmp(v.c_str(), L"MainConcept MJPG Video Encoder"), 0);
    // The MPEG-2 encoder is not excluded from the video list.
    EXPECT_NE(std::find(video.begin(), video.end(), L"mainconcept mpeg-2 video encoder"), video.end());
    // The expected sizes are counted from the live catalogues, since the installed filters differ
    // between machines.
    size_t keptVideo = 0, keptMux = 0;
    for (const auto& e : engine.mapVideoCodecs)
        if (_wcsicmp(e.first.c_str(), L"MainConcept MJPG Video Encoder") != 0) ++keptVideo;
    for (const auto& e : engine.mapDSFilters) {
        bool excluded = false;
        // The multiplexer list drops four names, whereas the video list drops only the MJPG
        // encoder.
        for (const wchar_t* n : {L"MainConcept Layer II Audio Encoder", L"MainConcept MPEG-2 Video Encoder",
                                 L"MainConcept MJPG Video Encoder", L"MainConcept MPEG Multiplexer"})
            excluded = excluded || _wcsicmp(e.first.c_str(), n) == 0;
        if (!excluded) ++keptMux;
    }
    EXPECT_EQ(video.size(), keptVideo + 1);
    // No extra entry here: unlike the two encoder lists, the multiplexer list has no line for
    // choosing none.
    EXPECT_EQ(mux.size(), keptMux);
    for (const std::wstring& m : mux) {
        EXPECT_NE(_wcsicmp(m.c_str(), L"MainConcept Layer II Audio Encoder"), 0);
        EXPECT_NE(_wcsicmp(m.c_str(), L"MainConcept MPEG Multiplexer"), 0);
    }
    ASSERT_GE(muxSel, 0);
    EXPECT_EQ(mux[muxSel], L"Kestrel Test Mux");
    // The real enumerator fills the filter catalogue with more than our two names.
    EXPECT_GT(engine.mapDSFilters.size(), 3u);
    EXPECT_EQ(fileSel, 2);
    EXPECT_EQ(m2v0, 2);
    EXPECT_EQ(m2a1, 3);
    EXPECT_EQ(avcv2, 1);
    EXPECT_EQ(aac3, 2);
    EXPECT_EQ(motion720, 3);
    EXPECT_EQ(perf1080, 7);
    EXPECT_EQ(perf[4], L"9 (" + AfxLoadString(IDS_RECOMMENDED) + L")");
    EXPECT_TRUE(mpeg2Radio);
    EXPECT_TRUE(m2Group);
    EXPECT_FALSE(mp4Group);
    EXPECT_FALSE(comboGroup);
    EXPECT_FALSE(hiddenMux);
    EXPECT_TRUE(trigger);
    EXPECT_TRUE(snapshot);
    EXPECT_TRUE(snapshotEnabled);
    EXPECT_FALSE(noPreview);
    EXPECT_TRUE(interleave);
    EXPECT_EQ(dur, L"250");
    EXPECT_EQ(preroll, L"-40");
}

TEST_F(EncMuxPage, FormatGroupsFollowTheFormat) {
    struct Case {
        int format;
        bool m2, mp4, combo, video, mjpeg;
        int radio;   // 0: no visible format radio checked
    };
    // Formats 0 and 3 share the combination group; in format 3 the quality slider takes the place
    // of the video encoder list. Neither has a visible radio button of its own, hence the 0 in the
    // last column.
    const Case cases[] = {
        {0, false, false, true, true, false, 0},
        {1, true, false, false, false, false, IDC_EM_FORMAT_MPEG2},
        {2, false, true, false, false, false, IDC_EM_FORMAT_MP4},
        {3, false, false, true, false, true, 0},
    };
    for (const Case& c : cases) {
        CEncMuxCombinePage page;
        DevSettings s = SampleSettings();
        s.DefCodecType = c.format;
        // With 5 stored, the slider must still report its range as 15 to 95, so a stored value
        // outside the range must not widen it.
        s.iQuality = 5;   // below the MJPEG range
        bool m2 = false, mp4 = false, combo = false, video = false, mjpeg = false, radioOk = false;
        int qmin = 0, qmax = 0;
        std::wstring videoLabel;
        Run(page, s, [&](HWND h, HWND p) {
            m2 = Visible(p, IDC_EM_M2_GROUP);
            mp4 = Visible(p, IDC_EM_MP4_GROUP);
            combo = Visible(p, IDC_EM_COMBO_GROUP);
            video = Visible(p, IDC_EM_VIDEO_ENC);
            mjpeg = Visible(p, IDC_EM_MJPEG_QUALITY);
            const bool m2r = Checked(Item(p, IDC_EM_FORMAT_MPEG2)), mp4r = Checked(Item(p, IDC_EM_FORMAT_MP4));
            // For formats without a visible radio both visible ones must be clear; a leftover
            // check would show the user a format that is not selected.
            radioOk = c.radio == 0 ? (!m2r && !mp4r) : Checked(Item(p, c.radio));
            HWND slider = Item(p, IDC_EM_MJPEG_QUALITY);
            qmin = static_cast<int>(::SendMessageW(slider, TBM_GETRANGEMIN, 0, 0));
            qmax = static_cast<int>(::SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
            videoLabel = TextOf(Item(p, IDC_EM_VIDEO_LABEL));
            ::PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(m2, c.m2) << c.format;
        EXPECT_EQ(mp4, c.mp4) << c.format;
        EXPECT_EQ(combo, c.combo) << c.format;
        EXPECT_EQ(video, c.video) << c.format;
        EXPECT_EQ(mjpeg, c.mjpeg) << c.format;
        EXPECT_TRUE(radioOk) << c.format;
        EXPECT_EQ(qmin, 15);
        EXPECT_EQ(qmax, 95);
        // The same label serves both combination formats and changes its text with the format, so
        // it is checked only for 3 and 0, where its group is on screen.
        if (c.format == 3) {
            EXPECT_EQ(videoLabel, AfxLoadString(IDS_MJPEG_QUALITY));
        }
        if (c.format == 0) {
            EXPECT_EQ(videoLabel, AfxLoadString(IDS_VIDEO_ENCODER));
        }
    }
}

TEST_F(EncMuxPage, OkGivesBackExactlyItsFields) {
    CEncMuxCombinePage page;
    const DevSettings given = SampleSettings();
    bool m4Shown = false;
    const INT_PTR result = Run(page, given, [&](HWND h, HWND p) {
        // The sample record starts in MPEG-2, so this click has to swap the visible group as well
        // as change the stored format.
        Click(Item(p, IDC_EM_FORMAT_MP4));
        m4Shown = Visible(p, IDC_EM_MP4_GROUP) && !Visible(p, IDC_EM_M2_GROUP);
        ComboSelect(Item(p, IDC_EM_AVC_VID_480P), 2);
        // This list belongs to the MPEG-2 group, hidden since the click on MP4. Its choice must
        // still be returned, so switching the format does not lose settings of the other one.
        ComboSelect(Item(p, IDC_EM_M2_AUD_1080I), 4);
        ComboSelect(Item(p, IDC_EM_M2_MOTION_720P), 5);
        ComboSelect(Item(p, IDC_EM_M2_MOTION_1080I), 1);
        ComboSelect(Item(p, IDC_EM_AVC_PERF_720P), 0);
        ComboSelect(Item(p, IDC_EM_AVC_PERF_1080I), 10);
        Click(Item(p, IDC_EM_MP4_NO_PREVIEW));
        // Clicked before the preroll is typed, so that a default set by the button cannot replace
        // the -7.
        Click(Item(p, IDC_EM_INTERLEAVE_DEFAULTS));
        ::SetWindowTextW(Item(p, IDC_EM_PREROLL_MS), L"-7");
        Click(Item(p, IDC_EM_TRIGGER_RECORD));
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(result, IDOK);
    EXPECT_TRUE(m4Shown);
    DevSettings out = SampleSettings();
    // Brightness and record path are not on this page. The odd values make it visible if
    // GetSettings writes more than its own fields.
    out.iBrightness = 77;
    out.strRecPath = L"kept";
    page.GetSettings(out);
    EXPECT_EQ(out.DefCodecType, 2);
    EXPECT_EQ(out.iAvcVidSel[1], 2);
    EXPECT_EQ(out.iMpeg2AudSel[3], 4);
    EXPECT_EQ(out.iMpeg2VidSel[0], 2);
    // One list sets a whole group of profiles. Index 5 in the 720P list becomes quality 6 in
    // entries 8 to 12, and index 1 in the 1080I list becomes 2 in entries 13 to 18.
    for (int i = 8; i <= 12; ++i) EXPECT_EQ(out.Mpeg2Profiles[i].iMotionSearchQlty, 6) << i;
    for (int i = 13; i <= 18; ++i) EXPECT_EQ(out.Mpeg2Profiles[i].iMotionSearchQlty, 2) << i;
    // Index 0 becomes level 5 for entries 6 to 9 and index 10 becomes level 15 for entries 10 to
    // 13.
    for (int i = 6; i <= 9; ++i) EXPECT_EQ(out.AvcProfiles[i].iPerformanceLevel, 5) << i;
    for (int i = 10; i <= 13; ++i) EXPECT_EQ(out.AvcProfiles[i].iPerformanceLevel, 15) << i;
    // Entry 19 here and AVC entry 14 below come right after the last group written, so a loop
    // running one step too far is caught.
    EXPECT_EQ(out.Mpeg2Profiles[19].iMotionSearchQlty, given.Mpeg2Profiles[19].iMotionSearchQlty);
    EXPECT_EQ(out.AvcProfiles[14].iPerformanceLevel, given.AvcProfiles[14].iPerformanceLevel);
    // The box says no preview while the field says preview, so a ticked box is stored as 0.
    EXPECT_EQ(out.bPvwDuringRec, 0);
    EXPECT_EQ(out.AviMuxIntvlMode, 1);
    // The sample's duration is 250 and the script does not edit it, so 100 can only come from the
    // Defaults button.
    EXPECT_EQ(out.AviMuxIntvlParamDur, 100);
    EXPECT_EQ(out.AviMuxIntvlParamPreroll, -7);
    EXPECT_EQ(out.iQuality, 60);   // unchanged through a page shown in another format
    EXPECT_EQ(out.bEnableExtCtrl, 1);
    EXPECT_EQ(out.iExtCtrlType, 0);
    // No audio encoder matched: the no-encoder text is stored; the hidden list had no selection.
    EXPECT_EQ(out.DefAudioCodec, AfxLoadString(IDS_NO_ENCODER));
    EXPECT_EQ(out.DefRecMuxer, L"");
    EXPECT_EQ(out.iBrightness, 77);
    EXPECT_EQ(out.strRecPath, L"kept");
}

TEST_F(EncMuxPage, NoEncodersButtonAndTriggerSwitch) {
    CEncMuxCombinePage page;
    DevSettings s = SampleSettings();
    s.DefAudioCodec = L"Kestrel Test Audio";
    bool groupKept = false, recordEnabled = true, recordChecked = true;
    Run(page, s, [&](HWND h, HWND p) {
        Click(Item(p, IDC_EM_NO_ENCODERS));
        // The button clears the format radio but leaves the MPEG-2 group on screen, unlike a page
        // opened with format 0, which shows the combination group.
        groupKept = Visible(p, IDC_EM_M2_GROUP) && !Checked(Item(p, IDC_EM_FORMAT_MPEG2));
        Click(Item(p, IDC_EM_TRIGGER_ON));   // off
        recordEnabled = ::IsWindowEnabled(Item(p, IDC_EM_TRIGGER_RECORD));
        // Switching the trigger off must clear both action buttons as well as disable them; the ||
        // makes either one left checked a failure.
        recordChecked = Checked(Item(p, IDC_EM_TRIGGER_RECORD)) || Checked(Item(p, IDC_EM_TRIGGER_SNAPSHOT));
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_TRUE(groupKept);
    EXPECT_FALSE(recordEnabled);
    EXPECT_FALSE(recordChecked);
    DevSettings out = SampleSettings();
    page.GetSettings(out);
    EXPECT_EQ(out.DefCodecType, 0);
    // Kestrel Test Audio was selected at the start, so the no-encoder text shows that the button
    // also resets the audio list, not just the format.
    EXPECT_EQ(out.DefAudioCodec, AfxLoadString(IDS_NO_ENCODER));
    EXPECT_EQ(out.DefVideoCodec, AfxLoadString(IDS_NO_ENCODER));
    EXPECT_EQ(out.bEnableExtCtrl, 0);
    EXPECT_EQ(out.iExtCtrlType, 1);   // kept while the trigger is off
}

TEST_F(EncMuxPage, NeverShownPageGivesNothingBack) {
    CSAPrefsDialog dlg;
    CEncMuxCombinePage page;
    CEncMuxCombinePage first;   // shown first; the page under test is never opened
    DevSettings s = SampleSettings();
    s.DefCodecType = 2;
    first.SetSettings(s);
    // The page does receive a record, yet must not echo it: only a page that has been opened has
    // controls to read back.
    page.SetSettings(s);
    dlg.AddPage(first, L"First");
    dlg.AddPage(page, L"Encoder");
    // OK is posted while the first page is showing, so the dialog closes without ever opening the
    // second.
    RunModal(dlg, [&](HWND h) { ::PostMessageW(h, WM_COMMAND, IDOK, 0); });
    DevSettings out;
    const DevSettings before = out;
    page.GetSettings(out);
    // GetSettings must leave the receiving record as it was while this flag is false; otherwise
    // unopened pages would overwrite settings with values nobody chose.
    EXPECT_FALSE(page.bInitialized);
    EXPECT_EQ(out.DefCodecType, before.DefCodecType);
    EXPECT_EQ(out.DefAudioCodec, before.DefAudioCodec);
    EXPECT_EQ(out.iQuality, before.iQuality);
}

TEST_F(EncMuxPage, MjpegSliderUpdatesQuality) {
    CEncMuxCombinePage page;
    DevSettings s = SampleSettings();
    // Format 3 is the one that shows the MJPEG slider, so the read-out is tested where a user
    // would see it.
    s.DefCodecType = 3;
    std::wstring shownAtStart, shownAfter;
    Run(page, s, [&](HWND h, HWND p) {
        shownAtStart = TextOf(Item(p, IDC_EM_MJPEG_QUALITY_TEXT));
        // The scroll message below carries 0 as its position, as TB_ENDTRACK has none to give. The
        // page therefore has to ask the slider itself; taking the number from the message would
        // not give 90.
        HWND slider = Item(p, IDC_EM_MJPEG_QUALITY);
        ::SendMessageW(slider, TBM_SETPOS, TRUE, 90);
        ::SendMessageW(p, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
        shownAfter = TextOf(Item(p, IDC_EM_MJPEG_QUALITY_TEXT));
        ::PostMessageW(h, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(shownAtStart, L"60");
    EXPECT_EQ(shownAfter, L"90");
    DevSettings out;
    page.GetSettings(out);
    EXPECT_EQ(out.iQuality, 90);
    EXPECT_EQ(out.DefCodecType, 3);
}
