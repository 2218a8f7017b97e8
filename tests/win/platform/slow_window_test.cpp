// A clipping window whose thread is stuck in its message handler must not hold up the
// renderer's upstream: a 59.94 fps source keeps delivering on time, every frame is drawn
// or counted dropped, and drawing goes on once the window's thread is back.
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

TEST(SlowWindow, CannotHoldUpTheUpstream) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    WindowThread window;
    ASSERT_TRUE(window.Window());
    ComPtr<IGraphBuilder> graph;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(graph.GetAddressOf())));
    ComPtr<IBaseFilter> vmr;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IBaseFilter, reinterpret_cast<void**>(vmr.GetAddressOf())));
    ComPtr<IVMRFilterConfig9> config;
    ASSERT_HRESULT_SUCCEEDED(vmr->QueryInterface(IID_IVMRFilterConfig9, reinterpret_cast<void**>(config.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(config->SetRenderingMode(VMR9Mode_Windowless));
    ComPtr<IVMRWindowlessControl9> wl;
    ASSERT_HRESULT_SUCCEEDED(vmr->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(wl.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(wl->SetVideoClippingWindow(window.Window()));
    RECT dest{0, 0, 320, 240};
    ASSERT_HRESULT_SUCCEEDED(wl->SetVideoPosition(nullptr, &dest));

    ComPtr<IBaseFilter> srcF;
    ASSERT_HRESULT_SUCCEEDED(
        dsk::CreateInstance<ktest::PacedSource>(IID_IBaseFilter, reinterpret_cast<void**>(srcF.GetAddressOf()), 4L));
    ktest::PacedPin* src = static_cast<ktest::PacedSource*>(srcF.Get())->pin;
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(srcF.Get(), L"Source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(vmr.Get(), L"VMR9"));
    ComPtr<IPin> out, in;
    ASSERT_HRESULT_SUCCEEDED(srcF->FindPin(L"Out", &out));
    ComPtr<IEnumPins> pins;
    ASSERT_HRESULT_SUCCEEDED(vmr->EnumPins(&pins));
    ASSERT_EQ(pins->Next(1, &in, nullptr), S_OK);
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(out.Get(), in.Get(), nullptr));
    ComPtr<IMediaFilter> mf;
    ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(mf->SetSyncSource(nullptr));  // as the live preview runs
    ComPtr<IMediaControl> control;
    ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf())));
    ComPtr<IQualProp> quality;
    ASSERT_HRESULT_SUCCEEDED(vmr->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(quality.GetAddressOf())));
    auto drawn = [&] {
      int n = 0;
      quality->get_FramesDrawn(&n);
      return n;
    };
    auto dropped = [&] {
      int n = 0;
      quality->get_FramesDroppedInRenderer(&n);
      return n;
    };

    src->luma = 60;
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    Sleep(500);
    EXPECT_GT(drawn(), 0);
    // The window's thread hangs for 1.5 s while the source goes on.
    constexpr DWORD kBlockMs = 1500;
    src->luma = 120;
    ASSERT_TRUE(window.Block(kBlockMs));
    const DWORD t0 = GetTickCount();
    ASSERT_TRUE(window.WaitUntilBack(kBlockMs + 5000));
    const DWORD blocked = GetTickCount() - t0;
    // Back: the picture follows the source again.
    src->luma = 200;
    const int drawnBack = drawn();
    Sleep(500);
    EXPECT_GT(drawn(), drawnBack);
    EXPECT_NEAR(CentreGrey(window.Window()), GreyOf(200), 3);
    ASSERT_HRESULT_SUCCEEDED(control->Stop());

    // No Receive waited for the window: far less than the time it hung...
    EXPECT_LT(src->longestReceiveUs / 1000, static_cast<LONGLONG>(blocked / 3)) << "blocked " << blocked << " ms";
    // ...the source kept its pace (half the nominal rate is asked for on a loaded
    // machine; a renderer held by the window would pass a handful)...
    const LONGLONG nominal = (500 + blocked + 500) * 10000LL / ktest::kFrame5994;
    EXPECT_GE(src->accepted, nominal / 2);
    EXPECT_EQ(src->refused, 0);
    // ...and every frame taken was drawn or counted dropped (the one waiting at Stop is
    // neither).
    const LONGLONG accounted = drawn() + dropped();
    EXPECT_LE(accounted, src->accepted.load());
    EXPECT_GE(accounted, src->accepted - 1);
    std::printf("accepted %lld drawn %d dropped %d longest receive %lld us, window hung %lu ms\n",
                static_cast<long long>(src->accepted), drawn(), dropped(),
                static_cast<long long>(src->longestReceiveUs), blocked);
  }
  CoUninitialize();
}

}  // namespace
