// Capture benchmark: 1080p60 YUY2 from "Kestrel Capture 0" into a Null Renderer for a
// while (60 s unless given), then delivered and dropped frames and CPU time per frame.
// Run after "ktboard install 1"; not part of the test suites.
#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board.h"

using Microsoft::WRL::ComPtr;

namespace {

// Declared here because dshow.h has no name for this class.
const CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// Returns the first device of the category whose friendly name equals the given one exactly, case
// included, and which can be bound to a filter. An empty category makes CreateClassEnumerator
// return S_FALSE with no enumerator, a success code, so the test is against S_OK.
ComPtr<IBaseFilter> FindDevice(const GUID& category, const std::wstring& name) {
  ComPtr<ICreateDevEnum> devEnum;
  ComPtr<IEnumMoniker> monikers;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum))) ||
      devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK)
    return nullptr;
  ComPtr<IMoniker> m;
  while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
    VARIANT v;
    VariantInit(&v);
    // The variant type is checked before bstrVal is read; VariantClear then frees the string
    // whether or not it matched.
    bool match = SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR && name == v.bstrVal;
    VariantClear(&v);
    ComPtr<IBaseFilter> f;
    if (match && SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&f)))) return f;
  }
  return nullptr;
}

ComPtr<IPin> PinNamed(IBaseFilter* f, const wchar_t* name) {
  ComPtr<IPin> pin;
  f->FindPin(name, &pin);
  return pin;
}

// FILETIME counts 100 ns units in two 32-bit halves; a joined value of 25000000 gives 2.5 s.
double Seconds(const FILETIME& t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
}

// The value stays 0 when Get fails, so a failed read looks like a zero count.
LONG ReadProp(IKsPropertySet* props, DWORD id) {
  LONG v = 0;
  DWORD got = 0;
  props->Get(kestrel_board::kBoardPropertySet, id, &v, sizeof v, &v, sizeof v, &got);
  return v;
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "board_bench: %s failed (0x%08lx)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Declared outside the block below, whose end releases the COM pointers before CoUninitialize
  // runs.
  int rc = 0;
  {
    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (FAILED(hr)) return Fail("creating the graph", hr);
    ComPtr<IBaseFilter> xbar = FindDevice(AM_KSCATEGORY_CROSSBAR, L"Kestrel Xbar 0");
    ComPtr<IBaseFilter> cap = FindDevice(CLSID_VideoInputDeviceCategory, L"Kestrel Capture 0");
    if (!xbar || !cap) return Fail("finding board 0 (run ktboard install 1)", E_FAIL);
    ComPtr<IBaseFilter> null;
    if (FAILED(hr = CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null))))
      return Fail("creating the Null Renderer", hr);
    // The filters have to be in the graph before ConnectDirect can join their pins.
    graph->AddFilter(xbar.Get(), L"Kestrel Xbar 0");
    graph->AddFilter(cap.Get(), L"Kestrel Capture 0");
    graph->AddFilter(null.Get(), L"Null Renderer");
    graph->ConnectDirect(PinNamed(xbar.Get(), kestrel_board::kXbarVideoOutPin).Get(),
                         PinNamed(cap.Get(), kestrel_board::kCapVideoInPin).Get(), nullptr);

    ComPtr<IAMStreamConfig> config;
    if (FAILED(hr = PinNamed(cap.Get(), kestrel_board::kCapVideoOutPin).As(&config))) return Fail("IAMStreamConfig", hr);
    AM_MEDIA_TYPE* mt = nullptr;
    // GetFormat hands out a task-allocated copy. The edits take effect only through SetFormat, and
    // the format block and the structure are freed separately.
    config->GetFormat(&mt);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    vih->bmiHeader.biWidth = 1920;
    vih->bmiHeader.biHeight = 1080;
    // YUY2 takes two bytes per pixel, so a frame is 4147200 bytes.
    vih->bmiHeader.biSizeImage = 1920 * 1080 * 2;
    vih->rcSource = vih->rcTarget = {0, 0, 1920, 1080};
    // Integer division gives 166666, the same truncated value FrameDuration yields for 1080p60.
    vih->AvgTimePerFrame = 10000000 / 60;
    // This comes before the connection below because the pin accepts only types of its current
    // frame size.
    hr = config->SetFormat(mt);
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
    if (FAILED(hr)) return Fail("setting 1080p60", hr);
    // ConnectDirect inserts no filters in between, so no converter adds to the measured CPU time.
    if (FAILED(hr = graph->ConnectDirect(PinNamed(cap.Get(), kestrel_board::kCapVideoOutPin).Get(),
                                         PinNamed(null.Get(), L"In").Get(), nullptr)))
      return Fail("connecting the Null Renderer", hr);
    ComPtr<IMediaFilter> mf;
    graph.As(&mf);
    // Without a reference clock the renderer does not wait for timestamps; the capture pin alone
    // sets the pace.
    mf->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph.As(&control);
    ComPtr<IKsPropertySet> props;
    cap.As(&props);

    FILETIME c0, e0, k0, u0, k1, u1;
    // Taken after the graph is built, which keeps the setup cost out of the result.
    GetProcessTimes(GetCurrentProcess(), &c0, &e0, &k0, &u0);
    // Entering the running state zeroes both frame counters, so they cover just this run.
    if (FAILED(hr = control->Run())) return Fail("running the graph", hr);
    Sleep(static_cast<DWORD>(seconds) * 1000);
    LONG delivered = ReadProp(props.Get(), kestrel_board::kPropFramesDelivered);
    LONG dropped = ReadProp(props.Get(), kestrel_board::kPropFramesDropped);
    GetProcessTimes(GetCurrentProcess(), &c0, &e0, &k1, &u1);
    control->Stop();
    // Kernel plus user time of the whole process: 1.8 s over 3600 frames would print as 0.500 ms
    // per frame.
    double cpu = Seconds(k1) - Seconds(k0) + Seconds(u1) - Seconds(u0);
    std::printf("1080p60 YUY2 into a Null Renderer for %d s\n", seconds);
    std::printf("frames delivered  %ld (expected %d)\n", delivered, seconds * 60);
    std::printf("frames dropped    %ld\n", dropped);
    std::printf("CPU per frame     %.3f ms (process total %.2f s)\n", delivered ? cpu * 1000.0 / delivered : 0.0, cpu);
    // Exit code 3 means frames were dropped, while 1 means that Fail ended the run.
    rc = dropped == 0 ? 0 : 3;
    IEnumFilters* filters = nullptr;
    // Removing a filter invalidates an open enumerator, so each turn makes a new one and takes the
    // first filter left, until none remains.
    while (SUCCEEDED(graph->EnumFilters(&filters))) {
      IBaseFilter* f = nullptr;
      HRESULT next = filters->Next(1, &f, nullptr);
      filters->Release();
      if (next != S_OK) break;
      graph->RemoveFilter(f);
      f->Release();
    }
  }
  CoUninitialize();
  return rc;
}
