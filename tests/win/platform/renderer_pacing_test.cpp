// The windowless renderer and its upstream: a clipping window whose thread is stuck in its
// message handler must not hold up a 59.94 fps source (every frame is drawn or counted
// dropped, and drawing goes on once the window's thread is back); a stream that is always
// late on the clock is mostly dropped but never leaves the picture frozen.
#include <windows.h>
#include <dshow.h>
#include <d3d9.h>
#include <vmr9.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "paced_source.h"

namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT kBlock = WM_APP + 1;  // lParam: how long the handler sleeps, in ms

// A window on a thread of its own, which can be told to hang in its handler.
class WindowThread {
public:
  WindowThread() {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    entered_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    left_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &WindowThread::Main, this, 0, nullptr);
    WaitForSingleObject(ready_, 10000);
  }
  ~WindowThread() {
    if (wnd_) PostMessageW(wnd_, WM_CLOSE, 0, 0);
    WaitForSingleObject(thread_, 10000);
    for (HANDLE h : {thread_, ready_, entered_, left_}) CloseHandle(h);
  }
  HWND Window() const { return wnd_; }
  // Makes the window's thread sleep in its handler; returns once it is in there.
  bool Block(DWORD ms) {
    ResetEvent(entered_);
    ResetEvent(left_);
    PostMessageW(wnd_, kBlock, 0, ms);
    return WaitForSingleObject(entered_, 5000) == WAIT_OBJECT_0;
  }
  bool WaitUntilBack(DWORD ms) { return WaitForSingleObject(left_, ms) == WAIT_OBJECT_0; }

private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<WindowThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == kBlock && self) {
      SetEvent(self->entered_);
      Sleep(static_cast<DWORD>(lp));
      SetEvent(self->left_);
      return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  static DWORD WINAPI Main(void* p) {
    auto* self = static_cast<WindowThread*>(p);
    WNDCLASSW wc{};
    wc.lpfnWndProc = &WindowThread::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KestrelSlowVideoWindow";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&wc);
    self->wnd_ = CreateWindowExW(0, wc.lpszClassName, L"slow", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr,
                                 nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(self->wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    SetEvent(self->ready_);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
  }

  HWND wnd_ = nullptr;
  HANDLE thread_ = nullptr, ready_ = nullptr, entered_ = nullptr, left_ = nullptr;
};

// The grey a flat frame of luma y shows as (limited range).
int GreyOf(int y) { return static_cast<int>(std::lround((y - 16) * 255.0 / 219.0)); }

int CentreGrey(HWND wnd) {
  HDC dc = GetDC(wnd);
  const COLORREF c = GetPixel(dc, 160, 120);
  ReleaseDC(wnd, dc);
  return GetGValue(c);
}

// The paced source straight into a VMR9 drawing into the thread's window.
struct RendererGraph {
  RendererGraph(HWND wnd, bool clock) {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(vmr.GetAddressOf()));
    ComPtr<IBaseFilter> srcF;
    dsk::CreateInstance<ktest::PacedSource>(IID_IBaseFilter, reinterpret_cast<void**>(srcF.GetAddressOf()), 4L);
    if (!graph || !vmr || !srcF) return;
    source = srcF;
    src = static_cast<ktest::PacedSource*>(srcF.Get())->pin;
    ComPtr<IVMRFilterConfig9> config;
    ComPtr<IVMRWindowlessControl9> wl;
    vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(config.GetAddressOf()));
    vmr->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(wl.GetAddressOf()));
    RECT dest{0, 0, 320, 240};
    if (!config || FAILED(config->SetRenderingMode(VMR9Mode_Windowless)) || !wl ||
        FAILED(wl->SetVideoClippingWindow(wnd)) || FAILED(wl->SetVideoPosition(nullptr, &dest)))
      return;
    if (FAILED(graph->AddFilter(srcF.Get(), L"Source")) || FAILED(graph->AddFilter(vmr.Get(), L"VMR9"))) return;
    ComPtr<IPin> out, in;
    ComPtr<IEnumPins> pins;
    if (FAILED(srcF->FindPin(L"Out", &out)) || FAILED(vmr->EnumPins(&pins)) || pins->Next(1, &in, nullptr) != S_OK ||
        FAILED(graph->ConnectDirect(out.Get(), in.Get(), nullptr)))
      return;
    ComPtr<IMediaFilter> mf;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.GetAddressOf()));
    // Without a clock, as the live preview runs, frames are shown as they come.
    if (!mf || (!clock && FAILED(mf->SetSyncSource(nullptr)))) return;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
    input = in;
    vmr->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(quality.GetAddressOf()));
    ok = control && quality && events;
  }
  ~RendererGraph() {
    if (control) control->Stop();
  }
  int Drawn() {
    int n = 0;
    quality->get_FramesDrawn(&n);
    return n;
  }
  int Dropped() {
    int n = 0;
    quality->get_FramesDroppedInRenderer(&n);
    return n;
  }
  bool ok = false;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> vmr, source;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  ComPtr<IQualProp> quality;
  ComPtr<IPin> input;  // the renderer's
  ktest::PacedPin* src = nullptr;

  // Whether EC_COMPLETE comes within ms.
  bool Completes(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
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
};

TEST(SlowWindow, CannotHoldUpTheUpstream) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    WindowThread window;
    ASSERT_TRUE(window.Window());
    RendererGraph g(window.Window(), false);
    ASSERT_TRUE(g.ok);
    g.src->luma = 60;
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    Sleep(500);
    EXPECT_GT(g.Drawn(), 0);
    // The window's thread hangs for 1.5 s while the source goes on.
    constexpr DWORD kBlockMs = 1500;
    g.src->luma = 120;
    ASSERT_TRUE(window.Block(kBlockMs));
    const DWORD t0 = GetTickCount();
    ASSERT_TRUE(window.WaitUntilBack(kBlockMs + 5000));
    const DWORD blocked = GetTickCount() - t0;
    // Back: the picture follows the source again.
    g.src->luma = 200;
    const int drawnBack = g.Drawn();
    Sleep(500);
    EXPECT_GT(g.Drawn(), drawnBack);
    EXPECT_NEAR(CentreGrey(window.Window()), GreyOf(200), 3);
    const LONGLONG refusedRunning = g.src->refused;  // the graph stops the renderer first
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());

    // No Receive waited for the window: far less than the time it hung...
    EXPECT_LT(g.src->longestReceiveUs / 1000, static_cast<LONGLONG>(blocked / 3)) << "blocked " << blocked << " ms";
    // ...the source kept its pace (half the nominal rate is asked for on a loaded
    // machine; a renderer held by the window would pass a handful)...
    const LONGLONG nominal = (500 + blocked + 500) * 10000LL / ktest::kFrame5994;
    EXPECT_GE(g.src->accepted, nominal / 2);
    EXPECT_EQ(refusedRunning, 0);
    // ...and every frame taken was drawn or counted dropped (the one waiting at Stop is
    // neither).
    const LONGLONG accounted = g.Drawn() + g.Dropped();
    EXPECT_LE(accounted, g.src->accepted.load());
    EXPECT_GE(accounted, g.src->accepted - 1);
  }
  CoUninitialize();
}

// A splitter seeking to the end may send its end of stream inside the seek's flush; one
// seeking back from there sends a new segment without a flush, after the run began. The
// first must still end the run, the second must not end it.
TEST(FlushedEnd, EndsTheRunUnlessANewSegmentFollows) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (bool resumes : {false, true}) {
    SCOPED_TRACE(resumes ? "a new segment follows" : "nothing follows");
    WindowThread window;
    ASSERT_TRUE(window.Window());
    RendererGraph g(window.Window(), true);
    ASSERT_TRUE(g.ok);
    g.src->hold = true;
    ASSERT_HRESULT_SUCCEEDED(g.control->Pause());
    ASSERT_HRESULT_SUCCEEDED(g.input->BeginFlush());
    ASSERT_HRESULT_SUCCEEDED(g.input->EndOfStream());
    ASSERT_HRESULT_SUCCEEDED(g.input->EndFlush());
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    if (resumes) {
      ASSERT_HRESULT_SUCCEEDED(g.input->NewSegment(0, 100000000, 1.0));
      g.src->hold = false;
      EXPECT_FALSE(g.Completes(1000));
      EXPECT_GT(g.Drawn(), 0);
    } else {
      EXPECT_TRUE(g.Completes(3000));
    }
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
  }
  CoUninitialize();
}

// A stream whose every frame misses its time on the graph clock by far: late frames are
// dropped, but the picture is not left frozen: the first one and one now and then show.
TEST(LateStream, StillShowsAPictureNowAndThen) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    WindowThread window;
    ASSERT_TRUE(window.Window());
    RendererGraph g(window.Window(), true);
    ASSERT_TRUE(g.ok);
    g.src->timeOffset = -100000000;  // ten seconds behind the clock
    g.src->luma = 80;
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    Sleep(700);
    EXPECT_NEAR(CentreGrey(window.Window()), GreyOf(80), 3);
    g.src->luma = 180;
    Sleep(800);
    EXPECT_NEAR(CentreGrey(window.Window()), GreyOf(180), 3);
    ASSERT_HRESULT_SUCCEEDED(g.control->Stop());
    const LONGLONG accepted = g.src->accepted;
    const int drawn = g.Drawn(), dropped = g.Dropped();
    // Late frames were not waited for.
    EXPECT_GE(accepted, 1500 * 10000LL / ktest::kFrame5994 / 2);
    // A few a second are drawn; the rest counted dropped.
    EXPECT_GE(drawn, 3);
    EXPECT_LE(drawn, accepted / 4);
    EXPECT_GE(drawn + dropped, accepted - 1);
  }
  CoUninitialize();
}

}  // namespace
