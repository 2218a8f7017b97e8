/*
 * Builds a DirectShow graph of file reader, demultiplexer and one recording sink per output pin,
 * and keeps a record of what each pin delivers. Delivery threads enter SinkPin, wait at the sink's
 * gate and then store times, size and flags under data_; the test reads them through
 * RecordingSink's getters, which take the same lock. Closing the gate holds delivery back, and a
 * flush releases it and empties the record. MediaPath and Fact supply the media files and the
 * values expected of them.
 */
#include "demux_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace demuxtest {

// A CLSID of the suite's own for the sink.
constexpr CLSID kSinkClsid = {0x5b1e7a40, 0x31c2, 0x4d59, {0x9e, 0x0b, 0x61, 0x2a, 0x8c, 0x47, 0xd3, 0x15}};

// --- SinkPin ---

SinkPin::SinkPin(RecordingSink* owner) : InputPin(owner, L"In"), owner_(owner) {}

// Takes whatever the demultiplexer offers, so a test can examine the agreed type through Type().
HRESULT SinkPin::CheckMediaType(const AM_MEDIA_TYPE&) { return S_OK; }

STDMETHODIMP SinkPin::Receive(IMediaSample* sample) {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // Counted before the gate, so a sample that is still held there already shows in arrived_.
  ++owner_->arrived_;
  HANDLE waits[] = {owner_->gate_, owner_->flushing_};
  // Either an open gate or a flush ends the wait. After 20 s the sample is recorded as if the gate
  // were open, so a gate left closed can't hang the test for good.
  WaitForMultipleObjects(2, waits, FALSE, 20000);
  // The sample belongs to the data being flushed, so it is dropped. S_FALSE tells the sender to
  // stop delivering.
  if (IsFlushing()) return S_FALSE;
  Received r;
  REFERENCE_TIME a = 0, b = 0;
  // For a sample without times, start and stop stay 0 and only timed tells it from one at time 0.
  r.timed = SUCCEEDED(sample->GetTime(&a, &b));
  r.start = a;
  r.stop = b;
  r.size = sample->GetActualDataLength();
  r.sync = sample->IsSyncPoint() == S_OK;
  r.discontinuity = sample->IsDiscontinuity() == S_OK;
  // Shared by all sinks, so order shows how samples of different streams were interleaved.
  static std::atomic<long> arrivals{0};
  r.order = ++arrivals;
  dsk::AutoLock lock(owner_->data_);
  owner_->samples_.push_back(r);
  owner_->bytes_ += r.size;
  return S_OK;
}

STDMETHODIMP SinkPin::EndOfStream() {
  InputPin::EndOfStream();
  SetEvent(owner_->ended_);
  return S_OK;
}

STDMETHODIMP SinkPin::BeginFlush() {
  InputPin::BeginFlush();
  // Set after the base call: a Receive woken by this event asks IsFlushing() next and would record
  // the old sample if the flush were not yet known.
  SetEvent(owner_->flushing_);
  return S_OK;
}

STDMETHODIMP SinkPin::EndFlush() {
  {
    dsk::AutoLock lock(owner_->data_);
    // Only samples delivered after the latest flush remain, so after a seek the record starts with
    // the new position.
    owner_->samples_.clear();
    owner_->bytes_ = 0;
    ++owner_->flushes_;
  }
  ResetEvent(owner_->ended_);
  // Cleared before the base class ends the flush. If it stayed set, later samples would pass a
  // closed gate.
  ResetEvent(owner_->flushing_);
  return InputPin::EndFlush();
}

STDMETHODIMP SinkPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
  dsk::AutoLock lock(owner_->data_);
  owner_->segmentStart_ = start;
  return S_OK;
}

// --- RecordingSink ---

RecordingSink::RecordingSink() : BaseFilter(kSinkClsid) {
  pin_ = static_cast<SinkPin*>(AddPin(new SinkPin(this)));
  // All three events are manual-reset, so they keep their state however many waits they release.
  // The gate starts open.
  gate_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  flushing_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

RecordingSink::~RecordingSink() {
  CloseHandle(gate_);
  CloseHandle(flushing_);
  CloseHandle(ended_);
}

HRESULT RecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The filter graph looks for IMediaSeeking on its filters to carry out seeks, so the sink has to
  // offer it.
  if (riid == IID_IMediaSeeking) return dsk::GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

IPin* RecordingSink::SeekingPeer() { return pin_->Peer(); }

void RecordingSink::SetGate(bool open) {
  if (open) SetEvent(gate_);
  else ResetEvent(gate_);
}

// Polls every 10 ms, with the lock released during the sleep so that Receive can add samples. The
// count is checked before the timeout, so ms = 0 still looks once.
bool RecordingSink::WaitSamples(size_t n, DWORD ms) {
  for (DWORD waited = 0;; waited += 10) {
    {
      dsk::AutoLock lock(data_);
      if (samples_.size() >= n) return true;
    }
    if (waited >= ms) return false;
    Sleep(10);
  }
}

std::vector<Received> RecordingSink::Samples() {
  dsk::AutoLock lock(data_);
  // Returns a copy, which the caller can read while delivery goes on.
  return samples_;
}

long long RecordingSink::Bytes() {
  dsk::AutoLock lock(data_);
  return bytes_;
}

REFERENCE_TIME RecordingSink::SegmentStart() {
  dsk::AutoLock lock(data_);
  return segmentStart_;
}

int RecordingSink::Flushes() {
  dsk::AutoLock lock(data_);
  return flushes_;
}

dsk::MediaType RecordingSink::Type() { return pin_->CurrentMediaType(); }

IPin* RecordingSink::Input() { return pin_; }

// --- DemuxGraph ---

namespace {

ComPtr<IPin> FindPin(IBaseFilter* f, PIN_DIRECTION want, const wchar_t* name = nullptr) {
  ComPtr<IEnumPins> pins;
  if (FAILED(f->EnumPins(&pins))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_INFO info;
    if (FAILED(pin->QueryPinInfo(&info))) continue;
    // QueryPinInfo adds a reference to the filter, which would leak without this Release.
    if (info.pFilter) info.pFilter->Release();
    if (info.dir == want && (!name || std::wstring(info.achName) == name)) return pin;
  }
  return nullptr;
}

}  // namespace

// Returns false when the graph can't be set up. A demultiplexer that refuses the file is a result,
// not a setup failure: Build then returns true with the error in inputResult and no sinks.
bool DemuxGraph::Build(const CLSID& demuxClsid, const std::wstring& path, bool gateOpen) {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) return false;
  if (FAILED(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source)))) return false;
  ComPtr<IFileSourceFilter> load;
  if (FAILED(source.As(&load)) || FAILED(load->Load(path.c_str(), nullptr))) return false;
  if (FAILED(graph->AddFilter(source.Get(), L"File Reader"))) return false;
  if (FAILED(CoCreateInstance(demuxClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&demux)))) return false;
  if (FAILED(graph->AddFilter(demux.Get(), L"MC Demux"))) return false;
  graph.As(&control);
  graph.As(&seeking);
  ComPtr<IPin> out = FindPin(source.Get(), PINDIR_OUTPUT, L"Output");
  ComPtr<IPin> in = FindPin(demux.Get(), PINDIR_INPUT, L"Input");
  if (!out || !in) return false;
  inputResult = graph->ConnectDirect(out.Get(), in.Get(), nullptr);
  if (FAILED(inputResult)) return true;
  ComPtr<IEnumPins> pins;
  if (FAILED(demux->EnumPins(&pins))) return false;
  ComPtr<IPin> pin;
  // The pins are gathered first and connected afterwards, so no connection is made while the
  // enumerator is in use. pinNames, outputs and sinks share the same index.
  std::vector<ComPtr<IPin>> outputs;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_INFO info;
    if (FAILED(pin->QueryPinInfo(&info))) return false;
    if (info.pFilter) info.pFilter->Release();
    if (info.dir != PINDIR_OUTPUT) continue;
    pinNames.push_back(info.achName);
    outputs.push_back(pin);
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    void* made = nullptr;
    if (FAILED(dsk::CreateInstance<RecordingSink>(IID_IBaseFilter, &made))) return false;
    // The reference came as IBaseFilter: convert through it, then hand it over.
    auto* raw = static_cast<RecordingSink*>(static_cast<IBaseFilter*>(made));
    ComPtr<RecordingSink> sink = raw;
    // Drops the reference from CreateInstance. The ComPtr must hold its own by now, or the sink
    // would be destroyed here.
    raw->Release();
    sink->SetGate(gateOpen);
    const std::wstring name = L"Sink " + pinNames[i];
    if (FAILED(graph->AddFilter(sink.Get(), name.c_str()))) return false;
    if (FAILED(graph->ConnectDirect(outputs[i].Get(), sink->Input(), nullptr))) return false;
    sinks.push_back(sink);
  }
  return true;
}

RecordingSink* DemuxGraph::Sink(const std::wstring& pinName) {
  for (size_t i = 0; i < pinNames.size(); ++i)
    if (pinNames[i] == pinName) return sinks[i].Get();
  return nullptr;
}

// The time limit applies to each sink in turn, so three sinks with 5000 ms can take up to 15 s.
bool DemuxGraph::WaitAllEnded(DWORD ms) {
  for (auto& s : sinks)
    if (!s->WaitEnd(ms)) return false;
  return true;
}

DemuxGraph::~DemuxGraph() {
  // Stopping has to wait for delivery threads, and one held at a closed gate would delay it, so
  // the gates open first.
  for (auto& s : sinks) s->SetGate(true);
  if (control) control->Stop();
}

// --- files ---

std::wstring MediaPath(const std::string& name) {
  std::wstring dir = L"Z:" KESTREL_DEMUX_MEDIA_W L"/";
  for (wchar_t& c : dir)
    if (c == L'/') c = L'\\';
  return dir + std::wstring(name.begin(), name.end());
}

// Each line of facts.txt is a file name followed by key=value words. For "x.mpg width=720", key
// "width" gives "720". A missing file, name or key gives an empty string, and a value can't
// contain spaces.
std::string Fact(const std::string& file, const std::string& key) {
  const std::wstring wide = MediaPath("facts.txt");
  std::ifstream in(std::string(wide.begin(), wide.end()));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, word;
    words >> name;
    if (name != file) continue;
    while (words >> word)
      if (word.compare(0, key.size() + 1, key + "=") == 0) return word.substr(key.size() + 1);
  }
  return "";
}

// atof turns an empty string into 0, so a missing fact looks the same as one that is really 0.
double FactNumber(const std::string& file, const std::string& key) { return std::atof(Fact(file, key).c_str()); }

}  // namespace demuxtest
