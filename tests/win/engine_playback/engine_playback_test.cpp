// The engine's playback graph on real files written by ffmpeg: what is built,
// positions, seeking, 30-second jumps, the end of the file, files that cannot be
// played, and the return to the open device.
#include "src/engine/dscap.h"
#include "src/engine/engine_errors.h"
#include "src/engine/play_file_type.h"
#include "src/engine/playback_codecs.h"
#include "tests/win/support/stage_tools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#ifndef KESTREL_PLAY_MEDIA_DIR
#error "KESTREL_PLAY_MEDIA_DIR names the folder of the test recordings"
#endif

namespace {

using namespace kestrel;
using ktest::Ktboard;

// ---- Pure parts -----------------------------------------------------------------

TEST(PlayFileType, ExtensionsIgnoreCase) {
    // The last extension decides, and it has to match as a whole: a.mp4.mpg is MPEG, a.mpg.avi and
    // a.mpeg2 are neither. A dot in a folder name does not count as an extension.
    struct Case {
        const wchar_t* path;
        bool mpeg, mp4;
    } const cases[] = {
        {L"C:\\rec\\a.mpg", true, false},   {L"C:\\rec\\a.MPG", true, false},
        {L"C:\\rec\\a.mpeg", true, false},  {L"C:\\rec\\A.MPEG", true, false},
        {L"C:\\rec\\a.mp4", false, true},   {L"C:\\rec\\a.Mp4", false, true},
        {L"C:\\rec\\a.avi", false, false},  {L"C:\\rec\\a", false, false},
        {L"C:\\rec.mpg\\a", false, false},  {L"C:\\rec\\a.mpg.avi", false, false},
        {L"C:\\rec\\a.mp4.mpg", true, false}, {L"a.mpeg2", false, false},
        {L"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)));
        EXPECT_EQ(CDSCap::IsMpegFile(c.path), c.mpeg);
        EXPECT_EQ(CDSCap::IsMp4File(c.path), c.mp4);
    }
    EXPECT_FALSE(CDSCap::IsMpegFile(nullptr));
    EXPECT_FALSE(CDSCap::IsMp4File(nullptr));
}

std::wstring TempPath(const wchar_t* name) {
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW ends its result with a backslash, so the name can be appended directly.
    return std::wstring(dir) + name;
}

void WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    // An empty vector may have no data pointer, so nothing is written for it, and opening with
    // "wb" has already left an empty file.
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

TEST(PlayFileType, MjpgTagAtAlignedOffsetsOfTheFirst200Bytes) {
    // The rows sit on the borders of the rule. A tag at 192 counts, one at 196 does not, even in a
    // longer file. A file of 116 bytes just holds a tag at 112, while one of 115 cuts off its last
    // letter. Files of 3 and 0 bytes are shorter than the tag itself.
    struct Case {
        size_t size;  // file length
        long at;      // offset of "MJPG", -1 none
        bool tagged;
    } const cases[] = {
        {200, 112, true}, {200, 0, true},   {200, 192, true}, {200, 113, false},
        {200, 196, false}, {400, 196, false}, {400, 200, false}, {116, 112, true},
        {115, 112, false}, {3, -1, false},  {0, -1, false},   {200, -1, false},
    };
    const std::wstring path = TempPath(L"kestrel_mjpg_tag.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " at " << c.at);
        std::vector<unsigned char> bytes(c.size, 'x');
        // Writes as much of the tag as the file has room for: with size 115 and offset 112, that
        // is "MJP".
        if (c.at >= 0)
            for (int i = 0; i < 4 && c.at + i < static_cast<long>(c.size); ++i) bytes[c.at + i] = "MJPG"[i];
        WriteBytes(path, bytes);
        EXPECT_EQ(CDSCap::HasMjpgTag(path.c_str()), c.tagged);
    }
    DeleteFileW(path.c_str());
    EXPECT_FALSE(CDSCap::HasMjpgTag(L"Z:\\no\\such\\file.avi"));
    EXPECT_FALSE(CDSCap::HasMjpgTag(nullptr));
}

TEST(PlayFileType, Mp4DemuxConfigurationNeedsTheFilter) {
    // The null filter is checked before COM is initialised, as that answer needs no COM.
    EXPECT_FALSE(CDSCap::ConfigureMp4Demux(nullptr));
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ComPtr<IBaseFilter> renderer;  // any filter without the vendor's interface
    ASSERT_HRESULT_SUCCEEDED(CreateFilter(CLSID_AudioRender, renderer));
    EXPECT_FALSE(CDSCap::ConfigureMp4Demux(renderer.Get()));
    // The filter must be released before CoUninitialize; left to the end of the scope, the ComPtr
    // would let go too late.
    renderer.Reset();
    CoUninitialize();
}

// ---- Graphs ---------------------------------------------------------------------

std::wstring Media(const wchar_t* name) { return std::wstring(KESTREL_PLAY_MEDIA_DIR) + L"\\" + name; }

// The owner window: graph events are drained as the main frame does, and the
// engine's end-of-file and step messages are counted.
struct Owner : IEngineOwner {
    void OnEngineStateChanged() override {}
    CDSCap* cap = nullptr;
    int complete = 0, steps = 0;
};
Owner* g_owner = nullptr;

// Graph events reach the engine only while messages are dispatched, so a test that waits has to
// pump. A window procedure has no object of its own, hence the global pointer. It is null while
// the window is created and when it is destroyed, and messages then go straight to the default
// handling.
LRESULT CALLBACK OwnerProc(HWND hWnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_owner) {
        if (msg == WM_USER + 150 && g_owner->cap) g_owner->cap->HandleGraphEvents();
        if (msg == WM_USER + 151) ++g_owner->complete;
        if (msg == WM_USER + 153) ++g_owner->steps;
    }
    return DefWindowProcW(hWnd, msg, wp, lp);
}

// Gives the names as a set, so that a test can compare a graph's contents without regard to order.
// A null graph gives an empty set.
std::set<std::wstring> FilterNames(IGraphBuilder* g) {
    std::set<std::wstring> names;
    ComPtr<IEnumFilters> e;
    if (!g || FAILED(g->EnumFilters(&e))) return names;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        // QueryFilterInfo adds a reference to the graph it returns. Without this release, each
        // listing would keep the graph alive after its owner let go.
        if (info.pGraph) info.pGraph->Release();
        names.insert(info.achName);
    }
    return names;
}

// True when some input pin of the named filter is connected.
bool InputConnected(IGraphBuilder* g, const wchar_t* name) {
    ComPtr<IBaseFilter> f;
    if (!g || FAILED(g->FindFilterByName(name, &f))) return false;
    ComPtr<IEnumPins> pins;
    f->EnumPins(&pins);
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION dir;
        // Declared inside the loop so that it starts out null for each pin; ConnectedTo fails on a
        // pin without a peer.
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT &&
            SUCCEEDED(pin->ConnectedTo(&peer)) && peer)
            return true;
    }
    return false;
}

class Playback : public ::testing::Test {
protected:
    Owner owner;
    HWND frame = nullptr, view = nullptr;
    CDSCap cap;

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Ktboard(L"install 1");
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KestrelPlayTestOwner";
        RegisterClassW(&wc);
        frame = CreateWindowExW(0, wc.lpszClassName, L"playback test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                0, 680, 420, nullptr, nullptr, wc.hInstance, nullptr);
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, frame, nullptr,
                               nullptr, nullptr);
        owner.cap = &cap;
        g_owner = &owner;
        // The engine gets its owner and window before the device is opened. The owner pointer is
        // set by now, so messages sent from here on are handled.
        cap.Setup(&owner, frame, 0);
        ASSERT_TRUE(cap.OpenDevice()) << std::hex << cap.GetLastError();
        cap.BuildCatalogues();  // as Init does: the MJPEG decoder comes from the catalogue
    }
    void TearDown() override {
        // Shutdown runs while window, owner and COM are still there. The engine object is a member
        // and is destroyed after this method, so its COM pointers have to be released here. The
        // owner is cleared before the window goes, which keeps late messages away from the engine.
        cap.Shutdown();
        g_owner = nullptr;
        DestroyWindow(frame);
        CoUninitialize();
    }
    // Dispatches messages for at least the given time, and makes one pass even for 0 ms. The short
    // sleep keeps the wait from taking up a whole processor.
    static void Pump(DWORD ms) {
        const DWORD end = GetTickCount() + ms;
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(5);
        } while (GetTickCount() < end);
    }
    long Position() {
        // Starts at -1, so that a failed read cannot pass for position 0. Positions are in whole
        // seconds.
        long p = -1;
        EXPECT_TRUE(cap.GetPlayPosition(&p));
        return p;
    }
    OAFilterState GraphState() {
        OAFilterState fs = State_Running;
        // Allows a state change still under way up to two seconds to finish, so that a test does
        // not read the state in between.
        if (cap.pPlayControl) cap.pPlayControl->GetState(2000, &fs);
        return fs;
    }
    // The state that StopPlayback and a failed StartPlayback must both leave behind: the playback
    // interfaces released, the polling of the device running again, and nothing but the device's
    // own two filters in the capture graph.
    void ExpectBackToOpen() {
        EXPECT_EQ(cap.GetState(), kStateOpen);
        EXPECT_FALSE(cap.pPlayGraph);
        EXPECT_FALSE(cap.pFileReader);
        EXPECT_FALSE(cap.pPlayControl);
        EXPECT_FALSE(cap.pPlaySeeking);
        EXPECT_FALSE(cap.pVidRndrFilter);
        EXPECT_FALSE(cap.pAudRndrFilter);
        EXPECT_FALSE(cap.IsPollSuspended());
        EXPECT_EQ(cap.iRndrKind, 0);
        EXPECT_EQ(FilterNames(cap.pGraph.Get()),
                  (std::set<std::wstring>{L"Kestrel Xbar 0", L"Kestrel Capture 0"}));
    }
};

TEST_F(Playback, AviFromThePreviewPlaysWithPictureAndSound) {
    // Playback is started from a running preview, so the engine has to take down the preview's
    // part of the capture graph by itself.
    ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, 1, 2, false)) << std::hex << cap.GetLastError();
    ASSERT_EQ(cap.GetState(), kStatePreview);
    ASSERT_TRUE(cap.StartPlayback(view, Media(L"short.avi").c_str(), 1, 2)) << std::hex << cap.GetLastError();
    EXPECT_EQ(cap.GetState(), kStatePlayback);
    EXPECT_TRUE(cap.IsPollSuspended());
    EXPECT_EQ(cap.hVideoWnd, view);
    EXPECT_EQ(cap.iRndrKind, 2);
    // The capture graph keeps only the device part while the file plays.
    EXPECT_EQ(FilterNames(cap.pGraph.Get()), (std::set<std::wstring>{L"Kestrel Xbar 0", L"Kestrel Capture 0"}));
    IGraphBuilder* g = cap.pPlayGraph.Get();
    const auto names = FilterNames(g);
    for (const wchar_t* name : {L"File Reader", L"VidProc", L"VMR7", L"WaveOut Renderer"})
        EXPECT_TRUE(names.count(name)) << std::string(name, name + wcslen(name));
    EXPECT_TRUE(InputConnected(g, L"VMR7"));
    EXPECT_TRUE(InputConnected(g, L"WaveOut Renderer"));
    long duration = 0;
    ASSERT_TRUE(cap.GetPlayDuration(&duration));
    EXPECT_EQ(duration, 4);
    long w = 0, h = 0;
    EXPECT_TRUE(cap.GetVideoSize(&w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_TRUE(cap.FitVideo(640, 360));
    // Longer than the one second expected below, as positions are whole seconds and starting the
    // graph takes a part of the time.
    Pump(1600);
    EXPECT_GE(Position(), 1);  // the clock runs
    EXPECT_EQ(GraphState(), State_Running);
    cap.StopPlayback();
    ExpectBackToOpen();
}

// Frame stepping is offered exactly when the playback graph can step a frame.
TEST_F(Playback, FrameSteppingFollowsThePlatform) {
    ASSERT_TRUE(cap.StartPlayback(view, Media(L"short.avi").c_str(), 2, 2)) << std::hex << cap.GetLastError();
    ComPtr<IVideoFrameStep> step;
    // Puts the question to the graph directly. The engine's answer is compared with this result,
    // so the test holds on a platform with frame stepping and on one without.
    const bool can = SUCCEEDED(QueryIid(cap.pPlayGraph.Get(), IID_IVideoFrameStep, step)) &&
                     SUCCEEDED(step->CanStep(0, nullptr));
    EXPECT_EQ(cap.CanFrameStep(), can);
    EXPECT_EQ(cap.FrameStep(1), can);
    cap.StopPlayback();
    EXPECT_FALSE(cap.CanFrameStep());
    EXPECT_FALSE(cap.FrameStep(1));
}

// Seeking with picture and sound: after every jump, Stop (and the end of playback) must
// still come back at once.
TEST_F(Playback, JumpsWhilePausedStayWithinTheFile) {
    ASSERT_TRUE(cap.StartPlayback(view, Media(L"minute.avi").c_str(), 2, 2)) << std::hex << cap.GetLastError();
    long d = 0;
    ASSERT_TRUE(cap.GetPlayDuration(&d));
    ASSERT_EQ(d, 60);
    // While paused the clock stands still, so the positions after a jump can be compared exactly.
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayPause));
    EXPECT_EQ(GraphState(), State_Paused);
    struct Jump {
        long from;
        bool forward;
        long to;
    } const jumps[] = {{50, true, 60}, {20, false, 0}, {10, true, 40}, {45, false, 15}, {0, false, 0}, {30, true, 60}};
    for (const Jump& j : jumps) {
        SCOPED_TRACE(testing::Message() << j.from << (j.forward ? " forward" : " back"));
        ASSERT_TRUE(cap.SeekTo(j.from));
        EXPECT_EQ(Position(), j.from);
        ASSERT_TRUE(cap.SkipSeconds(j.forward, d));
        EXPECT_EQ(Position(), j.to);
    }
    // Running on after a seek starts at the new position.
    ASSERT_TRUE(cap.SeekTo(25));
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRun));
    EXPECT_EQ(GraphState(), State_Running);
    Pump(1200);
    // The lower limit fails if the run starts from the beginning of the file. The upper one leaves
    // some seconds for a slow machine but fails if it starts from the last jump's target.
    EXPECT_GE(Position(), 25);
    EXPECT_LE(Position(), 28);
    cap.StopPlayback();
    ExpectBackToOpen();
}

TEST_F(Playback, SeeksWhileRunning) {
    ASSERT_TRUE(cap.StartPlayback(view, Media(L"minute.avi").c_str(), 2, 2)) << std::hex << cap.GetLastError();
    Pump(300);
    ASSERT_TRUE(cap.SeekTo(40));
    Pump(300);
    EXPECT_GE(Position(), 40);
    EXPECT_LE(Position(), 41);
    // From 40 or 41 seconds, 30 back gives 10 or 11. The following checks build on the position
    // actually read, since the clock keeps running between the calls.
    ASSERT_TRUE(cap.SkipSeconds(false, 60));
    const long back = Position();
    EXPECT_GE(back, 10);
    EXPECT_LE(back, 11);
    ASSERT_TRUE(cap.SkipSeconds(true, 60));
    EXPECT_GE(Position(), back + 30);
    Pump(1200);
    EXPECT_GE(Position(), back + 31);
    EXPECT_EQ(GraphState(), State_Running);
    // No end may have been reported so far; otherwise the single one expected below would prove
    // nothing about the last jump.
    EXPECT_EQ(owner.complete, 0);
    // A jump forward near the end stops at the end, and the file ends.
    ASSERT_TRUE(cap.SeekTo(50));
    // 50 + 30 is cut to 60, the end of the file, so the end message has to follow shortly.
    ASSERT_TRUE(cap.SkipSeconds(true, 60));
    const DWORD end = GetTickCount() + 5000;
    while (owner.complete == 0 && GetTickCount() < end) Pump(50);
    EXPECT_EQ(owner.complete, 1);
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRewindStop));
    EXPECT_EQ(Position(), 0);
    cap.StopPlayback();
    ExpectBackToOpen();
}

TEST_F(Playback, TheEndOfTheFileIsReportedAndRewinds) {
    ASSERT_TRUE(cap.StartPlayback(view, Media(L"silent.avi").c_str(), 1, 2)) << std::hex << cap.GetLastError();
    const DWORD end = GetTickCount() + 8000;
    while (owner.complete == 0 && GetTickCount() < end) Pump(50);
    ASSERT_EQ(owner.complete, 1);
    EXPECT_GE(Position(), 1);
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRewindStop));
    EXPECT_EQ(GraphState(), State_Stopped);
    EXPECT_EQ(Position(), 0);
    // Rewinding and stopping does not leave playback: the file stays loaded and can run again.
    // StopPlayback is what returns to the device.
    EXPECT_EQ(cap.GetState(), kStatePlayback);
    // From the start again.
    ASSERT_TRUE(cap.PlaybackControl(CDSCap::kPlayRewindRun));
    EXPECT_EQ(GraphState(), State_Running);
    Pump(1200);
    EXPECT_GE(Position(), 1);
    cap.StopPlayback();
    ExpectBackToOpen();
}

TEST_F(Playback, RenderersOfEveryKindTheTestPrefixOffers) {
    // Zero asks for no renderer of that sort. For sound, 1 stands for WaveOut and 2 for DSound;
    // for the picture, 2 stands for VMR7. A null name means that no connection is checked. One row
    // has a file without an extension, which has to play all the same.
    struct Case {
        const wchar_t* file;
        int audio, video;
        const wchar_t* videoRenderer;  // connected, or none
        const wchar_t* audioRenderer;
    } const cases[] = {
        {L"short.avi", 0, 2, L"VMR7", nullptr},
        {L"short.avi", 1, 0, nullptr, L"WaveOut Renderer"},
        {L"short_noext", 2, 2, L"VMR7", L"DSound Renderer"},
        {L"minute.avi", 0, 2, L"VMR7", nullptr},  // MJPG: through the MJPEG decoder
        {L"minute.avi", 2, 2, L"VMR7", L"DSound Renderer"},
        {L"silent.avi", 1, 2, L"VMR7", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)) << " audio " << c.audio
                                        << " video " << c.video);
        ASSERT_TRUE(cap.StartPlayback(view, Media(c.file).c_str(), c.audio, c.video)) << std::hex
                                                                                       << cap.GetLastError();
        IGraphBuilder* g = cap.pPlayGraph.Get();
        if (c.videoRenderer) {
            EXPECT_TRUE(InputConnected(g, c.videoRenderer));
        }
        if (c.audioRenderer) {
            EXPECT_TRUE(InputConnected(g, c.audioRenderer));
        }
        // An MJPEG file's picture goes through the decoder the engine puts in front.
        if (c.video && CDSCap::HasMjpgTag(Media(c.file).c_str())) {
            EXPECT_TRUE(InputConnected(g, L"MainConcept MJPEG decoder"));
        }
        // The renderer filters follow what was asked for, not what the file holds: silent.avi with
        // audio 1 must have an audio renderer although the table names none to be connected.
        EXPECT_EQ(cap.pVidRndrFilter != nullptr, c.video != 0);
        EXPECT_EQ(cap.pAudRndrFilter != nullptr, c.audio != 0);
        long d = -1;
        EXPECT_TRUE(cap.GetPlayDuration(&d));
        EXPECT_GT(d, 0);
        cap.StopPlayback();
        ExpectBackToOpen();
    }
}

TEST_F(Playback, FilesThatCannotBePlayedFailCleanly) {
    // Finds out whether this machine can create the vendor's decoder, as the expected error
    // depends on it. The probe filter is released when the lambda returns.
    const bool mpegCodecs = [] {
        ComPtr<IBaseFilter> f;
        return SUCCEEDED(CreateFilter(kMpegCodecs.clsidAudDec, f));
    }();
    const bool mp4Codecs = [] {
        ComPtr<IBaseFilter> f;
        return SUCCEEDED(CreateFilter(kMp4Codecs.clsidAudDec, f));
    }();
    struct Case {
        const wchar_t* file;
        // Zero stands for a playback that fails without leaving an error code of its own.
        DWORD code;  // expected iLastError
    } const cases[] = {
        {L"missing.avi", err::kLoadFile},
        {L"empty.avi", 0},
        {L"random.avi", 0},
        // Without the vendor's filters the first of them cannot be made; with
        // them, the demultiplexer finds no streams in random bytes.
        {L"random.mpg", mpegCodecs ? 0u : err::kCreateMpegAudDec},
        {L"random.mp4", mp4Codecs ? 0u : err::kCreateMp4AudDec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.file, c.file + wcslen(c.file)));
        EXPECT_FALSE(cap.StartPlayback(view, Media(c.file).c_str(), 1, 2));
        // With the vendor's filters a demultiplexer may also refuse the bytes at once.
        const bool refused = c.code == 0 && (cap.GetLastError() == err::kConnectMpegSource ||
                                             cap.GetLastError() == err::kConnectMp4Source);
        if (!refused) {
            EXPECT_EQ(cap.GetLastError(), c.code) << std::hex << cap.GetLastError();
        }
        ExpectBackToOpen();
    }
    // The preview can be built again at once.
    ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, 1, 2, false)) << std::hex << cap.GetLastError();
    EXPECT_EQ(cap.GetState(), kStatePreview);
}

// A recording cut short plays what it holds, or fails with a code; it never hangs.
TEST_F(Playback, TruncatedRecordingPlaysWhatItHolds) {
    // Both outcomes are allowed. A refusal must still bring the engine back to the open device, as
    // a normal stop does.
    if (!cap.StartPlayback(view, Media(L"truncated.avi").c_str(), 1, 2)) {
        ExpectBackToOpen();
        return;
    }
    long d = -1;
    EXPECT_TRUE(cap.GetPlayDuration(&d));
    EXPECT_LE(d, 4);
    // Whether the end was reported is not checked here. The wait is bounded, and StopPlayback has
    // to work whether the file ended or stalled.
    const DWORD end = GetTickCount() + 8000;
    while (owner.complete == 0 && GetTickCount() < end) Pump(50);
    cap.StopPlayback();
    ExpectBackToOpen();
}

// The device is open but no file is loaded, so there is no playback graph to ask. Each control has
// to answer false in that state.
TEST_F(Playback, ControlsAnswerFalseWithoutAFile) {
    long v = 0;
    EXPECT_FALSE(cap.PlaybackControl(CDSCap::kPlayRun));
    EXPECT_FALSE(cap.SeekTo(3));
    EXPECT_FALSE(cap.SkipSeconds(true, 60));
    EXPECT_FALSE(cap.GetPlayPosition(&v));
    EXPECT_FALSE(cap.GetPlayDuration(&v));
    EXPECT_FALSE(cap.GetRenderedImageSize(&v, &v));
    EXPECT_FALSE(cap.StartPlayback(view, nullptr, 1, 2));
    // Busy: no playback starts.
    cap.SetState(kStateBusy);
    EXPECT_FALSE(cap.StartPlayback(view, Media(L"short.avi").c_str(), 1, 2));
    EXPECT_FALSE(cap.pPlayGraph);
    cap.SetState(kStateOpen);
}

} // namespace
