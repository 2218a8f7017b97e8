// The audio renderers at the end of a playback graph: file source, the platform's AVI
// splitter (through Render) and our renderer, on a recording ffmpeg wrote. The graph runs
// on the renderer's clock; seeks while running or paused never hang Stop, and the end of
// the file is reported once its sound has played.
#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "audio_queue_control.h"
#include "audio_test_support.h"

#ifndef KESTREL_AUDIO_MEDIA_DIR
#error "KESTREL_AUDIO_MEDIA_DIR names the folder of the test recordings"
#endif

namespace {

using namespace audiotest;

constexpr LONGLONG kSecond = 10000000;

std::wstring Media(const wchar_t* name) { return std::wstring(KESTREL_AUDIO_MEDIA_DIR) + L"\\" + name; }

std::string Name(const CLSID& c) { return c == CLSID_DSoundRender ? "DirectSound" : "WaveOut"; }

struct FileGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> renderer;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IMediaSeeking> seeking;

  // Renders the file's sound into a renderer of clsid already in the graph.
  HRESULT Build(const CLSID& clsid, const std::wstring& path) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(graph.GetAddressOf()));
    if (FAILED(hr)) return hr;
    renderer = CreateFilter(clsid);
    if (!renderer) return E_FAIL;
    if (FAILED(hr = graph->AddFilter(renderer.Get(), L"Audio Renderer"))) return hr;
    ComPtr<IBaseFilter> source;
    if (FAILED(hr = graph->AddSourceFilter(path.c_str(), L"Source", &source))) return hr;
    if (FAILED(hr = graph->Render(PinOf(source.Get(), L"Output").Get()))) return hr;
    control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    events = Query<IMediaEvent>(graph.Get(), IID_IMediaEvent);
    seeking = Query<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
    return control && events && seeking ? S_OK : E_NOINTERFACE;
  }
  LONGLONG Position() {
    LONGLONG p = -1;
    EXPECT_HRESULT_SUCCEEDED(seeking->GetCurrentPosition(&p));
    return p;
  }
  HRESULT SeekTo(LONGLONG t) {
    return seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  ~FileGraph() {
    if (control) StopWithin(control.Get(), 5000, "file graph teardown");
  }
};

const CLSID* const kRenderers[] = {&CLSID_DSoundRender, &CLSID_AudioRender};

struct Com {
  Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Com() { CoUninitialize(); }
};

TEST(AudioPlayback, RunsOnTheRenderersClockAtAboutRealRate) {
  Com com;
  for (const CLSID* clsid : kRenderers) {
    SCOPED_TRACE(Name(*clsid));
    FileGraph g;
    ASSERT_HRESULT_SUCCEEDED(g.Build(*clsid, Media(L"tone.avi")));
    EXPECT_TRUE(Connected(PinOf(g.renderer.Get(), kRendererPin).Get()));
    LONGLONG duration = 0;
    ASSERT_HRESULT_SUCCEEDED(g.seeking->GetDuration(&duration));
    EXPECT_NEAR(duration, 4 * kSecond, kSecond / 10);
    // The renderer passes seeking on to the splitter.
    LONGLONG own = 0;
    EXPECT_HRESULT_SUCCEEDED(Query<IMediaSeeking>(g.renderer.Get(), IID_IMediaSeeking)->GetDuration(&own));
    EXPECT_EQ(own, duration);

    const DWORD t0 = GetTickCount();
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    // The graph takes the renderer's clock, as it takes a Windows audio renderer's.
    ComPtr<IReferenceClock> graphClock;
    ASSERT_HRESULT_SUCCEEDED(Query<IMediaFilter>(g.graph.Get(), IID_IMediaFilter)->GetSyncSource(&graphClock));
    auto ours = Query<IReferenceClock>(g.renderer.Get(), IID_IReferenceClock);
    EXPECT_EQ(Query<IUnknown>(graphClock.Get(), IID_IUnknown).Get(), Query<IUnknown>(ours.Get(), IID_IUnknown).Get());
    // The position follows the time that passed (measured, as a busy machine sleeps long).
    Sleep(1000);
    const DWORD t1 = GetTickCount();
    const LONGLONG at1 = g.Position();
    Sleep(1000);
    const DWORD t2 = GetTickCount();
    const LONGLONG at2 = g.Position();
    EXPECT_GE(at1, kSecond / 2);
    EXPECT_LE(at1, (t1 - t0) * 10000LL + kSecond / 5);
    EXPECT_GE(at2 - at1, (t2 - t1) * 10000LL * 7 / 10);
    EXPECT_LE(at2 - at1, (t2 - t1) * 10000LL * 13 / 10);
    // The sound is played, not dropped.
    DWORD dropped = 99999, unused = 0;
    Query<IAMAudioRendererStats>(g.renderer.Get(), IID_IAMAudioRendererStats)
        ->GetStatParam(AM_AUDREND_STAT_PARAM_SLAVE_DROPWRITE_DUR, &dropped, &unused);
    EXPECT_LT(dropped, 200u);
    StopWithin(g.control.Get(), 5000, "after running");
  }
}

// On a recording with sound alone: with a second stream connected, the platform's
// splitters themselves hang Stop after any seek while paused or running (measured with the
// platform's own Null Renderer in place of both renderers, with and without a clock).
TEST(AudioPlayback, SeeksWhileRunningOrPausedThenStopDoesNotHang) {
  Com com;
  struct Case {
    const CLSID* clsid;
    bool paused;
    const wchar_t* file;
  } const cases[] = {
      {&CLSID_DSoundRender, false, L"tone.avi"},
      {&CLSID_DSoundRender, true, L"tone.avi"},
      {&CLSID_AudioRender, false, L"tone.avi"},
      {&CLSID_AudioRender, true, L"tone.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(*c.clsid) << (c.paused ? " paused " : " running ")
                                    << std::string(c.file, c.file + wcslen(c.file)));
    FileGraph g;
    ASSERT_HRESULT_SUCCEEDED(g.Build(*c.clsid, Media(c.file)));
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    Sleep(400);
    if (c.paused) {
      ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
      Sleep(200);
    }
    ASSERT_HRESULT_SUCCEEDED(g.SeekTo(2 * kSecond));
    if (c.paused) {
      EXPECT_EQ(g.Position(), 2 * kSecond);
      Sleep(300);
      EXPECT_EQ(g.Position(), 2 * kSecond);  // held while paused
      // Run on from the new place, then seek once more while running.
      ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    }
    Sleep(500);
    const LONGLONG p = g.Position();
    EXPECT_GE(p, 2 * kSecond + kSecond / 10);
    EXPECT_LE(p, 2 * kSecond + kSecond);
    ASSERT_HRESULT_SUCCEEDED(g.SeekTo(kSecond));
    StopWithin(g.control.Get(), 5000, "right after a seek");
    // And the graph still plays after it: from the place it was stopped at to the end.
    DrainEvents(g.events.Get());
    ASSERT_HRESULT_SUCCEEDED(g.SeekTo(3 * kSecond));
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    const long took = WaitForCode(g.events.Get(), EC_COMPLETE, 5000);
    EXPECT_GE(took, 500);
    EXPECT_LE(took, 3000);
  }
}

// The last second of the file: EC_COMPLETE comes when its sound has played, not when the
// splitter delivered it (which is at once); with a picture, when both renderers are done.
TEST(AudioPlayback, EndOfTheFileIsReportedAfterItsSoundPlayed) {
  Com com;
  struct Case {
    const CLSID* clsid;
    const wchar_t* file;
  } const cases[] = {
      {&CLSID_DSoundRender, L"tone.avi"},
      {&CLSID_AudioRender, L"tone.avi"},
      {&CLSID_DSoundRender, L"picture.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << Name(*c.clsid) << " " << std::string(c.file, c.file + wcslen(c.file)));
    FileGraph g;
    ASSERT_HRESULT_SUCCEEDED(g.Build(*c.clsid, Media(c.file)));
    ASSERT_HRESULT_SUCCEEDED(g.SeekTo(3 * kSecond));
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    const long took = WaitForCode(g.events.Get(), EC_COMPLETE, 5000);
    EXPECT_GE(took, 700);
    EXPECT_LE(took, 2500);
    // Once: nothing more arrives after it.
    EXPECT_EQ(WaitForCode(g.events.Get(), EC_COMPLETE, 300), -1);
  }
}

// Without a renderer in the graph, rendering a sound stream brings the DirectSound
// renderer of the prefix: ours.
TEST(AudioPlayback, RenderingSoundBringsOurDirectSoundRenderer) {
  Com com;
  ComPtr<IGraphBuilder> graph;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            reinterpret_cast<void**>(graph.GetAddressOf())));
  ASSERT_HRESULT_SUCCEEDED(graph->RenderFile(Media(L"tone.avi").c_str(), nullptr));
  ComPtr<IEnumFilters> filters;
  ASSERT_HRESULT_SUCCEEDED(graph->EnumFilters(&filters));
  ComPtr<IBaseFilter> f;
  bool found = false;
  while (filters->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    CLSID clsid{};
    f->GetClassID(&clsid);
    if (clsid == CLSID_DSoundRender && Query<IUnknown>(f.Get(), kplat::kIidAudioQueueControl)) found = true;
  }
  EXPECT_TRUE(found);
  auto control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
  StopWithin(control.Get(), 5000, "rendered graph");
}

}  // namespace
