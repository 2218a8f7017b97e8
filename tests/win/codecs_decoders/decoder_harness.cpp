/*
 * Builds a straight DirectShow graph around the filters under test, runs it and hands back what
 * came out. The source copies prepared samples into buffers on its streaming thread, the filters
 * work on them, and the sink stores a copy of each result and signals an event at end of stream.
 * Chain joins the parts and takes them down again; the run functions differ only in what they do
 * between Build and the Chain's end. Results are taken after Stop, and the raw source and sink
 * pointers are good only while their Chain lives.
 */
#include "decoder_harness.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "dshowkit/com.h"
#include "dshowkit/filter.h"
#include "dshowkit/pin.h"
#include "dshowkit/source.h"

namespace dectest {

namespace {

// Keeps its own copy of the type and plan but only a pointer to the samples, so the caller's
// vector must outlive the graph. The run functions keep to this because their Chain is destroyed
// before they return.
class FeedSource : public dsk::BaseFilter {
public:
  // Answers the seeking calls a demultiplexer's pin answers that the test looks at.
  class Pin : public dsk::SourcePin, public IMediaSeeking {
  public:
    Pin(FeedSource* f) : SourcePin(f, L"Out"), owner_(f) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      // Only the seeking interface is added here. Its AddRef and Release go to SourcePin below, so
      // both interfaces share one reference count.
      if (riid == IID_IMediaSeeking) {
        *ppv = static_cast<IMediaSeeking*>(this);
        AddRef();
        return S_OK;
      }
      return SourcePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return SourcePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return SourcePin::Release(); }
    // The duration is the stop time of the last sample, so it is right only for samples in time
    // order whose last one has its stop filled in.
    STDMETHODIMP GetDuration(LONGLONG* d) override {
      *d = owner_->samples_->empty() ? 0 : owner_->samples_->back().stop;
      return S_OK;
    }
    // Moves nothing: it only notes the position, with -1 for a null pointer, for SeekThroughChain
    // to read back.
    STDMETHODIMP SetPositions(LONGLONG* cur, DWORD, LONGLONG*, DWORD) override {
      owner_->seekedTo = cur ? *cur : -1;
      return S_OK;
    }
    STDMETHODIMP GetCapabilities(DWORD* c) override { return *c = AM_SEEKING_CanGetDuration | AM_SEEKING_CanSeekAbsolute, S_OK; }
    STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP IsFormatSupported(const GUID* f) override { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override { return *f = TIME_FORMAT_MEDIA_TIME, S_OK; }
    STDMETHODIMP GetTimeFormat(GUID* f) override { return *f = TIME_FORMAT_MEDIA_TIME, S_OK; }
    STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE; }
    STDMETHODIMP SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
    STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }
    // Only the exact type the test gave is accepted, so a filter cannot talk the source into
    // another one.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
      return dsk::MediaTypesEqual(mt, owner_->type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
      if (i != 0) return VFW_S_NO_MORE_ITEMS;
      mt = owner_->type_;
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES& req) override {
      // Starts at 1 so that an empty list, or one of empty samples, does not ask for buffers of
      // zero bytes.
      size_t biggest = 1;
      for (const auto& s : *owner_->samples_) biggest = std::max(biggest, s.data.size());
      return dsk::RequestBuffers(a, req, 4, static_cast<long>(biggest));
    }
    // Rewinds the feed, so a second Run starts from the first sample again and repeats the planned
    // flush; RunAfterStop depends on this.
    void OnThreadStart() override {
      next_ = 0;
      flushed_ = false;
    }
    HRESULT FillBuffer(IMediaSample* s) override {
      const FeedPlan& plan = owner_->plan_;
      bool discontinuity = next_ == 0;
      // With flushAt 10 and resumeAt 4, samples 0 to 9 go out, then the flush, then 4 to the end.
      // The flag keeps sample 10 from setting off a second flush when it is reached again. The
      // test stands before the end check, so flushAt may equal the sample count.
      if (!flushed_ && plan.flushAt >= 0 && next_ == plan.flushAt) {
        // What a seek does upstream: flush, a new segment, then samples from elsewhere.
        flushed_ = true;
        DeliverBeginFlush();
        DeliverEndFlush();
        DeliverNewSegment(0, INT64_MAX / 2, 1.0);
        next_ = plan.resumeAt;
        discontinuity = true;
      }
      const auto& all = *owner_->samples_;
      if (next_ >= static_cast<int>(all.size())) return S_FALSE;
      const TestSample& t = all[static_cast<size_t>(next_++)];
      BYTE* p = nullptr;
      s->GetPointer(&p);
      if (static_cast<size_t>(s->GetSize()) < t.data.size()) return E_FAIL;
      // An empty vector may have a null data pointer, which memcpy must not be given even for zero
      // bytes.
      if (!t.data.empty()) std::memcpy(p, t.data.data(), t.data.size());
      s->SetActualDataLength(static_cast<long>(t.data.size()));
      if (t.timed) {
        REFERENCE_TIME a = t.start, b = t.stop;
        s->SetTime(&a, &b);
      } else {
        // Buffers are reused, so the times are cleared explicitly; otherwise an untimed sample
        // could carry those of an earlier one.
        s->SetTime(nullptr, nullptr);
      }
      s->SetSyncPoint(t.sync ? TRUE : FALSE);
      s->SetDiscontinuity(discontinuity || t.discontinuity ? TRUE : FALSE);
      return S_OK;
    }

  private:
    FeedSource* owner_;
    int next_ = 0;
    bool flushed_ = false;
  };

  FeedSource(const dsk::MediaType& type, const std::vector<TestSample>* samples, const FeedPlan& plan)
      : BaseFilter(GUID_NULL), type_(type), samples_(samples), plan_(plan) {
    AddPin(new Pin(this));
  }

  dsk::MediaType type_;
  const std::vector<TestSample>* samples_;
  FeedPlan plan_;
  LONGLONG seekedTo = -1;
};

// Accepts any audio or video type, so the last filter's own preference decides the connection, and
// keeps every sample that arrives while streaming.
class KeepSink : public dsk::BaseFilter {
public:
  class Pin : public dsk::InputPin {
  public:
    Pin(KeepSink* s) : InputPin(s, L"In"), sink_(s) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
      return (mt.majortype == MEDIATYPE_Video || mt.majortype == MEDIATYPE_Audio) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* s) override {
      // Read before the streaming check: a sample delivered as the flush began counts as
      // one from before it (BeginFlush sets flushing first, then the flag).
      const bool afterFlush = sink_->flushed_;
      HRESULT hr = CheckStreaming();
      if (hr != S_OK) return hr;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      Received r;
      r.data.assign(p, p + s->GetActualDataLength());
      // The result is kept along with the times, so a test can tell a sample without times from
      // one stamped zero.
      r.timeResult = s->GetTime(&r.start, &r.stop);
      r.discontinuity = s->IsDiscontinuity() == S_OK;
      r.afterFlush = afterFlush;
      {
        dsk::AutoLock lock(sink_->data_);
        sink_->out_.push_back(std::move(r));
      }
      // Set before the sleep, so StopWhileStreaming can call Stop while this thread is still held
      // in Receive.
      sink_->receiving_ = true;
      if (sink_->delayMs_) Sleep(sink_->delayMs_);
      return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
      HRESULT hr = InputPin::BeginFlush();
      // Nothing clears this flag, so every sample that arrives after the first flush is marked.
      sink_->flushed_ = true;
      return hr;
    }
    STDMETHODIMP EndOfStream() override {
      HRESULT hr = InputPin::EndOfStream();
      // Signalled after the base class has handled the call; a run function waiting on the event
      // may stop the graph at once.
      SetEvent(sink_->eos_);
      return hr;
    }

  private:
    KeepSink* sink_;
  };

  explicit KeepSink(DWORD delayMs) : BaseFilter(GUID_NULL), delayMs_(delayMs) {
    // A manual-reset event stays signalled, so a wait that begins after the stream has ended still
    // succeeds; a second run must reset it first.
    eos_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AddPin(new Pin(this));
  }
  ~KeepSink() override { CloseHandle(eos_); }

  // Moves the samples out and leaves the list empty, so a call whose result is dropped serves to
  // clear it.
  std::vector<Received> Take() {
    dsk::AutoLock lock(data_);
    return std::move(out_);
  }

  dsk::CritSec data_;
  std::vector<Received> out_;
  std::atomic<bool> flushed_{false};
  std::atomic<bool> receiving_{false};
  HANDLE eos_;
  // A plain value that the streaming thread reads, so it may be changed only while the graph is
  // stopped.
  DWORD delayMs_;
};

// Gives the filter both as a COM pointer, which holds the reference, and as a raw pointer to
// members COM does not expose. The raw one holds no reference.
template <class T, class... A>
ComPtr<IBaseFilter> Wrap(T** raw, A&&... args) {
  T* t = new T(std::forward<A>(args)...);
  ComPtr<IBaseFilter> f;
  t->QueryInterface(IID_PPV_ARGS(&f));
  *raw = t;
  return f;
}

struct Chain {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  FeedSource* feed = nullptr;
  KeepSink* sink = nullptr;
  ComPtr<IBaseFilter> sinkFilter;
  ComPtr<IBaseFilter> source;
  HRESULT Build(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                const std::vector<ComPtr<IBaseFilter>>& filters, const FeedPlan& plan, RunResult* result) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (FAILED(hr)) return hr;
    source = Wrap(&feed, type, &samples, plan);
    sinkFilter = Wrap(&sink, plan.sinkDelayMs);
    graph->AddFilter(source.Get(), L"Source");
    int n = 0;
    for (const auto& f : filters) graph->AddFilter(f.Get(), (L"Filter " + std::to_wstring(n++)).c_str());
    graph->AddFilter(sinkFilter.Get(), L"Sink");
    ComPtr<IPin> out = FirstPin(source.Get(), PINDIR_OUTPUT);
    for (const auto& f : filters) {
      // ConnectDirect never inserts other filters, so the chain holds just what the test passed.
      // Going from the source down lets a filter settle its output type from an input already
      // connected.
      hr = graph->ConnectDirect(out.Get(), FirstPin(f.Get(), PINDIR_INPUT).Get(), nullptr);
      if (FAILED(hr)) return hr;
      out = FirstPin(f.Get(), PINDIR_OUTPUT);
    }
    hr = graph->ConnectDirect(out.Get(), FirstPin(sinkFilter.Get(), PINDIR_INPUT).Get(), nullptr);
    if (FAILED(hr)) return hr;
    if (result) {
      result->outPinName = PinName(out.Get());
      AM_MEDIA_TYPE mt = {};
      if (SUCCEEDED(out->ConnectionMediaType(&mt))) {
        result->outType = mt;
        // ConnectionMediaType hands the caller a format block, which must be freed here.
        dsk::FreeMediaTypeContents(mt);
      }
    }
    ComPtr<IMediaFilter> mf;
    if (SUCCEEDED(graph.As(&mf))) mf->SetSyncSource(nullptr);  // as fast as it decodes
    return graph.As(&control);
  }
  ~Chain() {
    // Streaming must end before the filters go, since the source still reads the caller's samples.
    if (control) control->Stop();
    if (graph) {
      ComPtr<IEnumFilters> e;
      std::vector<ComPtr<IBaseFilter>> all;
      if (SUCCEEDED(graph->EnumFilters(&e))) {
        ComPtr<IBaseFilter> f;
        while (e->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) all.push_back(f);
      }
      // Removed in a second pass, because changing the graph invalidates an enumerator that is
      // still walking it.
      for (auto& f : all) graph->RemoveFilter(f.Get());
    }
  }
};

}  // namespace

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
  ComPtr<IBaseFilter> f;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f));
  return f;
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info = {};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return L"";
  // QueryPinInfo adds a reference to the owning filter; without this Release each lookup would
  // leak one.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* name) {
  ComPtr<IEnumPins> e;
  if (!filter || FAILED(filter->EnumPins(&e))) return nullptr;
  ComPtr<IPin> p;
  // ReleaseAndGetAddressOf drops the previous pin before Next overwrites the pointer; a plain
  // address would leak it.
  while (e->Next(1, p.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    if (PinName(p.Get()) == name) return p;
  return nullptr;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir) {
  ComPtr<IEnumPins> e;
  if (!filter || FAILED(filter->EnumPins(&e))) return nullptr;
  ComPtr<IPin> p;
  while (e->Next(1, p.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(p->QueryDirection(&d)) && d == dir) return p;
  }
  return nullptr;
}

RunResult RunChain(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                   const std::vector<ComPtr<IBaseFilter>>& filters, const FeedPlan& plan, DWORD timeoutMs) {
  RunResult r;
  Chain c;
  r.connect = c.Build(type, samples, filters, plan, &r);
  if (FAILED(r.connect)) return r;
  if (FAILED(c.control->Run())) {
    // A chain that connects but will not run is reported through connect too, so callers have one
    // result to check.
    r.connect = E_FAIL;
    return r;
  }
  // On a timeout endOfStream stays false, and the samples received so far are still returned.
  r.endOfStream = WaitForSingleObject(c.sink->eos_, timeoutMs) == WAIT_OBJECT_0;
  c.control->Stop();
  r.out = c.sink->Take();
  return r;
}

long StopWhileStreaming(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                        const std::vector<ComPtr<IBaseFilter>>& filters, DWORD runMs) {
  Chain c;
  FeedPlan plan;
  plan.sinkDelayMs = 20;
  if (FAILED(c.Build(type, samples, filters, plan, nullptr)) || FAILED(c.control->Run())) return -1;
  // Waits up to 5 seconds (500 times 10 ms) for the first sample, then goes on even if none came.
  // With the sink taking 20 ms a sample, the buffers upstream fill and Stop meets threads that are
  // blocked.
  for (int i = 0; i < 500 && !c.sink->receiving_; ++i) Sleep(10);
  Sleep(runMs);
  const DWORD t0 = GetTickCount();
  c.control->Stop();
  // Unsigned subtraction stays right when the tick count wraps; the result is only as fine as the
  // system timer, some 10 to 16 ms.
  return static_cast<long>(GetTickCount() - t0);
}

SeekResult SeekThroughChain(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                            const std::vector<ComPtr<IBaseFilter>>& filters, LONGLONG to) {
  SeekResult r;
  Chain c;
  if (FAILED(c.Build(type, samples, filters, {}, nullptr))) return r;
  ComPtr<IMediaSeeking> seeking;
  // The graph is connected but never run. The filter list must not be empty, since back() is taken
  // from it.
  ComPtr<IPin> out = FirstPin(filters.back().Get(), PINDIR_OUTPUT);
  if (!out || FAILED(out->QueryInterface(IID_PPV_ARGS(&seeking)))) return r;
  r.durationResult = seeking->GetDuration(&r.duration);
  r.setResult = seeking->SetPositions(&to, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  // Still -1 if the call was answered on the way and never reached the source's pin.
  r.sourceSaw = c.feed->seekedTo;
  return r;
}

RunResult RunAfterStop(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                       const std::vector<ComPtr<IBaseFilter>>& filters, DWORD firstRunMs) {
  RunResult r;
  Chain c;
  FeedPlan plan;
  plan.sinkDelayMs = 5;
  r.connect = c.Build(type, samples, filters, plan, &r);
  if (FAILED(r.connect) || FAILED(c.control->Run())) {
    r.connect = E_FAIL;
    return r;
  }
  Sleep(firstRunMs);
  c.control->Stop();
  // Drops the first run's samples. The event is reset as well, because a short stream may have
  // reached its end within firstRunMs and would end the second wait at once.
  c.sink->Take();
  ResetEvent(c.sink->eos_);
  c.sink->delayMs_ = 0;
  if (FAILED(c.control->Run())) {
    r.connect = E_FAIL;
    return r;
  }
  r.endOfStream = WaitForSingleObject(c.sink->eos_, 30000) == WAIT_OBJECT_0;
  c.control->Stop();
  r.out = c.sink->Take();
  return r;
}

std::wstring FixtureDir() { return KESTREL_DECODERS_FIXTURE_W L"\\"; }

std::vector<uint8_t> ReadFileBytes(const std::wstring& path) {
  std::vector<uint8_t> out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  LARGE_INTEGER size;
  // Files of 1 GiB or more are not read, which also keeps the size within ReadFile's 32-bit count.
  // That case, a failed open and a short read all give an empty vector, just as an empty file
  // does.
  if (GetFileSizeEx(h, &size) && size.QuadPart < (1LL << 30)) {
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD n = 0;
    if (!ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &n, nullptr) || n != out.size()) out.clear();
  }
  CloseHandle(h);
  return out;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
  double sum = 0;
  size_t n = 0;
  // YUY2 stores Y0 U Y1 V, so luma sits at the even bytes. Eight bytes hold 4 luma values; if each
  // differs by 1, sum and n are both 4 and the result is 10 log10(65025), about 48.1 dB.
  for (size_t i = 0; i < bytes; i += 2, ++n) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // Avoids dividing by zero for equal pictures; an empty picture counts as identical too.
  if (n == 0 || sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

}  // namespace dectest
