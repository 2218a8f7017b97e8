// The windowless renderers of the test prefix behind the board's VidProc in the engine's
// own preview graph: what lands in the child window, GetCurrentImage and placement.
#include "src/engine/dscap.h"
#include "tests/win/support/stage_tools.h"
#include "platform_ids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kestrel;
using ktest::Ktboard;

// The tests look at pixels and counters directly, so state notices from the engine are dropped.
class NullOwner : public IEngineOwner {
public:
  void OnEngineStateChanged() override {}
};

// A window's client area as top-down BGRA.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
  // Each pixel is four bytes, blue first, so the channels are swapped into a COLORREF. There is no
  // range check: x and y must lie inside the shot. In a 640 wide shot (5, 5) starts at byte (5 *
  // 640 + 5) * 4 = 12820.
  COLORREF At(int x, int y) const {
    const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
    return RGB(p[2], p[1], p[0]);
  }
};

// Copies from the window's own DC, so it sees what the renderer really put there and not what it
// claims to have drawn.
Shot Capture(HWND wnd) {
  Shot s;
  RECT rc{};
  GetClientRect(wnd, &rc);
  s.width = rc.right;
  s.height = rc.bottom;
  s.px.resize(static_cast<size_t>(s.width) * s.height * 4);
  HDC dc = GetDC(wnd);
  HDC mem = CreateCompatibleDC(dc);
  BITMAPINFO bmi{};
  // The negative height asks for a top-down bitmap, which is what Shot::At counts on. At 32 bits a
  // row has no padding, so width * height * 4 bytes is the whole image.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), s.width, -s.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, s.width, s.height, dc, 0, 0, SRCCOPY);
  // GDI may batch the BitBlt; the bits can be read directly only after the flush.
  GdiFlush();
  memcpy(s.px.data(), bits, s.px.size());
  // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(wnd, dc);
  return s;
}

// Compares channel by channel, leaving room for rounding in the YUV to RGB conversion and for
// scaling.
bool Near(COLORREF a, COLORREF b, int tol) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tol && std::abs(GetGValue(a) - GetGValue(b)) <= tol &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tol;
}

// The board's 75% bars, left to right.
constexpr COLORREF kBars[7] = {RGB(191, 191, 191), RGB(191, 191, 0), RGB(0, 191, 191), RGB(0, 191, 0),
                               RGB(191, 0, 191),   RGB(191, 0, 0),   RGB(0, 0, 191)};

// Where a w x h picture lands in dest with its shape kept.
RECT Fit(const RECT& dest, long w, long h) {
  // Cross-multiplying compares the two shapes without rounding. For 720x480 in a 560x300 target at
  // (40, 30), 560 * 480 is more than 300 * 720, so the height is kept, the width becomes 450 and
  // the picture runs from x = 95 to 545. With equal shapes the else branch returns dest unchanged.
  const long dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  RECT r = dest;
  if (dw * h > dh * w) {
    const long fw = dh * w / h;
    r.left = dest.left + (dw - fw) / 2;
    r.right = r.left + fw;
  } else {
    const long fh = dw * h / w;
    r.top = dest.top + (dh - fh) / 2;
    r.bottom = r.top + fh;
  }
  return r;
}

// Holds whichever control interface the engine took for its renderer.
struct Controls {
  // Only a reference: the preview must be running while this is used, since the control pointers
  // are read from cap at each call.
  CDSCap& cap;
  int kind;
  // An ASSERT here leaves this helper only; the calling test carries on after the failure is
  // recorded.
  void SetPosition(const RECT& dest) {
    RECT d = dest;
    if (kind == 2) ASSERT_HRESULT_SUCCEEDED(cap.pVmr7Control->SetVideoPosition(nullptr, &d));
    else if (kind == 3) ASSERT_HRESULT_SUCCEEDED(cap.pVmr9Control->SetVideoPosition(nullptr, &d));
    else ASSERT_HRESULT_SUCCEEDED(cap.pEvrDisplay->SetVideoPosition(nullptr, &d));
  }
  void NativeSize(long* w, long* h) {
    if (kind == 2) ASSERT_HRESULT_SUCCEEDED(cap.pVmr7Control->GetNativeVideoSize(w, h, nullptr, nullptr));
    else if (kind == 3) ASSERT_HRESULT_SUCCEEDED(cap.pVmr9Control->GetNativeVideoSize(w, h, nullptr, nullptr));
    else {
      SIZE s{};
      ASSERT_HRESULT_SUCCEEDED(cap.pEvrDisplay->GetNativeVideoSize(&s, nullptr));
      *w = s.cx;
      *h = s.cy;
    }
  }
  // The image as a header plus bottom-up pixels.
  void CurrentImage(BITMAPINFOHEADER* header, std::vector<uint8_t>* pixels) {
    // The EVR fills a separate header, whose biSize must be set beforehand, and returns bare
    // pixels. The VMRs return one block, header first. Either way the caller frees the memory.
    if (kind == 4) {
      header->biSize = sizeof(BITMAPINFOHEADER);
      BYTE* dib = nullptr;
      DWORD size = 0;
      LONGLONG time = 0;
      ASSERT_HRESULT_SUCCEEDED(cap.pEvrDisplay->GetCurrentImage(header, &dib, &size, &time));
      pixels->assign(dib, dib + size);
      CoTaskMemFree(dib);
      return;
    }
    BYTE* dib = nullptr;
    HRESULT hr = kind == 2 ? cap.pVmr7Control->GetCurrentImage(&dib) : cap.pVmr9Control->GetCurrentImage(&dib);
    ASSERT_HRESULT_SUCCEEDED(hr);
    memcpy(header, dib, sizeof(*header));
    // The pixels start right behind the header, and their length is taken from biSizeImage. A
    // renderer leaving that at zero would give an empty image, which the test's size check
    // catches.
    pixels->assign(dib + header->biSize, dib + header->biSize + header->biSizeImage);
    CoTaskMemFree(dib);
  }
};

class Renderers : public ::testing::Test {
protected:
  NullOwner owner;
  HWND frame = nullptr, view = nullptr;
  // The board is installed before a test can open it, and the short pump lets both windows appear
  // and paint before the first capture.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Ktboard(L"install 1");
    frame = CreateWindowExW(0, L"STATIC", L"renderer test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 440,
                            nullptr, nullptr, nullptr, nullptr);
    view = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 10, 10, 640, 360, frame, nullptr, nullptr,
                           nullptr);
    Pump(100);
  }
  void TearDown() override {
    // Destroying the frame takes the child view with it.
    DestroyWindow(frame);
    Ktboard(L"install 0");
    CoUninitialize();
  }
  // UpdateWindow has the paint done before it returns, so a capture or a new frame that follows
  // starts from a plain background.
  void Erase() {
    InvalidateRect(view, nullptr, TRUE);
    UpdateWindow(view);
  }
  static void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(5);
    }
  }
};

TEST_F(Renderers, ShowTheBarsLetterboxedInTheChildWindowAndGiveTheSameImage) {
  struct Case {
    int kind, format;
    long width, height;
  } const cases[] = {
      {2, 4, 720, 480},   // VMR7, SD (BT.601)
      {3, 9, 1280, 720},  // VMR9, HD (BT.709)
      {4, 4, 720, 480},   // EVR
      {4, 9, 1280, 720},
  };
  // Further than the tolerance of 6 from each bar; the nearest, green (0, 191, 0), is 10, 9 and 30
  // away.
  const COLORREF border = RGB(10, 200, 30);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "renderer kind " << c.kind << " format " << c.format);
    // The board draws BT.601 bars for an SD signal and BT.709 for HD.
    Ktboard(L"0 signal " + std::to_wstring(c.format));
    // Clears the previous case's picture, so the baseline for the untouched corners holds
    // background only.
    Erase();
    const Shot before = Capture(view);
    CDSCap cap;
    cap.Setup(&owner, frame, 0);
    ASSERT_TRUE(cap.OpenDevice()) << std::hex << cap.GetLastError();
    ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, c.format, 0, 0, c.kind, false)) << std::hex << cap.GetLastError();
    Controls ctl{cap, c.kind};
    Pump(300);
    long w = 0, h = 0;
    ctl.NativeSize(&w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // Keep the picture's shape inside a wide target with a visible border.
    if (c.kind == 2) {
      ASSERT_HRESULT_SUCCEEDED(cap.pVmr7Control->SetAspectRatioMode(VMR_ARMODE_LETTER_BOX));
      ASSERT_HRESULT_SUCCEEDED(cap.pVmr7Control->SetBorderColor(border));
    } else if (c.kind == 3) {
      ASSERT_HRESULT_SUCCEEDED(cap.pVmr9Control->SetAspectRatioMode(VMR9ARMode_LetterBox));
      ASSERT_HRESULT_SUCCEEDED(cap.pVmr9Control->SetBorderColor(border));
    } else {
      // For the EVR the shape-keeping mode is not set but expected to be in force already.
      DWORD mode = 0;
      ASSERT_HRESULT_SUCCEEDED(cap.pEvrDisplay->GetAspectRatioMode(&mode));
      EXPECT_EQ(mode, static_cast<DWORD>(MFVideoARMode_PreservePicture));
      ASSERT_HRESULT_SUCCEEDED(cap.pEvrDisplay->SetBorderColor(border));
    }
    const RECT dest = {40, 30, 600, 330};
    ctl.SetPosition(dest);
    Erase();  // what was drawn before outside the new target goes
    Pump(300);
    const Shot shot = Capture(view);
    const RECT pic = Fit(dest, w, h);
    const int pw = pic.right - pic.left, ph = pic.bottom - pic.top;
    BITMAPINFOHEADER header{};
    std::vector<uint8_t> image;
    ctl.CurrentImage(&header, &image);
    // Size and depth are asserted before the pixels are indexed below, as a smaller image would be
    // read past its end.
    ASSERT_EQ(header.biWidth, w);
    ASSERT_EQ(header.biHeight, h);  // bottom-up
    ASSERT_EQ(header.biBitCount, 32);
    ASSERT_GE(image.size(), static_cast<size_t>(w) * h * 4);
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(testing::Message() << "bar " << i);
      // Centre of bar i: the width is cut into 14 half bars and the odd marks are the centres. A
      // 450 wide picture at x = 95 is sampled at 127 for bar 0 and 512 for bar 6, a quarter of the
      // way down.
      const int sx = pic.left + pw * (2 * i + 1) / 14, sy = pic.top + ph / 4;
      EXPECT_TRUE(Near(shot.At(sx, sy), kBars[i], 6)) << std::hex << shot.At(sx, sy);
      // The same spot in the full-size image. Rows run bottom-up, so the row a quarter down from
      // the top of 480 is stored as 480 - 1 - 120 = 359.
      const long ix = w * (2 * i + 1) / 14, iy = h - 1 - h / 4;
      const uint8_t* p = &image[(static_cast<size_t>(iy) * w + ix) * 4];
      // Compared with the window and not with kBars, and more tightly: both must show the same
      // picture.
      EXPECT_TRUE(Near(RGB(p[2], p[1], p[0]), shot.At(sx, sy), 2));
    }
    // Inside the target but beside the picture: the border, where one is drawn (the
    // engine asks VMR9 not to). Outside the target the window is left alone.
    const bool pillar = pic.left > dest.left;
    // Samples the middle of the gap: halfway between target and picture on the side, or above it
    // when the bands are horizontal. For 720x480 that is (67, 180).
    const int bx = pillar ? (dest.left + pic.left) / 2 : (dest.left + dest.right) / 2;
    const int by = pillar ? (dest.top + dest.bottom) / 2 : (dest.top + pic.top) / 2;
    // A gap of a pixel or less has no dependable border to sample.
    if (pic.left - dest.left > 1 || pic.top - dest.top > 1) {
      if (c.kind == 3) EXPECT_NE(shot.At(bx, by), border);
      else EXPECT_EQ(shot.At(bx, by), border) << std::hex << shot.At(bx, by);
    }
    // Both points lie in the 640x360 view but outside the target, so they must match the baseline
    // exactly.
    EXPECT_EQ(shot.At(5, 5), before.At(5, 5));
    EXPECT_EQ(shot.At(635, 355), before.At(635, 355));

    // A target of the picture's own shape is filled to its corners.
    const RECT exact = Fit({0, 0, 640, 360}, w, h);
    // 720x480 becomes 540 wide, from x = 50 to 590; 1280x720 fills the whole view.
    ctl.SetPosition(exact);
    Pump(200);
    const Shot full = Capture(view);
    // Two pixels in from the corner, clear of blended edges: the first bar on the left, the last
    // on the right.
    EXPECT_TRUE(Near(full.At(exact.left + 2, exact.top + 2), kBars[0], 6)) << std::hex << full.At(exact.left + 2, 2);
    EXPECT_TRUE(Near(full.At(exact.right - 3, exact.top + 2), kBars[6], 6));

    // Frames were drawn and counted.
    ComPtr<IQualProp> qual;
    ASSERT_HRESULT_SUCCEEDED(
        cap.pVidRndrFilter->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(qual.GetAddressOf())));
    int drawn = 0, rate = 0;
    EXPECT_HRESULT_SUCCEEDED(qual->get_FramesDrawn(&drawn));
    EXPECT_HRESULT_SUCCEEDED(qual->get_AvgFrameRate(&rate));
    EXPECT_GT(drawn, 5);
    // In hundredths, so this asks for just over 5 frames a second, low enough for a loaded
    // machine.
    EXPECT_GT(rate, 500);
    // Each case opens the board anew and draws into the same view, so this preview has to be gone
    // first.
    cap.Shutdown();
  }
}

// Works on bare filters, with no graph or board signal behind them: only the answers to the
// configuration calls matter.
TEST_F(Renderers, FilterConfigAcceptsTheProgramsSequenceAndRefusesOtherStreamCounts) {
  ComPtr<IVMRFilterConfig9> vmr9;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_VideoMixingRenderer9, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IVMRFilterConfig9, reinterpret_cast<void**>(vmr9.GetAddressOf())));
  EXPECT_HRESULT_SUCCEEDED(vmr9->SetRenderingMode(VMR9Mode_Windowless));
  EXPECT_HRESULT_SUCCEEDED(vmr9->SetNumberOfStreams(1));
  EXPECT_HRESULT_SUCCEEDED(vmr9->SetRenderingPrefs(RenderPrefs9_DoNotRenderBorder));
  ComPtr<IVMRWindowlessControl9> wl9;
  // Asked for only after windowless mode is set, since a VMR offers this interface in that mode.
  ASSERT_HRESULT_SUCCEEDED(vmr9->QueryInterface(IID_IVMRWindowlessControl9, reinterpret_cast<void**>(wl9.GetAddressOf())));
  EXPECT_HRESULT_SUCCEEDED(wl9->SetVideoClippingWindow(view));
  EXPECT_EQ(wl9->SetVideoClippingWindow(nullptr), E_INVALIDARG);
  EXPECT_EQ(vmr9->SetNumberOfStreams(4), E_INVALIDARG);
  // A non-null start value shows that the failing call itself clears the pointer; left alone, it
  // would still be 1.
  BYTE* dib = reinterpret_cast<BYTE*>(1);
  EXPECT_TRUE(FAILED(wl9->GetCurrentImage(&dib)));  // nothing shown yet
  EXPECT_EQ(dib, nullptr);

  ComPtr<IVMRFilterConfig> vmr7;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_IVMRFilterConfig, reinterpret_cast<void**>(vmr7.GetAddressOf())));
  EXPECT_HRESULT_SUCCEEDED(vmr7->SetRenderingMode(VMRMode_Windowless));
  EXPECT_HRESULT_SUCCEEDED(vmr7->SetNumberOfStreams(1));
  EXPECT_HRESULT_SUCCEEDED(vmr7->SetRenderingPrefs(RenderPrefs_ForceOffscreen));

  // Pin names and the EVR's service.
  struct Pin {
    const GUID& clsid;
    const wchar_t* name;
  } const pins[] = {{CLSID_VideoMixingRenderer, L"VMR Input0"},
                    {CLSID_VideoMixingRenderer9, L"VMR Input0"},
                    {kplat::kClsidEnhancedVideoRenderer, L"EVR Input0"}};
  for (const auto& p : pins) {
    ComPtr<IBaseFilter> f;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(p.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void**>(f.GetAddressOf())));
    ComPtr<IPin> pin;
    EXPECT_HRESULT_SUCCEEDED(f->FindPin(p.name, &pin)) << p.name;
  }
  // The EVR hands out its display control through IMFGetService, not by QueryInterface on the
  // filter.
  ComPtr<IMFGetService> service;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kplat::kClsidEnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                            kplat::kIidMFGetService, reinterpret_cast<void**>(service.GetAddressOf())));
  ComPtr<IMFVideoDisplayControl> display;
  EXPECT_HRESULT_SUCCEEDED(service->GetService(kplat::kMrVideoRenderService, kplat::kIidMFVideoDisplayControl,
                                               reinterpret_cast<void**>(display.GetAddressOf())));
  EXPECT_HRESULT_SUCCEEDED(display->SetVideoWindow(view));
  // Nothing is connected yet, and a repaint must succeed all the same.
  EXPECT_HRESULT_SUCCEEDED(display->RepaintVideo());
}

}  // namespace

namespace {

// Renderer kind 1: the Overlay Mixer turns the board's YUY2 into RGB the classic Video
// Renderer shows in the view.
TEST_F(Renderers, OverlayMixerFeedsTheClassicRendererTheBars) {
  Ktboard(L"0 signal 9");
  CDSCap cap;
  cap.Setup(&owner, frame, 0);
  ASSERT_TRUE(cap.OpenDevice()) << std::hex << cap.GetLastError();
  ASSERT_HRESULT_SUCCEEDED(cap.StartPreview(view, 9, 0, 0, 1, false)) << std::hex << cap.GetLastError();
  // Controls has no branch for kind 1, so the engine places the picture. The 1280x720 signal has
  // the view's shape and covers it fully, which lets the bar centres be worked out from 640 alone:
  // 45 for the first, 594 for the last.
  ASSERT_TRUE(cap.FitVideo(640, 360));
  Pump(600);
  const Shot shot = Capture(view);
  for (int i = 0; i < 7; ++i) {
    const int x = 640 * (2 * i + 1) / 14;
    EXPECT_TRUE(Near(shot.At(x, 90), kBars[i], 6)) << "bar " << i << " " << std::hex << shot.At(x, 90);
  }
  cap.Shutdown();
}

}  // namespace
