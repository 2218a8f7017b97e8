// The Settings command on the real main window, the board previewing 480p60 at
// 48 kHz: a renderer or audio depth chosen on the capture page and confirmed with
// OK rebuilds the live preview with it; Cancel, an unchanged OK and values that do
// not shape the graph leave the running graph alone; a recording or a playback
// that runs when OK is pressed keeps running; a close that arrives while the
// dialog is open waits for the command to return.
#include "settings_frame.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include "lang/resource.h"
#include "tests/win/support/stage_tools.h"

namespace {

using namespace kestrel;
using namespace uitest;
using Microsoft::WRL::ComPtr;

class SettingsApply : public ::testing::Test {
protected:
    CMainFrame* frame = nullptr;

    static void SetUpTestSuite() {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        UseEnglish();
        ktest::Ktboard(L"install 1");
    }
    static void TearDownTestSuite() { ::CoUninitialize(); }

    void SetUp() override {
        DeleteDeviceKey();
        StoreLastFormat(5, 3);
        ktest::Ktboard(L"0 signal 5");
        ktest::Ktboard(L"0 audio 3");
        ktest::Ktboard(L"0 trigger 0");
        frame = new CMainFrame;
        if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr)) {
            frame = nullptr;  // a failed creation deletes the frame
            FAIL() << "the main window was not created";
        }
        // The first preview is built from these, at the first stable format.
        DevSettings& s = Settings();
        s.iVidRndrType = 2;
        s.iAudOutputBit = 1;
        frame->ShowWindow(SW_SHOW);
        ASSERT_TRUE(WaitPreview(L"VMR7")) << "no live preview at start";
    }
    void TearDown() override {
        if (frame && frame->GetSafeHwnd()) frame->DestroyWindow();
        frame = nullptr;
        PumpFor(100);
        DeleteDeviceKey();
        ktest::Ktboard(L"0 trigger 0");
    }

    DevSettings& Settings() { return frame->Settings(); }
    CDSCap& Engine() { return frame->engine; }
    int State() { return Engine().GetState(); }

    // State 4 with that renderer in the graph, drawing.
    bool WaitPreview(const wchar_t* pRenderer, DWORD ms = 20000) {
        return PumpUntil(ms, [&] {
            return State() == kStatePreview && HasFilter(Engine().pGraph.Get(), pRenderer) &&
                   FramesDrawn(Engine().pVidRndrFilter.Get()) > 0;
        });
    }
    // The renderer draws on: more frames within 3 s.
    bool Drawing(IBaseFilter* pRenderer) {
        const int before = FramesDrawn(pRenderer);
        return before >= 0 && PumpUntil(3000, [&] { return FramesDrawn(pRenderer) > before + 5; });
    }
    // Long enough for the signal poller to have rebuilt a torn-down preview.
    static void SettleTime() { PumpFor(3000); }
};

TEST_F(SettingsApply, EachNewRendererOrAudioDepthRebuildsThePreviewWithIt) {
    EXPECT_EQ(AudioPinBits(Engine().pCapFilter.Get()), 16);
    const struct {
        int id;
        int kind;   // iVidRndrType after OK
        int audio;  // iAudOutputBit after OK
        const wchar_t* pRenderer;
        int bits;
    } steps[] = {{IDC_CAP_VMR9, 3, 1, L"VMR9", 16},
                 {IDC_CAP_AUDIO0, 3, 0, L"VMR9", 24},
                 {IDC_CAP_VMR7, 2, 0, L"VMR7", 24},
                 {IDC_CAP_AUDIO2, 2, 2, L"VMR7", 16}};
    for (const auto& c : steps) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        const ComPtr<IBaseFilter> before = Engine().pVidRndrFilter;
        bool wasChecked = true;
        ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
            wasChecked = Checked(Item(d, c.id));
            Click(Item(d, c.id));
            PressOk(d);
        }));
        EXPECT_FALSE(wasChecked);
        EXPECT_EQ(Settings().iVidRndrType, c.kind);
        EXPECT_EQ(Settings().iAudOutputBit, c.audio);
        // A new graph, with the renderer asked for, drawing.
        ASSERT_TRUE(PumpUntil(20000, [&] {
            return State() == kStatePreview && Engine().pVidRndrFilter &&
                   Engine().pVidRndrFilter.Get() != before.Get() && HasFilter(Engine().pGraph.Get(), c.pRenderer) &&
                   FramesDrawn(Engine().pVidRndrFilter.Get()) > 0;
        })) << "the preview was not rebuilt";
        int renderers = 0;
        for (const std::wstring& n : FilterNames(Engine().pGraph.Get()))
            renderers += n == L"VMR7" || n == L"VMR9" || n == L"EVR";
        EXPECT_EQ(renderers, 1) << "a renderer of the old graph is left";
        EXPECT_EQ(Engine().iRndrKind, c.kind);
        EXPECT_EQ(AudioPinBits(Engine().pCapFilter.Get()), c.bits);
        EXPECT_TRUE(Drawing(Engine().pVidRndrFilter.Get()));
    }
}

// Without a signal the graph holds the no-signal branch: a new audio depth and a
// new renderer both rebuild it, and the next signal is previewed with them.
TEST_F(SettingsApply, NoSignalModeIsRebuiltAndTheNextPreviewUsesTheNewValues) {
    ktest::Ktboard(L"0 signal off");
    ASSERT_TRUE(PumpUntil(15000, [&] { return State() == kStateNoSignal; }));
    for (int id : {IDC_CAP_AUDIO0, IDC_CAP_VMR9}) {
        SCOPED_TRACE(testing::Message() << "control " << id);
        const ComPtr<IBaseFilter> before = Engine().pNullRndrFilter;
        ASSERT_TRUE(before);
        ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
            Click(Item(d, id));
            PressOk(d);
        }));
        EXPECT_TRUE(PumpUntil(15000, [&] {
            return State() == kStateNoSignal && Engine().pNullRndrFilter &&
                   Engine().pNullRndrFilter.Get() != before.Get();
        })) << "no-signal mode was not rebuilt";
    }
    ktest::Ktboard(L"0 signal 5");
    ASSERT_TRUE(WaitPreview(L"VMR9"));
    EXPECT_EQ(AudioPinBits(Engine().pCapFilter.Get()), 24);
}

// After a failed build the engine stays open (state 2) and the frame builds no
// preview until something changes: a new renderer alone does not retry, a new
// audio depth does, with both new values.
TEST_F(SettingsApply, AfterAFailedBuildANewAudioDepthRetriesThePreview) {
    frame->bBuildFailed = TRUE;
    Engine().StopPreview(true);
    ASSERT_EQ(State(), kStateOpen);
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        Click(Item(d, IDC_CAP_VMR9));
        PressOk(d);
    }));
    SettleTime();
    EXPECT_EQ(State(), kStateOpen);
    EXPECT_TRUE(frame->bBuildFailed);
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        Click(Item(d, IDC_CAP_AUDIO0));
        PressOk(d);
    }));
    EXPECT_FALSE(frame->bBuildFailed);
    ASSERT_TRUE(WaitPreview(L"VMR9"));
    EXPECT_EQ(AudioPinBits(Engine().pCapFilter.Get()), 24);
}

TEST_F(SettingsApply, CancelAndValuesOutsideTheGraphLeaveThePreviewAlone) {
    const ComPtr<IBaseFilter> renderer = Engine().pVidRndrFilter;
    DevSettings& s = Settings();
    s.strRecPath = L"Z:\\no\\such\\folder";

    // Cancel: nothing taken over, nothing rebuilt.
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        for (int id : {IDC_CAP_VMR9, IDC_CAP_AUDIO0, IDC_CAP_ONTOP, IDC_CAP_AUTOREC, IDC_CAP_DEFAULTS})
            Click(Item(d, id));
        PressCancel(d);
    }));
    EXPECT_EQ(s.iVidRndrType, 2);
    EXPECT_EQ(s.iAudOutputBit, 1);
    EXPECT_EQ(s.bAlwaysOnTop, 0);
    EXPECT_EQ(s.bAutoRecOnVSync, 0);
    EXPECT_EQ(s.strRecPath, L"Z:\\no\\such\\folder");
    EXPECT_EQ(::GetWindowLongW(frame->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    // OK with nothing changed: no rebuild, but the z-order, the automatic
    // recording pane and the decompressor choice are applied again.
    ::SetWindowPos(frame->GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    ASSERT_NE(::GetWindowLongW(frame->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    frame->SetPaneText(ID_PANE_RECTEXT, L"left over");
    s.bUseAVIDecomp = 1;
    Engine().SetUseAviDec(false);
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) { PressOk(d); }));
    EXPECT_EQ(::GetWindowLongW(frame->GetSafeHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(frame->GetPaneText(ID_PANE_RECTEXT), L" ");
    EXPECT_TRUE(Engine().bUseAviDec);

    // The folders and the other values of the Defaults button shape no graph;
    // automatic recording starts the blinking waiting text at once.
    const std::wstring waiting = AfxLoadString(IDS_AUTOREC_WAITING);
    const auto pane = [&] { return frame->GetPaneText(ID_PANE_RECTEXT); };
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        Click(Item(d, IDC_CAP_DEFAULTS));
        Click(Item(d, IDC_CAP_AUTOREC));
        PressOk(d);
    }));
    EXPECT_EQ(s.strRecPath, L"C:\\");
    EXPECT_EQ(s.iRecQuality, 16);
    EXPECT_EQ(s.bAutoRecOnVSync, 1);
    EXPECT_TRUE(PumpUntil(1500, [&] { return pane() == waiting; })) << "no waiting text";
    EXPECT_TRUE(PumpUntil(1500, [&] { return pane() == L" "; })) << "the text does not blink";
    EXPECT_TRUE(PumpUntil(1500, [&] { return pane() == waiting; }));
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        Click(Item(d, IDC_CAP_AUTOREC));
        PressOk(d);
    }));
    EXPECT_EQ(s.bAutoRecOnVSync, 0);
    EXPECT_EQ(pane(), L" ");
    EXPECT_FALSE(PumpUntil(1500, [&] { return pane() != L" "; })) << "the blinking went on";
    // The time since the Cancel is long enough for any rebuild to have shown.
    EXPECT_EQ(State(), kStatePreview);
    EXPECT_EQ(Engine().pVidRndrFilter.Get(), renderer.Get());
    EXPECT_TRUE(Drawing(renderer.Get()));

    // Before the frame's start-up completed the capture page is not offered, and
    // no page value is taken over.
    frame->bStarted = FALSE;
    bool capturePage = true, encoderPage = false;
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        capturePage = Item(d, IDC_CAP_VMR7) != nullptr;
        encoderPage = Item(d, IDC_EM_FORMAT_MP4) != nullptr;
        Click(Item(d, IDC_EM_FORMAT_MP4));
        PressOk(d);
    }));
    frame->bStarted = TRUE;
    EXPECT_FALSE(capturePage);
    EXPECT_TRUE(encoderPage);
    EXPECT_NE(s.DefCodecType, 2);
}

// A playback that runs when OK is pressed keeps its graph, its renderer and its
// state; the preview that follows it has the new values.
TEST_F(SettingsApply, PlaybackKeepsRunningAndThePreviewAfterItTakesTheNewValues) {
    const std::wstring media = std::wstring(KESTREL_PLAY_MEDIA_DIR) + L"\\minute.avi";
    ASSERT_TRUE(Engine().StartPlayback(frame->wndView.GetSafeHwnd(), media.c_str(), 0, 2));
    ASSERT_EQ(State(), kStatePlayback);
    const ComPtr<IGraphBuilder> play = Engine().pPlayGraph;
    const ComPtr<IBaseFilter> renderer = Engine().pVidRndrFilter;
    ASSERT_TRUE(Drawing(renderer.Get()));

    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        Click(Item(d, IDC_CAP_VMR9));
        Click(Item(d, IDC_CAP_AUDIO0));
        PressOk(d);
    }));
    EXPECT_EQ(Settings().iVidRndrType, 3);
    EXPECT_EQ(Settings().iAudOutputBit, 0);
    SettleTime();
    EXPECT_EQ(State(), kStatePlayback);
    EXPECT_EQ(Engine().pPlayGraph.Get(), play.Get());
    EXPECT_EQ(Engine().pVidRndrFilter.Get(), renderer.Get());
    EXPECT_TRUE(Engine().pVmr7Control);
    EXPECT_TRUE(Drawing(renderer.Get()));
    frame->OnStop();
    EXPECT_FALSE(Engine().pPlayGraph);
    ASSERT_TRUE(WaitPreview(L"VMR9"));
    EXPECT_EQ(AudioPinBits(Engine().pCapFilter.Get()), 24);
}

// The external trigger can start a recording while the dialog is open: a new
// audio depth confirmed then does not cut the recording short, and the preview
// after it has the new depth. While recording the command itself is disabled.
TEST_F(SettingsApply, RecordingBegunWhileTheDialogIsOpenKeepsRunning) {
    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    const std::wstring dir = std::wstring(tmp) + L"kestrel_ui_settings_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(dir.c_str(), nullptr);
    DevSettings& s = Settings();
    s.strRecPath = dir + L"\\";
    s.bEnableExtCtrl = 1;
    s.iExtCtrlType = 0;

    bool recording = false;
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        ktest::Ktboard(L"0 trigger 1");
        recording = PumpUntil(10000, [&] { return State() == kStateRecording; });
        Click(Item(d, IDC_CAP_AUDIO0));
        PressOk(d);
    }));
    ASSERT_TRUE(recording) << "the trigger started no recording";
    EXPECT_EQ(State(), kStateRecording);
    EXPECT_EQ(s.iAudOutputBit, 0);
    const ComPtr<IBaseFilter> mux = Engine().pMuxFilter;
    SettleTime();
    EXPECT_EQ(State(), kStateRecording);
    EXPECT_EQ(Engine().pMuxFilter.Get(), mux.Get());
    EXPECT_FALSE(RunSettings(*frame, [&](HWND d) { PressCancel(d); })) << "the command ran while recording";

    frame->OnStop();
    ASSERT_TRUE(WaitPreview(L"VMR7"));
    EXPECT_EQ(AudioPinBits(Engine().pCapFilter.Get()), 24);

    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((dir + L"\\*").c_str(), &fd);
    int files = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            ++files;
            EXPECT_GT(fd.nFileSizeLow | fd.nFileSizeHigh, 0u) << "empty recording";
            ::DeleteFileW((dir + L"\\" + fd.cFileName).c_str());
        } while (::FindNextFileW(h, &fd));
        ::FindClose(h);
    }
    ::RemoveDirectoryW(dir.c_str());
    EXPECT_EQ(files, 1);
}

// A close that arrives while the dialog is open (a task manager posts it to every
// window) ends the dialog as Cancel and closes the frame once the command has
// returned, saving the record as it was.
TEST_F(SettingsApply, CloseWhileTheDialogIsOpenCancelsItThenCloses) {
    const HWND hwnd = frame->GetSafeHwnd();
    ASSERT_TRUE(RunSettings(*frame, [&](HWND d) {
        Click(Item(d, IDC_CAP_VMR9));
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }));
    EXPECT_TRUE(::IsWindow(hwnd)) << "the frame was destroyed under its own command";
    ASSERT_TRUE(PumpUntil(10000, [&] { return !::IsWindow(hwnd); })) << "the frame did not close";
    frame = nullptr;  // deleted with its window
    wchar_t text[16] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Larkspur\\MRL\\Dev0\\General", L"iVidRndrType",
                             RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, L"2");
}

} // namespace
