// The renderers of the test prefix at the end of a playback graph (file source, splitter):
// paced by the graph clock, seekable through the graph, EC_COMPLETE at the end, and frames
// again after every seek.
#include <windows.h>
#include <dshow.h>
#include <d3d9.h>
#include <vmr9.h>
#include <evr.h>
#include <mfidl.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "dshowkit/media_type.h"
#include "platform_ids.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr int kFrames = 60;               // two seconds at 30 fps
constexpr REFERENCE_TIME kFrameTime = 333333;

// Frame i of the clip is a flat grey of luma 16 + 3 i.
std::wstring WriteClip() {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring path = std::wstring(dir) + L"kestrel_playback_clip.avi";
  ComPtr<IStream> out;
  if (FAILED(SHCreateStreamOnFileEx(path.c_str(), STGM_CREATE | STGM_WRITE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr,
                                    &out)))
    return L"";
  kplat::AviWriter writer;
  std::vector<dsk::MediaType> types = {
      dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 320, 240, 16, kFrameTime)};
  if (FAILED(writer.Begin(out.Get(), types, true, true))) return L"";
  std::vector<BYTE> frame(320 * 240 * 2);
  for (int i = 0; i < kFrames; ++i) {
    for (size_t k = 0; k < frame.size(); k += 2) {
      frame[k] = static_cast<BYTE>(16 + i * 3);
      frame[k + 1] = 128;
    }
    if (FAILED(writer.WriteChunk(0, frame.data(), static_cast<uint32_t>(frame.size()), true))) return L"";
  }
  if (FAILED(writer.Finish(-1))) return L"";
  return path;
}

template <class T>
ComPtr<T> Query(IUnknown* from, REFIID iid) {
  ComPtr<T> p;
  if (from) from->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf()));
  return p;
}

struct RendererCase {
  const char* name;
  const CLSID* clsid;
};
const RendererCase kRenderers[] = {{"VMR7", &CLSID_VideoMixingRenderer},
                                   {"VMR9", &CLSID_VideoMixingRenderer9},
                                   {"EVR", &kplat::kClsidEnhancedVideoRenderer}};

// One playback graph of the clip drawn by a renderer in windowless mode into a window.
class PlayGraph {
public:
  PlayGraph(const CLSID& clsid, const std::wstring& clip, HWND wnd, bool windowless = true) : clsid_(clsid) {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(renderer.GetAddressOf()));
    if (!graph || !renderer || FAILED(graph->AddFilter(renderer.Get(), L"Renderer"))) return;
    if (windowless) {
      if (clsid == CLSID_VideoMixingRenderer) {
        auto config = Query<IVMRFilterConfig>(renderer.Get(), IID_IVMRFilterConfig);
        if (!config || FAILED(config->SetRenderingMode(VMRMode_Windowless))) return;
        vmr7 = Query<IVMRWindowlessControl>(renderer.Get(), IID_IVMRWindowlessControl);
        if (!vmr7 || FAILED(vmr7->SetVideoClippingWindow(wnd))) return;
      } else if (clsid == CLSID_VideoMixingRenderer9) {
        auto config = Query<IVMRFilterConfig9>(renderer.Get(), IID_IVMRFilterConfig9);
        if (!config || FAILED(config->SetRenderingMode(VMR9Mode_Windowless))) return;
        vmr9 = Query<IVMRWindowlessControl9>(renderer.Get(), IID_IVMRWindowlessControl9);
        if (!vmr9 || FAILED(vmr9->SetVideoClippingWindow(wnd))) return;
      } else {
        auto service = Query<IMFGetService>(renderer.Get(), kplat::kIidMFGetService);
        if (!service || FAILED(service->GetService(kplat::kMrVideoRenderService, kplat::kIidMFVideoDisplayControl,
                                                   reinterpret_cast<void**>(evr.GetAddressOf()))))
          return;
        if (FAILED(evr->SetVideoWindow(wnd))) return;
      }
    }
    if (FAILED(graph->RenderFile(clip.c_str(), nullptr))) return;
    control = Query<IMediaControl>(graph.Get(), IID_IMediaControl);
    seeking = Query<IMediaSeeking>(graph.Get(), IID_IMediaSeeking);
    events = Query<IMediaEvent>(graph.Get(), IID_IMediaEvent);
    quality = Query<IQualProp>(renderer.Get(), IID_IQualProp);
    ok = control && seeking && events && quality;
  }
  ~PlayGraph() {
    if (control) control->Stop();
  }

  // Waits for EC_COMPLETE by reading the event queue (Wine's WaitForCompletion answers at
  // once for every run after the first completion); the events before it are dropped.
  bool WaitForEnd(DWORD timeoutMs) {
    const DWORD end = GetTickCount() + timeoutMs;
    do {
      long code = 0;
      LONG_PTR a = 0, b = 0;
      while (events->GetEvent(&code, &a, &b, 0) == S_OK) {
        events->FreeEventParams(code, a, b);
        if (code == EC_COMPLETE) return true;
      }
      Sleep(10);
    } while (GetTickCount() < end);
    return false;
  }
  void DrainEvents() {
    long code = 0;
    LONG_PTR a = 0, b = 0;
    while (events->GetEvent(&code, &a, &b, 0) == S_OK) events->FreeEventParams(code, a, b);
  }
  bool Seek(REFERENCE_TIME pos) {
    return SUCCEEDED(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  }
  int Drawn() {
    int n = -1;
    quality->get_FramesDrawn(&n);
    return n;
  }
  int Dropped() {
    int n = -1;
    quality->get_FramesDroppedInRenderer(&n);
    return n;
  }
  // Which frame of the clip is on screen, by its grey; -1 when there is no picture.
  int FrameShown() {
    std::vector<uint8_t> dib;
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    const BYTE* pixels = nullptr;
    BYTE* mem = nullptr;
    if (evr) {
      DWORD size = 0;
      LONGLONG time = 0;
      if (FAILED(evr->GetCurrentImage(&header, &mem, &size, &time)) || !mem) return -1;
      pixels = mem;
    } else {
      HRESULT hr = vmr7 ? vmr7->GetCurrentImage(&mem) : vmr9->GetCurrentImage(&mem);
      if (FAILED(hr) || !mem) return -1;
      memcpy(&header, mem, sizeof(header));
      pixels = mem + header.biSize;
    }
    const LONG h = std::labs(header.biHeight);
    const uint8_t* centre = pixels + (static_cast<size_t>(h / 2) * header.biWidth + header.biWidth / 2) * 4;
    const double grey = centre[1];
    CoTaskMemFree(mem);
    // Limited range: luma 16 + 3 i shows as 3 i * 255 / 219.
    return static_cast<int>(std::lround(grey * 219.0 / 255.0 / 3.0));
  }
  // Polls until the picture shows frame `want` (give or take one).
  bool WaitForFrame(int want, DWORD timeoutMs) {
    const DWORD end = GetTickCount() + timeoutMs;
    do {
      if (std::abs(FrameShown() - want) <= 1) return true;
      Sleep(10);
    } while (GetTickCount() < end);
    return false;
  }

  bool ok = false;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> renderer;
  ComPtr<IVMRWindowlessControl> vmr7;
  ComPtr<IVMRWindowlessControl9> vmr9;
  ComPtr<IMFVideoDisplayControl> evr;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IMediaEvent> events;
  ComPtr<IQualProp> quality;

private:
  CLSID clsid_;
};

class Playback : public ::testing::Test {
protected:
  static void SetUpTestSuite() { clip_ = WriteClip(); }
  static void TearDownTestSuite() {
    if (!clip_.empty()) DeleteFileW(clip_.c_str());
  }
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_FALSE(clip_.empty());
    wnd_ = CreateWindowExW(0, L"STATIC", L"playback", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                           nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(wnd_);
    CoUninitialize();
  }
  static std::wstring clip_;
  HWND wnd_ = nullptr;
};
std::wstring Playback::clip_;

TEST_F(Playback, PacedToTheEndAndAgainAfterAStoppedSeek) {
  PlayGraph g(CLSID_VideoMixingRenderer9, clip_, wnd_);
  ASSERT_TRUE(g.ok);
  LONGLONG duration = 0;
  ASSERT_HRESULT_SUCCEEDED(g.seeking->GetDuration(&duration));
  EXPECT_NEAR(duration, kFrames * kFrameTime, 400000);
  // Paced: the clip plays in about its own length, to its last frame.
  DWORD t0 = GetTickCount();
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  ASSERT_TRUE(g.WaitForEnd(10000));
  EXPECT_GE(GetTickCount() - t0, 1500u);
  EXPECT_TRUE(g.WaitForFrame(kFrames - 1, 1000));
  EXPECT_GE(g.Drawn(), kFrames * 2 / 3);
  // Stopped, seeked to the middle and run again: frames arrive again, from the new
  // position, paced, to the end.
  ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
  ASSERT_TRUE(g.Seek(10000000));
  LONGLONG cur = -1;
  EXPECT_HRESULT_SUCCEEDED(g.seeking->GetCurrentPosition(&cur));
  EXPECT_EQ(cur, 10000000);
  const int drawnBefore = g.Drawn();
  t0 = GetTickCount();
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  Sleep(500);
  const int middle = g.FrameShown();
  EXPECT_GE(middle, kFrames / 2);
  EXPECT_LT(middle, kFrames - 1);
  ASSERT_TRUE(g.WaitForEnd(10000));
  EXPECT_GE(GetTickCount() - t0, 700u);
  EXPECT_TRUE(g.WaitForFrame(kFrames - 1, 1000));
  EXPECT_GE(g.Drawn() - drawnBefore, kFrames / 4);
}

// Running on after seeks while paused, also to the very end and back (the splitter ends
// the stream while the next seek flushes): the clock is the new run's, frames are paced
// by it, and the end is reported only when the file has played.
TEST_F(Playback, RunAfterSeeksWhilePausedKeepsPace) {
  for (const RendererCase& r : kRenderers) {
    SCOPED_TRACE(r.name);
    PlayGraph g(*r.clsid, clip_, wnd_);
    ASSERT_TRUE(g.ok);
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    Sleep(400);
    ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
    for (REFERENCE_TIME to : {REFERENCE_TIME{kFrames * kFrameTime}, REFERENCE_TIME{15 * kFrameTime}}) ASSERT_TRUE(g.Seek(to));
    // The first frame of the new position is shown while paused.
    EXPECT_TRUE(g.WaitForFrame(15, 2000)) << g.FrameShown();
    g.DrainEvents();
    const int drawnBefore = g.Drawn(), droppedBefore = g.Dropped();
    const DWORD t0 = GetTickCount();
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    ASSERT_TRUE(g.WaitForEnd(10000));
    // 1.5 s of the clip are left.
    EXPECT_GE(GetTickCount() - t0, 1000u);
    EXPECT_TRUE(g.WaitForFrame(kFrames - 1, 1000));
    const int drawn = g.Drawn() - drawnBefore, dropped = g.Dropped() - droppedBefore;
    EXPECT_GE(drawn, 20);
    EXPECT_LT(dropped, drawn);
    // Sought to the very end while paused, the next run ends at once.
    ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
    ASSERT_TRUE(g.Seek(kFrames * kFrameTime));
    g.DrainEvents();
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    EXPECT_TRUE(g.WaitForEnd(3000));
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
  }
}

// IBasicVideo belongs to the VMRs' windowed mode, as with Windows' own; the EVR has none.
TEST_F(Playback, BasicVideoOfTheWindowedVmrs) {
  for (const RendererCase& r : kRenderers) {
    SCOPED_TRACE(r.name);
    PlayGraph g(*r.clsid, clip_, wnd_, false);
    ASSERT_TRUE(g.ok);
    auto basic = Query<IBasicVideo>(g.renderer.Get(), IID_IBasicVideo);
    if (*r.clsid == kplat::kClsidEnhancedVideoRenderer) {
      EXPECT_FALSE(basic);
      continue;
    }
    ASSERT_TRUE(basic);
    // The graph hands the application the renderer's.
    auto fromGraph = Query<IBasicVideo>(g.graph.Get(), IID_IBasicVideo);
    ASSERT_TRUE(fromGraph);
    LONG w = 0, h = 0;
    EXPECT_HRESULT_SUCCEEDED(fromGraph->get_VideoWidth(&w));
    EXPECT_HRESULT_SUCCEEDED(fromGraph->get_VideoHeight(&h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    w = h = 0;
    EXPECT_HRESULT_SUCCEEDED(basic->GetVideoSize(&w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    REFTIME perFrame = 0;
    EXPECT_HRESULT_SUCCEEDED(basic->get_AvgTimePerFrame(&perFrame));
    EXPECT_NEAR(perFrame, 1.0 / 30, 0.002);

    LONG l = -1, t = -1;
    EXPECT_HRESULT_SUCCEEDED(basic->GetSourcePosition(&l, &t, &w, &h));
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{0, 0, 320, 240}));
    EXPECT_EQ(basic->IsUsingDefaultSource(), S_OK);
    EXPECT_HRESULT_SUCCEEDED(basic->SetSourcePosition(10, 20, 100, 50));
    EXPECT_HRESULT_SUCCEEDED(basic->put_SourceLeft(30));  // moves, keeps the width
    EXPECT_HRESULT_SUCCEEDED(basic->GetSourcePosition(&l, &t, &w, &h));
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{30, 20, 100, 50}));
    EXPECT_EQ(basic->IsUsingDefaultSource(), S_FALSE);
    EXPECT_EQ(basic->put_SourceWidth(400), E_INVALIDARG);  // beyond the picture
    EXPECT_EQ(basic->SetSourcePosition(0, 0, 0, 10), E_INVALIDARG);
    EXPECT_HRESULT_SUCCEEDED(basic->SetDefaultSourcePosition());
    EXPECT_HRESULT_SUCCEEDED(basic->get_SourceWidth(&w));
    EXPECT_EQ(w, 320);

    EXPECT_HRESULT_SUCCEEDED(basic->SetDestinationPosition(5, 6, 200, 100));
    EXPECT_HRESULT_SUCCEEDED(basic->put_DestinationTop(8));
    EXPECT_HRESULT_SUCCEEDED(basic->GetDestinationPosition(&l, &t, &w, &h));
    EXPECT_EQ((std::vector<LONG>{l, t, w, h}), (std::vector<LONG>{5, 8, 200, 100}));
    EXPECT_EQ(basic->IsUsingDefaultDestination(), S_FALSE);
    EXPECT_HRESULT_SUCCEEDED(basic->SetDefaultDestinationPosition());
    EXPECT_EQ(basic->IsUsingDefaultDestination(), S_OK);

    // The image shown, as a packed DIB in the caller's buffer: first the size, then the copy.
    ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
    LONG size = 0;
    HRESULT hr = E_FAIL;
    for (int i = 0; i < 200 && FAILED(hr = basic->GetCurrentImage(&size, nullptr)); ++i) Sleep(10);
    ASSERT_HRESULT_SUCCEEDED(hr);
    EXPECT_EQ(size, static_cast<LONG>(sizeof(BITMAPINFOHEADER) + 320 * 240 * 4));
    std::vector<LONG> image((size + 3) / 4);
    LONG small = size - 1;
    EXPECT_EQ(basic->GetCurrentImage(&small, image.data()), E_OUTOFMEMORY);
    ASSERT_HRESULT_SUCCEEDED(basic->GetCurrentImage(&size, image.data()));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    EXPECT_EQ(header->biWidth, 320);
    EXPECT_EQ(std::labs(header->biHeight), 240);
    EXPECT_EQ(basic->GetVideoPaletteEntries(0, 1, &l, &t), E_NOTIMPL);
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
    basic.Reset();
    fromGraph.Reset();

    // Windowless, the interface is gone.
    HRESULT mode = r.clsid == &CLSID_VideoMixingRenderer
                       ? Query<IVMRFilterConfig>(g.renderer.Get(), IID_IVMRFilterConfig)->SetRenderingMode(VMRMode_Windowless)
                       : Query<IVMRFilterConfig9>(g.renderer.Get(), IID_IVMRFilterConfig9)->SetRenderingMode(VMR9Mode_Windowless);
    ASSERT_HRESULT_SUCCEEDED(mode);
    EXPECT_FALSE(Query<IBasicVideo>(g.renderer.Get(), IID_IBasicVideo));
  }
}

}  // namespace
