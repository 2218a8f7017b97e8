// The capture engine opening the simulated board and building its preview and
// no-signal branches with real renderers, checked filter by filter and pin by pin.
#include "src/engine/dscap.h"
#include "src/engine/engine_errors.h"
#include "src/engine/platform_guids.h"
#include "tests/win/support/stage_tools.h"

#include "interfaces/board.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace kestrel;
using ktest::Ktboard;

class CountingOwner : public IEngineOwner {
public:
    int changes = 0;
    void OnEngineStateChanged() override { ++changes; }
};

std::set<std::wstring> FilterNames(IGraphBuilder* g) {
    std::set<std::wstring> names;
    ComPtr<IEnumFilters> e;
    if (!g || FAILED(g->EnumFilters(&e))) return names;
    ComPtr<IBaseFilter> f;
    while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        // QueryFilterInfo hands out a counted reference to the graph; without this Release the
        // graph would be leaked.
        if (info.pGraph) info.pGraph->Release();
        names.insert(info.achName);
    }
    return names;
}

// Name of the filter at the other end of filter/pin, or "" when unconnected.
std::wstring PeerFilter(CDSCap& cap, IGraphBuilder* g, const wchar_t* filter, const wchar_t* pin) {
    ComPtr<IBaseFilter> f;
    // The bracketed results keep a misspelt filter or pin name from passing as an unconnected pin,
    // which tests expect as an empty string.
    if (FAILED(g->FindFilterByName(filter, &f))) return L"<no filter>";
    ComPtr<IPin> p = cap.FindPinByName(f.Get(), pin);
    if (!p) return L"<no pin>";
    ComPtr<IPin> peer;
    if (FAILED(p->ConnectedTo(&peer)) || !peer) return L"";
    PIN_INFO info{};
    peer->QueryPinInfo(&info);
    FILTER_INFO fi{};
    info.pFilter->QueryFilterInfo(&fi);
    if (fi.pGraph) fi.pGraph->Release();
    info.pFilter->Release();
    return fi.achName;
}

// Makes one class unavailable while it lives: its InprocServer32 points at a DLL
// that does not exist; the real path is kept beside it and put back (also by the
// next run, should this one die first).
class ClassOverride {
public:
    explicit ClassOverride(const GUID& clsid) {
        wchar_t text[64];
        StringFromGUID2(clsid, text, 64);
        key_ = std::wstring(L"CLSID\\") + text + L"\\InprocServer32";
        // An override left by an interrupted run must be undone first, or the missing DLL's name
        // would be read below and saved as the real path.
        Restore(key_);
        wchar_t path[MAX_PATH] = {};
        LONG size = sizeof(path);
        if (RegQueryValueW(HKEY_CLASSES_ROOT, key_.c_str(), path, &size) != ERROR_SUCCESS) return;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key_.c_str(), 0, KEY_WRITE, &k) != ERROR_SUCCESS) return;
        // The real path is saved before the default value is overwritten, so a run that dies after
        // either write can still be repaired. Sizes are in bytes and include the terminating null.
        RegSetValueExW(k, kSaved, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
        const wchar_t missing[] = L"kestrel_missing_filter.dll";
        RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing), sizeof(missing));
        RegCloseKey(k);
    }
    ~ClassOverride() { Restore(key_); }
    static void Restore(const std::wstring& key) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | KEY_WRITE, &k) != ERROR_SUCCESS)
            return;
        wchar_t path[MAX_PATH] = {};
        DWORD size = sizeof(path), type = 0;
        // Without a saved value nothing is touched, so a repeated Restore, or one for a class
        // never overridden, has no effect.
        if (RegQueryValueExW(k, kSaved, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) ==
            ERROR_SUCCESS) {
            RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), size);
            // Deleted only after the path is back in place; a copy left behind would overwrite
            // whatever the key holds at the next Restore.
            RegDeleteValueW(k, kSaved);
        }
        RegCloseKey(k);
    }

private:
    static constexpr const wchar_t* kSaved = L"KestrelTestSaved";
    std::wstring key_;
};

class Engine : public ::testing::Test {
protected:
    CountingOwner owner;
    HWND frame = nullptr, view = nullptr;

    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Runs before each test, so the board is back after the test that uses install 0.
        Ktboard(L"install 1");
        frame = CreateWindowExW(0, L"STATIC", L"engine test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                680, 420, nullptr, nullptr, nullptr, nullptr);
        view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360, frame,
                               nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        DestroyWindow(frame);
        // Each test's CDSCap is a local, destroyed when the test body ends, so its COM pointers
        // are released before this call.
        CoUninitialize();
    }
    void Open(CDSCap& cap) {
        cap.Setup(&owner, frame, 0);
        ASSERT_TRUE(cap.OpenDevice()) << std::hex << cap.GetLastError();
    }
    // The test thread is a single-threaded apartment that owns the windows, so it has to dispatch
    // messages while filters run; a plain Sleep would hold up window messages and COM calls meant
    // for it.
    static void Pump(DWORD ms) {
        const DWORD end = GetTickCount() + ms;
        while (GetTickCount() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(5);
        }
    }
};

// The baseline graph: an opened device with no branch built. Tests compare the whole set with it,
// so a single filter left behind by a stopped or failed preview is noticed.
const std::set<std::wstring> kDeviceOnly = {L"Kestrel Xbar 0", L"Kestrel Capture 0"};

TEST_F(Engine, OpenRunsTheDevicePartOnly) {
    CDSCap cap;
    Open(cap);
    EXPECT_EQ(cap.GetState(), kStateOpen);
    EXPECT_EQ(cap.GetLastError(), 0u);
    EXPECT_TRUE(cap.bDeviceOpen);
    EXPECT_EQ(FilterNames(cap.pGraph.Get()), kDeviceOnly);
    EXPECT_EQ(PeerFilter(cap, cap.pGraph.Get(), L"Kestrel Xbar 0", L"0: Video Decoder Out"),
              L"Kestrel Capture 0");
    EXPECT_EQ(PeerFilter(cap, cap.pGraph.Get(), L"Kestrel Xbar 0", L"1: Audio Decoder Out"),
              L"Kestrel Capture 0");
    EXPECT_GE(owner.changes, 2);  // busy, then open
    cap.Shutdown();
    EXPECT_EQ(cap.GetState(), kStateClosed);
    EXPECT_FALSE(cap.pGraph);
}

TEST_F(Engine, OpenWithoutABoardFails) {
    Ktboard(L"install 0");
    CDSCap cap;
    cap.Setup(&owner, frame, 0);
    EXPECT_FALSE(cap.Init(false));
    EXPECT_EQ(cap.GetState(), kStateClosed);
    EXPECT_EQ(cap.GetLastError(), err::kXbarNotFound);
    EXPECT_EQ(cap.pPollMgr, nullptr);
    cap.Shutdown();
}

struct PreviewCase {
    int video, audio;
    const wchar_t* renderer;      // filter after VidProc, or nullptr
    const wchar_t* audioRenderer; // filter after the audio tee, or nullptr
};

// The windowless renderers and the Overlay Mixer of the test prefix are our
// stand-ins for the platform's; without them only the kinds the platform itself
// handles are checked.
TEST_F(Engine, PreviewPerRendererKind) {
    // Each row starts while the previous row's preview is still running, since StopPreview comes
    // only after the loop; StartPreview therefore also has to replace an existing branch. Kind 0
    // means no renderer: the pin that would feed it stays unconnected.
    const PreviewCase cases[] = {
        {0, 1, nullptr, L"WaveOut Renderer"},
        {0, 2, nullptr, L"DSound Renderer"},
        {2, 1, L"VMR7", L"WaveOut Renderer"},
#ifdef KESTREL_HAVE_PLATFORM_RENDERERS
        {3, 2, L"VMR9", L"DSound Renderer"},
        {4, 0, L"EVR", nullptr},
        {1, 0, L"Overlay Mixer", nullptr},
        {4, 2, L"EVR", L"DSound Renderer"},
#endif
    };
    CDSCap cap;
    Open(cap);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "video kind " << c.video << " audio kind " << c.audio);
        // Mind the order: StartPreview takes the audio kind before the video kind, the reverse of
        // PreviewCase. The row {2, 1} passes audio 1, then video 2.
        const HRESULT hr = cap.StartPreview(view, 11, 0, c.audio, c.video, false);
        ASSERT_HRESULT_SUCCEEDED(hr) << std::hex << cap.GetLastError();
        EXPECT_EQ(cap.GetState(), kStatePreview);
        EXPECT_EQ(cap.iRndrKind, c.video);
        EXPECT_EQ(cap.bVidRndrUsed, c.video != 0);
        EXPECT_EQ(cap.bAudRndrUsed, c.audio != 0);
        IGraphBuilder* g = cap.pGraph.Get();
        EXPECT_EQ(PeerFilter(cap, g, L"Kestrel Capture 0", L"Capture"), L"Video Tee");
        EXPECT_EQ(PeerFilter(cap, g, L"Video Tee", L"Preview"), L"VidProc");
        EXPECT_EQ(PeerFilter(cap, g, L"Video Tee", L"Capture"), L"");  // free for recording
        EXPECT_EQ(PeerFilter(cap, g, L"VidProc", L"XForm Out"), c.renderer ? c.renderer : L"");
        EXPECT_EQ(PeerFilter(cap, g, L"Kestrel Capture 0", L"Audio"), L"Audio Tee");
        EXPECT_EQ(PeerFilter(cap, g, L"Audio Tee", L"Preview"), c.audioRenderer ? c.audioRenderer : L"");
        EXPECT_EQ(PeerFilter(cap, g, L"Audio Tee", L"Capture"), L"");
        // Kinds 0 and 1 are left out of these checks, and for kind 4 RepaintVideo may return
        // false, so its result does not count there.
        if (c.video >= 2) {
            EXPECT_TRUE(cap.FitVideo(640, 360));
            EXPECT_TRUE(cap.RepaintVideo(nullptr) || c.video == 4);
        }
        // With an audio renderer 0.0 is accepted and 4.5 refused; without one even 1.0 is refused.
        if (c.audio) {
            EXPECT_HRESULT_SUCCEEDED(cap.SetVolume(0.0));
            EXPECT_EQ(cap.SetVolume(4.5), E_FAIL);
        } else {
            EXPECT_EQ(cap.SetVolume(1.0), E_FAIL);
        }
        Pump(300);
        EXPECT_TRUE(cap.ConfigureVidProc(true));
        EXPECT_TRUE(cap.ConfigureVidProc(false));
        // Frames flow: the board counts deliveries while the preview runs.
        const auto status = Ktboard(L"0 status").out;
        // The appended 0 keeps stoi from throwing on an empty value and does not change the
        // outcome: an empty value becomes 0, "0" becomes 00, still 0, and "12" becomes 120, still
        // above 0.
        EXPECT_GT(std::stoi(ktest::KeyValue(status, "frames_delivered") + "0"), 0) << status;
    }
    cap.StopPreview(true);
    EXPECT_EQ(cap.GetState(), kStateOpen);
    // StopPreview must remove every filter the previews added, tees and VidProc included, while
    // the device stays open. With no renderer left, fitting and repainting report false.
    EXPECT_EQ(FilterNames(cap.pGraph.Get()), kDeviceOnly);
    EXPECT_FALSE(cap.FitVideo(640, 360));
    EXPECT_FALSE(cap.RepaintVideo(nullptr));
    cap.Shutdown();
}

TEST_F(Engine, StartPreviewWhileBusyChangesNothing) {
    CDSCap cap;
    Open(cap);
    cap.SetState(kStateBusy);
    // 0 is S_OK, so the return value alone does not tell that the call was ignored; the unchanged
    // filter set does.
    EXPECT_EQ(cap.StartPreview(view, 11, 0, 0, 4, false), 0);
    EXPECT_EQ(FilterNames(cap.pGraph.Get()), kDeviceOnly);
    cap.SetState(kStateOpen);
    cap.Shutdown();
}

TEST_F(Engine, MissingRendererEndsInStateTwoWithTheDeviceOnly) {
    struct Case {
        const GUID& clsid;
        int video;
        DWORD code;
    } const cases[] = {
        {CLSID_VideoMixingRenderer, 2, err::kConnectVidProcToRenderer},
        {CLSID_DSoundRender, 0, err::kCreateAudioRendererPvw},
#ifdef KESTREL_HAVE_PLATFORM_RENDERERS
        {kClsidEnhancedVideoRenderer, 4, err::kConnectVidProcToRenderer},
        {CLSID_VideoMixingRenderer9, 3, err::kConnectVidProcToRenderer},
        {CLSID_OverlayMixer, 1, err::kConnectVidProcToOverlay},
#endif
    };
    CDSCap cap;
    Open(cap);
    for (const auto& c : cases) {
        // Lives for one iteration, so its destructor restores the class before the next case hides
        // another.
        ClassOverride gone(c.clsid);
        // Only one renderer is requested per case, so the failure has to come from the hidden
        // class: video 0 goes with audio 2 (DSound), the others with audio 0.
        const int audio = c.video == 0 ? 2 : 0;
        EXPECT_TRUE(FAILED(cap.StartPreview(view, 11, 0, audio, c.video, false)));
        EXPECT_EQ(cap.GetState(), kStateOpen);
        EXPECT_EQ(cap.GetLastError(), c.code) << std::hex << cap.GetLastError();
        EXPECT_EQ(FilterNames(cap.pGraph.Get()), kDeviceOnly);
    }
    // And the engine still previews afterwards.
    EXPECT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, 1, 2, false)) << std::hex << cap.GetLastError();
    cap.Shutdown();
}

TEST_F(Engine, NoSignalModeFeedsANullRenderer) {
    CDSCap cap;
    Open(cap);
    // Starting from a running preview makes StartNoSignal take down the tees, VidProc and the
    // audio renderer; the exact set below fails if one remains.
    ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, 1, 0, false));
    ASSERT_TRUE(cap.StartNoSignal()) << std::hex << cap.GetLastError();
    EXPECT_EQ(cap.GetState(), kStateNoSignal);
    const std::set<std::wstring> want = {L"Kestrel Xbar 0", L"Kestrel Capture 0", L"Null Renderer"};
    EXPECT_EQ(FilterNames(cap.pGraph.Get()), want);
    EXPECT_EQ(PeerFilter(cap, cap.pGraph.Get(), L"Kestrel Capture 0", L"Capture"), L"Null Renderer");
    // And back to a preview.
    ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 18, 1, 2, 2, false)) << std::hex << cap.GetLastError();
    EXPECT_EQ(cap.GetState(), kStatePreview);
    // The capture pin holds one connection at a time, so the Null Renderer must let go of it
    // before the preview branch can be attached.
    EXPECT_EQ(FilterNames(cap.pGraph.Get()).count(L"Null Renderer"), 0u);
    cap.Shutdown();
}

#ifdef KESTREL_HAVE_PLATFORM_RENDERERS
TEST_F(Engine, AviDecompressorStaysUnconnectedWithTheEvr) {
    CDSCap cap;
    Open(cap);
    cap.SetUseAviDec(true);
    ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 11, 0, 0, 4, false)) << std::hex << cap.GetLastError();
    // The decompressor is added to the graph but its input stays unconnected, as VidProc links
    // straight to the EVR. StopPreview must still remove it, though no connection leads to it.
    EXPECT_EQ(FilterNames(cap.pGraph.Get()).count(L"AVI Decompresser"), 1u);
    EXPECT_EQ(PeerFilter(cap, cap.pGraph.Get(), L"AVI Decompresser", L"XForm In"), L"");
    EXPECT_EQ(PeerFilter(cap, cap.pGraph.Get(), L"VidProc", L"XForm Out"), L"EVR");
    cap.StopPreview(true);
    EXPECT_EQ(FilterNames(cap.pGraph.Get()), kDeviceOnly);
    cap.Shutdown();
}
#endif

} // namespace
