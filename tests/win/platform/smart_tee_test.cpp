// The Smart Tee of the test prefix between a paced source and two sinks of our own: a
// deliberately slow preview must leave the capture stream at full rate with every time.
#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "dshowkit/filter.h"
#include "dshowkit/media_type.h"
#include "dshowkit/pin.h"
#include "paced_source.h"

namespace {

using Microsoft::WRL::ComPtr;

using ktest::PacedSource;
constexpr REFERENCE_TIME kFrame = ktest::kFrame5994;
const CLSID kSinkClsid = {0x6b1e0a02, 0x33c2, 0x4c55, {0x9a, 0x11, 0x5e, 0x20, 0x7e, 0x54, 0x61, 0x02}};

struct Arrival {
  bool timed;
  REFERENCE_TIME start;
};

class SinkPin : public dsk::InputPin {
public:
  SinkPin(dsk::BaseFilter* f, DWORD delayMs) : InputPin(f, L"In"), delay_(delayMs) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
  STDMETHODIMP Receive(IMediaSample* s) override {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    REFERENCE_TIME a = 0, b = 0;
    const bool timed = SUCCEEDED(s->GetTime(&a, &b));
    {
      dsk::AutoLock lock(lock_);
      arrivals.push_back({timed, a});
    }
    if (delay_) Sleep(delay_);
    return S_OK;
  }
  std::vector<Arrival> Take() {
    dsk::AutoLock lock(lock_);
    return arrivals;
  }

private:
  DWORD delay_;
  dsk::CritSec lock_;
  std::vector<Arrival> arrivals;
};

class Sink : public dsk::BaseFilter {
public:
  explicit Sink(DWORD delayMs) : BaseFilter(kSinkClsid) { pin = static_cast<SinkPin*>(AddPin(new SinkPin(this, delayMs))); }
  STDMETHODIMP Stop() override {
    stopped = true;
    return BaseFilter::Stop();
  }
  SinkPin* pin;
  std::atomic<bool> stopped{false};
};

template <class T, class... A>
ComPtr<IBaseFilter> Make(T** raw, A... args) {
  ComPtr<IBaseFilter> f;
  dsk::CreateInstance<T>(IID_IBaseFilter, reinterpret_cast<void**>(f.GetAddressOf()), args...);
  *raw = static_cast<T*>(f.Get());
  return f;
}

ComPtr<IPin> PinOf(IBaseFilter* f, const wchar_t* name) {
  ComPtr<IPin> p;
  f->FindPin(name, &p);
  return p;
}

TEST(SmartTee, SlowPreviewLeavesTheCaptureStreamWhole) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Case {
    long sourceBuffers;
    DWORD previewDelayMs;
  } const cases[] = {{1, 100}, {3, 100}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceBuffers << " source buffers, preview " << c.previewDelayMs << " ms");
    ComPtr<IGraphBuilder> graph;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                              reinterpret_cast<void**>(graph.GetAddressOf())));
    ComPtr<IBaseFilter> tee;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                              reinterpret_cast<void**>(tee.GetAddressOf())));
    PacedSource* src = nullptr;
    Sink *capture = nullptr, *preview = nullptr;
    ComPtr<IBaseFilter> srcF = Make(&src, c.sourceBuffers), capF = Make(&capture, DWORD{0}),
                        pvwF = Make(&preview, c.previewDelayMs);
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(srcF.Get(), L"Source"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(tee.Get(), L"Smart Tee"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(capF.Get(), L"Capture Sink"));
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(pvwF.Get(), L"Preview Sink"));
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(srcF.Get(), L"Out").Get(), PinOf(tee.Get(), L"Input").Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(tee.Get(), L"Capture").Get(), PinOf(capF.Get(), L"In").Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(tee.Get(), L"Preview").Get(), PinOf(pvwF.Get(), L"In").Get(), nullptr));
    ComPtr<IMediaFilter> mf;
    ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mf.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(mf->SetSyncSource(nullptr));  // as in the capture graph
    src->pin->sinkStopped = &capture->stopped;
    ComPtr<IMediaControl> control;
    ASSERT_HRESULT_SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf())));
    ASSERT_HRESULT_SUCCEEDED(control->Run());
    const DWORD runMs = 1500;
    Sleep(runMs);
    ASSERT_HRESULT_SUCCEEDED(control->Stop());

    const std::vector<Arrival> cap = capture->pin->Take(), pvw = preview->pin->Take();
    // Not held to the preview's pace: a tee that coupled the two pins would cut the
    // capture stream to the slow preview's rate (a tenth here); a loaded machine may
    // slow the paced source itself, so only half the nominal rate is asked for.
    EXPECT_GE(cap.size(), runMs * 10000 / kFrame / 2);
    // Every sample the tee took reached the capture sink; the graph stops the sink
    // first, and only what the source made after that was refused.
    EXPECT_EQ(src->pin->accepted, static_cast<LONGLONG>(cap.size()));
    EXPECT_EQ(src->pin->refusedWhileSinkRan, 0);
    for (size_t i = 0; i < cap.size(); ++i) {
      ASSERT_TRUE(cap[i].timed) << i;
      ASSERT_EQ(cap[i].start, static_cast<REFERENCE_TIME>(i) * kFrame) << i;
    }
    // The preview gets frames, untimed, and (when slow) only as many as it can take.
    EXPECT_GT(pvw.size(), 3u);
    for (const Arrival& a : pvw) EXPECT_FALSE(a.timed);
    if (c.previewDelayMs) EXPECT_LE(pvw.size(), runMs / c.previewDelayMs + 2);
    else EXPECT_GE(pvw.size(), cap.size() * 8 / 10);
  }
  CoUninitialize();
}

}  // namespace
