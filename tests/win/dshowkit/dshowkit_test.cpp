// The filter kit in real graphs of Wine's filter graph manager: a push source, an in-place
// and a copy transform, and a sink, all built on the kit.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "dshowkit/com.h"
#include "dshowkit/filter.h"
#include "dshowkit/media_type.h"
#include "dshowkit/registration.h"
#include "dshowkit/source.h"
#include "dshowkit/transform.h"

using Microsoft::WRL::ComPtr;

namespace {

// A frame is 16 * 8 * 2 = 256 bytes, as YUY2 takes two bytes per pixel. kAvg is in units of 100
// ns, so a frame lasts 40 ms and the twelve frames span 480 ms.
constexpr int kW = 16, kH = 8, kFrames = 12;
constexpr REFERENCE_TIME kAvg = 400000;
// Both source filters of these tests carry this id, and the registration test writes it to the
// registry. The category id made there differs from it in the last byte.
const CLSID kSourceClsid = {0x1d0c5f10, 0x3a4b, 0x4c2d, {0x9e, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01}};

// Builds a new type with its own format block on each call. The sources both offer this type and
// compare proposals against it, so the two uses have to stay the same.
dsk::MediaType FrameType() { return dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), kW, kH, 16, kAvg); }

class CountingSource : public dsk::BaseFilter {
public:
  class Pin : public dsk::SourcePin {
  public:
    explicit Pin(CountingSource* f) : SourcePin(f, L"Out") {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
      return dsk::MediaTypesEqual(mt, FrameType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller has to compare against it; a FAILED()
    // check would take the end of the list for another type.
    HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
      if (i != 0) return VFW_S_NO_MORE_ITEMS;
      mt = FrameType();
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES& req) override {
      // Starting from the requested properties keeps the fields that are not set below, such as
      // the prefix, as they were negotiated. One buffer holds exactly one 256-byte frame.
      ALLOCATOR_PROPERTIES want = req, got = {};
      want.cBuffers = 3;
      want.cbBuffer = kW * kH * 2;
      want.cbAlign = 1;
      return a->SetProperties(&want, &got);
    }
    // Produces frame n_ and steps the counter. Byte i holds n_ * 10 + i % 7, so byte 8 of frame 3
    // is 30 + 1 = 31 and its times run from 1200000 to 1600000. The largest value is 110 + 6 =
    // 116, which fits a byte without wrapping. Once twelve frames are out, S_FALSE tells the
    // caller that there is no more data.
    HRESULT FillBuffer(IMediaSample* s) override {
      if (n_ == kFrames) return S_FALSE;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      for (int i = 0; i < kW * kH * 2; ++i) p[i] = static_cast<BYTE>(n_ * 10 + i % 7);
      REFERENCE_TIME a = n_ * kAvg, b = a + kAvg;
      s->SetTime(&a, &b);
      s->SetActualDataLength(kW * kH * 2);
      ++n_;
      return S_OK;
    }
    // The counter stays at 12 after a full run. Without this reset a second Run would meet S_FALSE
    // on its first call and deliver no frame, which the end of the first test would catch.
    void OnThreadStart() override { n_ = 0; }

  private:
    int n_ = 0;
  };
  CountingSource() : BaseFilter(kSourceClsid) { AddPin(new Pin(this)); }
};

// Inverts every byte of the sample it is given.
class Invert : public dsk::TransformFilter {
public:
  // The flag goes with the method that is overridden: true here with TransformInPlace, false in
  // AddOne with Transform.
  Invert() : TransformFilter(GUID_NULL, true) {}
  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override { return mt.majortype == MEDIATYPE_Video ? S_OK : E_FAIL; }
  HRESULT TransformInPlace(IMediaSample* s) override {
    BYTE* p = nullptr;
    s->GetPointer(&p);
    // Works in the buffer that came in, so length and times of the sample stay as they are. The
    // bound is the actual data length, not the buffer size. A 31 from the source becomes 224.
    for (long i = 0; i < s->GetActualDataLength(); ++i) p[i] ^= 0xFF;
    return S_OK;
  }
};

// Adds one to every byte into a new sample.
class AddOne : public dsk::TransformFilter {
public:
  AddOne() : TransformFilter(GUID_NULL, false) {}
  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override { return mt.majortype == MEDIATYPE_Video ? S_OK : E_FAIL; }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE *a = nullptr, *b = nullptr;
    in->GetPointer(&a);
    out->GetPointer(&b);
    // The output sample is a separate buffer, so its data length has to be set from the input; the
    // sink copies as many bytes as that length says. The addition wraps, 255 becoming 0. No times
    // are set here, yet the test expects the source's start times at the sink, so they have to be
    // carried over outside this method.
    long n = in->GetActualDataLength();
    for (long i = 0; i < n; ++i) b[i] = static_cast<BYTE>(a[i] + 1);
    out->SetActualDataLength(n);
    return S_OK;
  }
};

class Sink : public dsk::BaseFilter {
public:
  class Pin : public dsk::InputPin {
  public:
    // The major type is a parameter so that the same sink can stand at the end of the video chain
    // or, made with MEDIATYPE_Audio, refuse a video source.
    Pin(Sink* s, const GUID& major) : InputPin(s, L"In"), sink_(s), major_(major) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override { return mt.majortype == major_ ? S_OK : E_FAIL; }
    STDMETHODIMP Receive(IMediaSample* s) override {
      // Asked before the sample is touched. Any answer but S_OK, success codes included, goes
      // straight back upstream and the sample is not recorded.
      HRESULT hr = CheckStreaming();
      if (hr != S_OK) return hr;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      REFERENCE_TIME a = 0, b = 0;
      s->GetTime(&a, &b);
      dsk::AutoLock lock(sink_->data);
      // Copies the bytes out, because the buffer goes back to its allocator for reuse once the
      // sample is released. Frame and start time are added under one lock, so the two vectors stay
      // in step.
      sink_->frames.emplace_back(p, p + s->GetActualDataLength());
      sink_->starts.push_back(a);
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      // Set on the delivering thread and polled by the test without the lock, which is why the
      // flag is atomic. It goes up before the base class has finished its part, so the test stops
      // the graph before it reads the frames.
      sink_->eos = true;
      return InputPin::EndOfStream();
    }

  private:
    Sink* sink_;
    GUID major_;
  };
  explicit Sink(const GUID& major = MEDIATYPE_Video) : BaseFilter(GUID_NULL) { AddPin(new Pin(this, major)); }
  dsk::CritSec data;
  std::vector<std::vector<BYTE>> frames;
  std::vector<REFERENCE_TIME> starts;
  std::atomic<bool> eos{false};
};

// Creates a filter and returns it holding the one reference that QueryInterface took. The object
// has to start with a count of zero, as nothing here drops an initial reference. The pointer
// stored through raw owns nothing: it is good for as long as the returned ComPtr or the graph
// keeps the filter. Pass null when the test needs no access to the concrete class.
template <class T, class... A>
ComPtr<IBaseFilter> Make(T** raw, A... args) {
  T* t = new T(args...);
  ComPtr<IBaseFilter> f;
  t->QueryInterface(IID_PPV_ARGS(&f));
  if (raw) *raw = t;
  return f;
}

// Walks a fresh enumerator to the pin at the index. On the transforms 0 is the input and 1 the
// output. When the result is used inside a call, as in PinOf(f, 0).Get(), the temporary keeps its
// reference until the whole statement ends.
ComPtr<IPin> PinOf(IBaseFilter* f, int index) {
  ComPtr<IEnumPins> e;
  f->EnumPins(&e);
  ComPtr<IPin> p;
  e->Skip(index);
  e->Next(1, &p, nullptr);
  return p;
}

class Kit : public testing::Test {
protected:
  void SetUp() override {
    // The tests wait with Sleep and WaitForSingleObject and pump no messages, which suits a
    // multithreaded apartment.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  }
  void TearDown() override {
    // The graph has to go while COM is still initialised. The ComPtrs local to a test body are
    // already gone by the time this runs.
    graph.Reset();
    CoUninitialize();
  }
  ComPtr<IGraphBuilder> graph;
};

TEST_F(Kit, SourceThroughInPlaceAndCopyTransformsToEndOfStream) {
  Sink* sink = nullptr;
  auto src = Make<CountingSource>(nullptr);
  auto inv = Make<Invert>(nullptr);
  auto add = Make<AddOne>(nullptr);
  auto snk = Make<Sink>(&sink);
  for (auto& [f, n] : {std::pair{src, L"src"}, {inv, L"inv"}, {add, L"add"}, {snk, L"sink"}})
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(f.Get(), n));
  // Connected from the source downwards, because a transform's output offers no type until its
  // input is connected. ConnectDirect with a null type leaves the choice to the two pins and puts
  // no other filter between them.
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(src.Get(), 0).Get(), PinOf(inv.Get(), 0).Get(), nullptr));
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(inv.Get(), 1).Get(), PinOf(add.Get(), 0).Get(), nullptr));
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(add.Get(), 1).Get(), PinOf(snk.Get(), 0).Get(), nullptr));

  AM_MEDIA_TYPE mt = {};
  // The caller owns the format block of the returned type, hence the free below. Equality with
  // FrameType() at the last pin shows that both transforms passed the type on unchanged.
  ASSERT_HRESULT_SUCCEEDED(PinOf(snk.Get(), 0)->ConnectionMediaType(&mt));
  EXPECT_TRUE(dsk::MediaTypesEqual(mt, FrameType()));
  dsk::FreeMediaTypeContents(mt);

  ComPtr<IMediaControl> control;
  graph.As(&control);
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  // Waits at most 200 * 10 ms = 2 s and leaves as soon as the end of the stream arrives.
  for (int i = 0; i < 200 && !sink->eos; ++i) Sleep(10);
  EXPECT_TRUE(sink->eos);
  // Has to come before Stop: a pin refuses to disconnect while its filter is not stopped.
  EXPECT_EQ(PinOf(snk.Get(), 0)->Disconnect(), VFW_E_NOT_STOPPED);
  control->Stop();
  ASSERT_EQ(sink->frames.size(), static_cast<size_t>(kFrames));
  for (int n = 0; n < kFrames; ++n) {
    EXPECT_EQ(sink->starts[n], n * kAvg);
    ASSERT_EQ(sink->frames[n].size(), static_cast<size_t>(kW * kH * 2));
    // Repeats the chain on the expected value. Byte 8 of frame 3 goes 31, 224, 225. Byte 0 of
    // frame 0 goes 0, 255, 256, and the outer cast brings that back to 0 as AddOne does.
    for (int i = 0; i < kW * kH * 2; ++i)
      ASSERT_EQ(sink->frames[n][i], static_cast<BYTE>((static_cast<BYTE>(n * 10 + i % 7) ^ 0xFF) + 1));
  }
  // A second run starts the stream again.
  sink->frames.clear();
  // Cleared before Run; a flag left from the first run would end the wait below at once. The start
  // times are not cleared, as the second run is judged by its number of frames alone.
  sink->eos = false;
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  for (int i = 0; i < 200 && !sink->eos; ++i) Sleep(10);
  control->Stop();
  EXPECT_EQ(sink->frames.size(), static_cast<size_t>(kFrames));
}

// A source the test drives by hand: samples are delivered from the test's own thread.
class ManualSource : public dsk::BaseFilter {
public:
  class Pin : public dsk::OutputPin {
  public:
    explicit Pin(ManualSource* f) : OutputPin(f, L"Out") {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
      return dsk::MediaTypesEqual(mt, FrameType()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
      if (i != 0) return VFW_S_NO_MORE_ITEMS;
      mt = FrameType();
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES& req) override {
      return dsk::RequestBuffers(a, req, 4, kW * kH * 2);
    }
    // Takes an output buffer, marks it as a full frame and delivers it on the calling thread, so a
    // wait downstream blocks the caller. The contents and times are left alone, as the test that
    // calls this looks at results and buffer counts. The local reference is dropped on return,
    // which frees the buffer unless someone downstream kept the sample.
    HRESULT Send() {
      ComPtr<IMediaSample> s;
      HRESULT hr = GetDeliveryBuffer(&s);
      if (FAILED(hr)) return hr;
      s->SetActualDataLength(kW * kH * 2);
      return Deliver(s.Get());
    }
  };
  // The typed pointer lets a test call Send on the pin. It holds no reference and is good while
  // the filter lives.
  ManualSource() : BaseFilter(kSourceClsid) { pin = static_cast<Pin*>(AddPin(new Pin(this))); }
  Pin* pin;
};

// Keeps every sample it receives until told to let go, so that the filter upstream runs out
// of buffers.
class HoldingSink : public dsk::BaseFilter {
public:
  class Pin : public dsk::InputPin {
  public:
    explicit Pin(HoldingSink* s) : InputPin(s, L"In"), sink_(s) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
    STDMETHODIMP Receive(IMediaSample* s) override {
      HRESULT hr = CheckStreaming();
      if (hr != S_OK) return hr;
      dsk::AutoLock lock(sink_->data);
      // Building a ComPtr from the raw pointer takes a reference, and that keeps the buffer out of
      // its allocator until the vector is cleared.
      sink_->held.emplace_back(s);
      return S_OK;
    }

  private:
    HoldingSink* sink_;
  };
  HoldingSink() : BaseFilter(GUID_NULL) { AddPin(new Pin(this)); }
  dsk::CritSec data;
  std::vector<ComPtr<IMediaSample>> held;
};

// A copy transform waiting for an output buffer when the graph stops answers its upstream
// with VFW_E_WRONG_STATE (the stop), not with the decommitted allocator's error, and takes no
// new sample once its stop began.
TEST_F(Kit, TransformStoppedWhileWaitingForABufferReportsTheStop) {
  ManualSource* source = nullptr;
  HoldingSink* sink = nullptr;
  auto src = Make<ManualSource>(&source);
  auto add = Make<AddOne>(nullptr);
  auto snk = Make<HoldingSink>(&sink);
  for (auto& [f, n] : {std::pair{src, L"src"}, {add, L"add"}, {snk, L"sink"}})
    ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(f.Get(), n));
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(src.Get(), 0).Get(), PinOf(add.Get(), 0).Get(), nullptr));
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(add.Get(), 1).Get(), PinOf(snk.Get(), 0).Get(), nullptr));
  ComPtr<IMediaControl> control;
  graph.As(&control);
  ASSERT_HRESULT_SUCCEEDED(control->Run());

  // The results are written by the worker thread and read by the test after that thread has ended,
  // so they need no lock. The first result that is not S_OK is stored and then ends the loop,
  // which makes it the last entry.
  struct Worker {
    ManualSource::Pin* pin;
    std::vector<HRESULT> results;
    static DWORD WINAPI Run(void* p) {
      auto* w = static_cast<Worker*>(p);
      for (int i = 0; i < 10; ++i) {
        HRESULT hr = w->pin->Send();
        w->results.push_back(hr);
        if (hr != S_OK) break;
      }
      return 0;
    }
  } worker{source->pin, {}};
  HANDLE thread = CreateThread(nullptr, 0, &Worker::Run, &worker, 0, nullptr);
  ASSERT_TRUE(thread);
  // The transform's two output buffers end up held downstream; its next Receive waits.
  EXPECT_EQ(WaitForSingleObject(thread, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  control->Stop();
  // Stop has to wake the waiting Receive. The five seconds turn a missing wake-up into a failed
  // test instead of a hang.
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  {
    dsk::AutoLock lock(sink->data);
    EXPECT_EQ(sink->held.size(), 2u);
    sink->held.clear();
  }
  // Two sends fill the two buffers and the third is the one that waits, so the results read S_OK,
  // S_OK, VFW_E_WRONG_STATE.
  ASSERT_GE(worker.results.size(), 3u);
  EXPECT_EQ(worker.results[0], S_OK);
  EXPECT_EQ(worker.results[1], S_OK);
  EXPECT_EQ(worker.results.back(), VFW_E_WRONG_STATE);
}

// A source whose pin answers two seeking calls itself.
class SeekableSource : public dsk::BaseFilter {
public:
  // Both bases bring in IUnknown. QueryInterface, AddRef and Release are therefore overridden once
  // here and sent to BasePin, so that a reference taken through either interface lands on the same
  // count.
  class Pin : public ManualSource::Pin, public dsk::UpstreamSeeking {
  public:
    explicit Pin(ManualSource* f) : ManualSource::Pin(f) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (riid == IID_IMediaSeeking) return dsk::GetInterface(static_cast<IMediaSeeking*>(this), ppv);
      return BasePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }
    STDMETHODIMP GetDuration(LONGLONG* d) override {
      *d = 123456789;
      return S_OK;
    }
    // Records the new position so that the test can see the call arrive. The flags and the stop
    // position are ignored, so the null stop pointer the test passes does no harm.
    STDMETHODIMP SetPositions(LONGLONG* cur, DWORD, LONGLONG*, DWORD) override {
      position = *cur;
      return S_OK;
    }
    LONGLONG position = -1;

  protected:
    IPin* SeekingUpstream() override { return nullptr; }
  };
};

// A transform's output answers IMediaSeeking by asking the pin upstream of its input.
TEST_F(Kit, TransformOutputPassesSeekingUpstream) {
  ManualSource* plain = nullptr;
  auto src = Make<ManualSource>(&plain);
  auto add = Make<AddOne>(nullptr);
  ComPtr<IMediaSeeking> seeking;
  // The same interface pointer is kept while the input goes from unconnected to a plain pin to a
  // seeking pin. The answers have to change with it, so the transform must look up its peer at the
  // time of the call.
  ASSERT_HRESULT_SUCCEEDED(PinOf(add.Get(), 1).As(&seeking));
  LONGLONG d = 0;
  EXPECT_EQ(seeking->GetDuration(&d), VFW_E_NOT_CONNECTED);
  graph->AddFilter(src.Get(), L"src");
  graph->AddFilter(add.Get(), L"add");
  // The source's own pin has no seeking: the transform says so.
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(PinOf(src.Get(), 0).Get(), PinOf(add.Get(), 0).Get(), nullptr));
  EXPECT_EQ(seeking->GetDuration(&d), E_NOTIMPL);
  // The graph's Disconnect breaks one side only, so each connection takes two calls, one per pin.
  ASSERT_HRESULT_SUCCEEDED(graph->Disconnect(PinOf(src.Get(), 0).Get()));
  ASSERT_HRESULT_SUCCEEDED(graph->Disconnect(PinOf(add.Get(), 0).Get()));

  // Swap the source's pin for one that seeks.
  auto* pin = new SeekableSource::Pin(plain);
  ComPtr<IPin> seekPin = static_cast<IPin*>(pin);
  ASSERT_HRESULT_SUCCEEDED(graph->ConnectDirect(seekPin.Get(), PinOf(add.Get(), 0).Get(), nullptr));
  ASSERT_EQ(seeking->GetDuration(&d), S_OK);
  EXPECT_EQ(d, 123456789);
  LONGLONG to = 50000000;
  ASSERT_EQ(seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(pin->position, to);
  ASSERT_HRESULT_SUCCEEDED(graph->Disconnect(seekPin.Get()));
  ASSERT_HRESULT_SUCCEEDED(graph->Disconnect(PinOf(add.Get(), 0).Get()));
  seekPin.Reset();
  delete pin;
}

TEST_F(Kit, ConnectionNegotiationRefusesWhatNeitherSideTakes) {
  auto src = Make<CountingSource>(nullptr);
  auto audioSink = Make<Sink>(nullptr, MEDIATYPE_Audio);
  graph->AddFilter(src.Get(), L"src");
  graph->AddFilter(audioSink.Get(), L"sink");
  // The source offers YUY2 video alone and the sink takes audio alone. The failed attempt must
  // leave no half-made connection behind, which the two checks below look for on the source's
  // side.
  EXPECT_HRESULT_FAILED(graph->ConnectDirect(PinOf(src.Get(), 0).Get(), PinOf(audioSink.Get(), 0).Get(), nullptr));
  ComPtr<IPin> peer;
  EXPECT_EQ(PinOf(src.Get(), 0)->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_FALSE(peer);
  // An unconnected output of a transform offers nothing.
  auto inv = Make<Invert>(nullptr);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_HRESULT_SUCCEEDED(PinOf(inv.Get(), 1)->EnumMediaTypes(&types));
  AM_MEDIA_TYPE* t = nullptr;
  EXPECT_EQ(types->Next(1, &t, nullptr), S_FALSE);
}

TEST_F(Kit, IdentityPinsAndReferenceCounts) {
  // Counts are compared with this starting value, as other objects of the module may be alive
  // already.
  long before = dsk::ModuleRefs();
  {
    auto inv = Make<Invert>(nullptr);
    EXPECT_EQ(dsk::ModuleRefs(), before + 1);
    ComPtr<IUnknown> a, b;
    ComPtr<IMediaFilter> mf;
    inv.As(&a);
    inv.As(&mf);
    mf.As(&b);
    // COM identity: asking for IUnknown must give the same pointer whichever interface the
    // question goes through.
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<IEnumPins> e, clone;
    ASSERT_HRESULT_SUCCEEDED(inv->EnumPins(&e));
    ComPtr<IPin> pins[3];
    ULONG got = 0;
    // Three are asked for and the transform has two pins, so the answer is S_FALSE with a count of
    // 2. The array of ComPtrs is filled as a plain array of IPin pointers, which relies on a
    // ComPtr being the size of one pointer.
    EXPECT_EQ(e->Next(3, pins[0].GetAddressOf(), &got), S_FALSE);
    EXPECT_EQ(got, 2u);
    PIN_INFO info = {};
    pins[1]->QueryPinInfo(&info);
    EXPECT_STREQ(info.achName, L"XForm Out");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, inv.Get());
    // QueryPinInfo returns the filter with a reference added. Left unreleased, it would keep the
    // filter alive and break the counts at the end.
    info.pFilter->Release();
    ComPtr<IPin> found;
    EXPECT_HRESULT_SUCCEEDED(inv->FindPin(L"XForm In", &found));
    EXPECT_EQ(found.Get(), pins[0].Get());
    EXPECT_EQ(inv->FindPin(L"nothing", &found), VFW_E_NOT_FOUND);
    // A clone starts where its original stands. The enumerator has run to its end, so without the
    // reset the clone would have no pin to give.
    e->Reset();
    ASSERT_HRESULT_SUCCEEDED(e->Clone(&clone));
    ComPtr<IPin> first;
    EXPECT_EQ(clone->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first.Get(), pins[0].Get());
    ComPtr<IUnknown> none;
    EXPECT_EQ(inv->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(none.GetAddressOf())), E_NOINTERFACE);
    // A pin keeps its filter alive.
    inv.Reset();
    a.Reset();
    b.Reset();
    mf.Reset();
    e.Reset();
    clone.Reset();
    pins[1].Reset();
    found.Reset();
    // What is left are two references to the input pin, in pins[0] and first. They alone must hold
    // the filter; the count falls back to its start after both are dropped.
    EXPECT_EQ(dsk::ModuleRefs(), before + 1);
    pins[0].Reset();
    first.Reset();
  }
  EXPECT_EQ(dsk::ModuleRefs(), before);
}

TEST_F(Kit, FilterMapperRegistrationWithCategoryAndInstanceName) {
  const CLSID category = {0x1d0c5f10, 0x3a4b, 0x4c2d, {0x9e, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x02}};
  const dsk::PinRegistration pins[] = {{true, &MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, &PIN_CATEGORY_CAPTURE}};
  ASSERT_HRESULT_SUCCEEDED(dsk::RegisterComServer(kSourceClsid, L"Kit test source"));
  // One CLSID is registered twice in the same category. The instance name tells the entries apart,
  // so the second call adds an entry and does not replace the first. MERIT_DO_NOT_USE keeps both
  // out of automatic graph building.
  ASSERT_HRESULT_SUCCEEDED(dsk::RegisterFilter(kSourceClsid, L"Kit Source A", category, L"Kit Source A",
                                               MERIT_DO_NOT_USE, pins, 1));
  ASSERT_HRESULT_SUCCEEDED(dsk::RegisterFilter(kSourceClsid, L"Kit Source B", category, L"Kit Source B",
                                               MERIT_DO_NOT_USE, pins, 1));
  auto names = [&] {
    std::vector<std::wstring> out;
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum));
    ComPtr<IEnumMoniker> e;
    // An empty category gives S_FALSE, a success code, and no enumerator. The comparison with S_OK
    // catches that before e is used.
    if (devEnum->CreateClassEnumerator(category, &e, 0) != S_OK) return out;
    ComPtr<IMoniker> m;
    while (e->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
      ComPtr<IPropertyBag> bag;
      m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag));
      VARIANT v;
      VariantInit(&v);
      // The name is copied into a wstring before VariantClear frees the BSTR. VariantInit makes
      // that clear valid even when the read failed.
      if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr))) out.push_back(v.bstrVal);
      VariantClear(&v);
    }
    return out;
  };
  auto listed = names();
  EXPECT_EQ(listed.size(), 2u);
  EXPECT_NE(std::find(listed.begin(), listed.end(), L"Kit Source B"), listed.end());

  HKEY key = nullptr;
  std::wstring path = L"CLSID\\" + dsk::GuidToString(kSourceClsid) + L"\\InprocServer32";
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof(value);
  RegQueryValueExW(key, L"ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  EXPECT_STREQ(value, L"Both");

  EXPECT_HRESULT_SUCCEEDED(dsk::UnregisterFilter(kSourceClsid, category, L"Kit Source A"));
  // Taking away one instance must leave the other listed, and the server's own CLSID key is
  // removed separately below.
  EXPECT_EQ(names(), std::vector<std::wstring>{L"Kit Source B"});
  EXPECT_HRESULT_SUCCEEDED(dsk::UnregisterFilter(kSourceClsid, category, L"Kit Source B"));
  EXPECT_HRESULT_SUCCEEDED(dsk::UnregisterComServer(kSourceClsid));
  EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + dsk::GuidToString(category)).c_str());
}

TEST(KitMediaType, CopiesCompareAndPartialMatches) {
  dsk::MediaType a = FrameType();
  dsk::MediaType b = a;
  // A copy owns its own format block. The change to b's frame time further down relies on this: it
  // must make the types differ, not alter both.
  EXPECT_NE(a.pbFormat, b.pbFormat);
  EXPECT_TRUE(dsk::MediaTypesEqual(a, b));
  dsk::VideoFormat vf;
  ASSERT_TRUE(dsk::GetVideoFormat(b, vf));
  EXPECT_EQ(vf.width, kW);
  EXPECT_EQ(vf.height, kH);
  EXPECT_EQ(vf.avgTimePerFrame, kAvg);
  EXPECT_EQ(b.lSampleSize, static_cast<ULONG>(kW * kH * 2));
  AM_MEDIA_TYPE pattern = {};
  pattern.majortype = MEDIATYPE_Video;
  // A field left as GUID_NULL in the pattern matches anything, so the major type alone is enough.
  // Naming another subtype then breaks the match, and without a format the pattern still does not
  // count as fully specified.
  EXPECT_TRUE(dsk::MediaTypeMatchesPartial(pattern, a));
  pattern.subtype = MEDIASUBTYPE_UYVY;
  EXPECT_FALSE(dsk::MediaTypeMatchesPartial(pattern, a));
  EXPECT_FALSE(dsk::IsFullySpecified(pattern));
  reinterpret_cast<VIDEOINFOHEADER*>(b.pbFormat)->AvgTimePerFrame = 1;
  EXPECT_FALSE(dsk::MediaTypesEqual(a, b));
  dsk::MediaType pcm = dsk::MakePcmType(44100, 24, 2);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(pcm.pbFormat);
  // Two channels of 24 bits are 2 * 3 = 6 bytes per sample frame, which gives 44100 * 6 = 264600
  // bytes per second.
  EXPECT_EQ(wf->nBlockAlign, 6);
  EXPECT_EQ(wf->nAvgBytesPerSec, 44100u * 6);
  AM_MEDIA_TYPE* task = dsk::CreateTaskMediaType(pcm);
  ASSERT_TRUE(task);
  EXPECT_TRUE(dsk::MediaTypesEqual(*task, pcm));
  dsk::DeleteTaskMediaType(task);
}

}  // namespace
