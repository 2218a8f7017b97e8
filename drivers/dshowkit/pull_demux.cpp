/*
 * Turns a byte stream pulled from the upstream IAsyncReader into timed samples on one output pin
 * per stream. Connecting the input opens the file through OpenFile and sets up the outputs;
 * pausing starts one thread that calls StartAt, then loops over ReadNext and pushes each sample
 * through its pin. The output pins forward their seeking to the filter, so all streams share one
 * position, stop and duration. A seek while streaming flushes downstream, ends the thread and
 * starts a new one at the new position. The thread must have ended before the source is closed or
 * position_ is moved.
 */
#include "pull_demux.h"

#include <algorithm>
#include <cstring>
#include <limits>

using Microsoft::WRL::ComPtr;

namespace dsk {

constexpr DWORD kSeekCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// --- AsyncSource ---

AsyncSource::AsyncSource(IAsyncReader* reader) : reader_(reader) {
  // size_ is taken only from a successful, positive Length. ConnectInput refuses a source whose
  // size is zero.
  LONGLONG total = 0, available = 0;
  if (reader_ && SUCCEEDED(reader_->Length(&total, &available)) && total > 0) size_ = static_cast<uint64_t>(total);
}

// Returns true with got below size when the range runs past the end: with 100 bytes in the source,
// offset 90 and size 20 give got = 10, and offset 100 gives got = 0. False means the reader
// failed, and got then counts only the pieces that completed.
bool AsyncSource::Read(uint64_t offset, uint8_t* data, size_t size, size_t& got) {
  got = 0;
  if (offset >= size_ || size == 0) return true;
  // SyncRead takes a LONG length: read in pieces.
  size_t want = static_cast<size_t>(std::min<uint64_t>(size, size_ - offset));
  while (got < want) {
    // At most 16 MiB per call, so a 40 MiB read goes as 16, 16 and 8.
    const LONG n = static_cast<LONG>(std::min<size_t>(want - got, 1u << 24));
    HRESULT hr = reader_->SyncRead(static_cast<LONGLONG>(offset + got), n, data + got);
    // SyncRead answers S_FALSE when it read fewer bytes than asked. That must count as a failure
    // here, because got advances by the whole of n.
    if (hr != S_OK) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// --- DemuxInputPin ---

DemuxInputPin::DemuxInputPin(PullDemux* filter) : BasePin(filter, L"Input", PINDIR_INPUT), owner_(filter) {}

// Any subtype passes; whether the content can be demultiplexed is settled later by OpenFile, once
// the reader is available.
HRESULT DemuxInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DemuxInputPin::CompleteConnect(IPin* peer) { return owner_->ConnectInput(peer); }

HRESULT DemuxInputPin::BreakConnect() {
  owner_->DisconnectInput();
  return S_OK;
}

// --- DemuxOutputPin ---

DemuxOutputPin::DemuxOutputPin(PullDemux* filter, const wchar_t* name) : OutputPin(filter, name) {}

STDMETHODIMP DemuxOutputPin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return BasePin::QueryInterface(riid, ppv);
}

// Used for new and reused pins alike. The accepted type, the offered type and the buffer sizes are
// all answered from stream_, so it has to be set before the pin is connected downstream.
void DemuxOutputPin::Assign(const DemuxStream& stream) {
  stream_ = stream;
  name_ = stream.pinName;
}

HRESULT DemuxOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return MediaTypesEqual(mt, stream_.type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DemuxOutputPin::GetMediaType(int index, MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt = stream_.type;
  return S_OK;
}

HRESULT DemuxOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  return RequestBuffers(alloc, request, stream_.buffers, stream_.bufferSize);
}

// The cast holds because the constructor accepts only a PullDemux. A seek made on one output moves
// every stream.
IMediaSeeking* DemuxOutputPin::Seeking() { return static_cast<PullDemux*>(filter_); }

STDMETHODIMP DemuxOutputPin::GetCapabilities(DWORD* c) { return Seeking()->GetCapabilities(c); }
STDMETHODIMP DemuxOutputPin::CheckCapabilities(DWORD* c) { return Seeking()->CheckCapabilities(c); }
STDMETHODIMP DemuxOutputPin::IsFormatSupported(const GUID* f) { return Seeking()->IsFormatSupported(f); }
STDMETHODIMP DemuxOutputPin::QueryPreferredFormat(GUID* f) { return Seeking()->QueryPreferredFormat(f); }
STDMETHODIMP DemuxOutputPin::GetTimeFormat(GUID* f) { return Seeking()->GetTimeFormat(f); }
STDMETHODIMP DemuxOutputPin::IsUsingTimeFormat(const GUID* f) { return Seeking()->IsUsingTimeFormat(f); }
STDMETHODIMP DemuxOutputPin::SetTimeFormat(const GUID* f) { return Seeking()->SetTimeFormat(f); }
STDMETHODIMP DemuxOutputPin::GetDuration(LONGLONG* d) { return Seeking()->GetDuration(d); }
STDMETHODIMP DemuxOutputPin::GetStopPosition(LONGLONG* s) { return Seeking()->GetStopPosition(s); }
STDMETHODIMP DemuxOutputPin::GetCurrentPosition(LONGLONG* c) { return Seeking()->GetCurrentPosition(c); }
STDMETHODIMP DemuxOutputPin::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
  return Seeking()->ConvertTimeFormat(t, tf, s, sf);
}
STDMETHODIMP DemuxOutputPin::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
  return Seeking()->SetPositions(c, cf, s, sf);
}
STDMETHODIMP DemuxOutputPin::GetPositions(LONGLONG* c, LONGLONG* s) { return Seeking()->GetPositions(c, s); }
STDMETHODIMP DemuxOutputPin::GetAvailable(LONGLONG* e, LONGLONG* l) { return Seeking()->GetAvailable(e, l); }
STDMETHODIMP DemuxOutputPin::SetRate(double r) { return Seeking()->SetRate(r); }
STDMETHODIMP DemuxOutputPin::GetRate(double* r) { return Seeking()->GetRate(r); }
STDMETHODIMP DemuxOutputPin::GetPreroll(LONGLONG* p) { return Seeking()->GetPreroll(p); }

// --- PullDemux ---

PullDemux::PullDemux(const CLSID& clsid) : BaseFilter(clsid) {
  input_ = static_cast<DemuxInputPin*>(AddPin(new DemuxInputPin(this)));
  // Manual reset, so the signal stays visible to each stopped() check in Deliver until StartThread
  // clears it.
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PullDemux::~PullDemux() {
  StopThread();
  delete source_;
  if (stopEvent_) CloseHandle(stopEvent_);
}

HRESULT PullDemux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// outputs_ may hold more pins than are exposed. After a file with three streams and then one with
// a single stream, it still holds three, but PinCount is 2 and PinAt hides the rest.
int PullDemux::PinCount() { return 1 + outputCount_; }

BasePin* PullDemux::PinAt(int index) {
  if (index == 0) return input_;
  return index > 0 && index <= outputCount_ ? outputs_[index - 1] : nullptr;
}

// Opens the file during connection, so a failure here undoes the connection. The members are
// changed only after OpenFile has produced at least one stream.
HRESULT PullDemux::ConnectInput(IPin* peer) {
  ComPtr<IAsyncReader> reader;
  if (FAILED(peer->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader.GetAddressOf()))))
    return VFW_E_NO_TRANSPORT;
  auto* source = new (std::nothrow) AsyncSource(reader.Get());
  if (!source) return E_OUTOFMEMORY;
  std::vector<DemuxStream> streams;
  REFERENCE_TIME duration = 0;
  HRESULT hr = source->Size() ? OpenFile(*source, streams, duration) : VFW_E_TYPE_NOT_ACCEPTED;
  if (SUCCEEDED(hr) && streams.empty()) hr = VFW_E_TYPE_NOT_ACCEPTED;
  if (FAILED(hr)) {
    // OpenFile was handed this source, so CloseFile runs while it still exists. DisconnectInput
    // keeps the same order.
    CloseFile();
    delete source;
    return hr;
  }
  source_ = source;
  // Pins are kept for the filter's life (they share its count); reconnecting reuses them.
  for (size_t i = 0; i < streams.size(); ++i) {
    if (i == outputs_.size())
      outputs_.push_back(static_cast<DemuxOutputPin*>(AddPin(new DemuxOutputPin(this, streams[i].pinName.c_str()))));
    outputs_[i]->Assign(streams[i]);
  }
  outputCount_ = static_cast<int>(streams.size());
  duration_ = duration;
  position_ = 0;
  stopPosition_ = duration;
  stopSet_ = false;
  return S_OK;
}

// The thread goes first because it reads source_ and delivers through the outputs. outputCount_ is
// cleared only after StopThread and the loop below have used it.
void PullDemux::DisconnectInput() {
  StopThread();
  for (int i = 0; i < outputCount_; ++i) {
    DemuxOutputPin* pin = outputs_[i];
    if (IPin* peer = pin->Peer()) {
      // The peer is told first, while our pin still holds its reference to it.
      peer->Disconnect();
      pin->Disconnect();
    }
  }
  outputCount_ = 0;
  CloseFile();
  delete source_;
  source_ = nullptr;
  duration_ = 0;
}

// The stop position follows the duration until the application sets a stop of its own.
void PullDemux::SetDuration(REFERENCE_TIME d) {
  duration_ = d;
  if (!stopSet_) stopPosition_ = d;
}

DemuxOutputPin* PullDemux::OutputFor(int stream) {
  return stream >= 0 && stream < outputCount_ ? outputs_[stream] : nullptr;
}

HRESULT PullDemux::OnPause() {
  AutoLock seek(seekLock_);
  // A thread that is already running is left alone, so a repeated pause does not start a second
  // reader at position_.
  if (!thread_ && !StartThread()) return E_FAIL;
  return S_OK;
}

STDMETHODIMP PullDemux::Stop() {
  AutoLock lock(lock_);
  {
    AutoLock seek(seekLock_);
    // Waits for the thread with both locks held, so nothing that Deliver runs may wait for lock_
    // or seekLock_.
    StopThread();
  }
  return BaseFilter::Stop();
}

// Without a source there is nothing to read, and this succeeds with no thread, so an unconnected
// filter can still pause.
bool PullDemux::StartThread() {
  if (!source_) return true;
  // Must precede CreateThread, or the new thread would see the previous stop and quit at once.
  ResetEvent(stopEvent_);
  thread_ = CreateThread(nullptr, 0, &PullDemux::ThreadProc, this, 0, nullptr);
  return thread_ != nullptr;
}

void PullDemux::StopThread() {
  if (!thread_) return;
  // Set before the decommit: when GetDeliveryBuffer then fails, Deliver finds stopped() true and
  // leaves without sending an end of stream.
  SetEvent(stopEvent_);
  // Decommitting releases the thread when it waits for a buffer.
  for (int i = 0; i < outputCount_; ++i)
    if (IMemAllocator* a = outputs_[i]->Allocator()) a->Decommit();
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI PullDemux::ThreadProc(void* self) {
  HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  static_cast<PullDemux*>(self)->Deliver();
  if (SUCCEEDED(co)) CoUninitialize();
  return 0;
}

// True when the whole piece was delivered. On false, refused tells a downstream S_FALSE from an
// error, which decides whether Deliver still sends an end of stream.
bool PullDemux::DeliverOne(int pin, const DemuxSample& s, REFERENCE_TIME base, bool& first, bool& refused) {
  DemuxOutputPin* out = outputs_[pin];
  size_t done = 0;
  // A piece larger than a buffer goes in several samples; only the first carries the time.
  do {
    ComPtr<IMediaSample> sample;
    if (FAILED(out->GetDeliveryBuffer(&sample))) {
      refused = false;
      return false;
    }
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p))) return false;
    // With 4096-byte buffers, 10000 bytes go out as 4096, 4096 and 1808. An empty piece still
    // sends one sample of length 0.
    const size_t n = std::min<size_t>(s.data.size() - done, static_cast<size_t>(sample->GetSize()));
    if (n) std::memcpy(p, s.data.data() + done, n);
    sample->SetActualDataLength(static_cast<long>(n));
    if (done == 0 && s.timed) {
      // Stamps count from the segment start: after a seek to 10 s, a sample at 12 s is stamped 2
      // s. Without a known stop it lasts one 100 ns unit.
      REFERENCE_TIME start = s.start - base;
      REFERENCE_TIME stop = s.hasStop ? s.stop - base : start + 1;
      sample->SetTime(&start, &stop);
      sample->SetMediaTime(nullptr, nullptr);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetSyncPoint(done == 0 && s.sync);
    // Marks the first sample of each stream after a thread start, since it does not continue what
    // came before.
    sample->SetDiscontinuity(first);
    sample->SetPreroll(FALSE);
    first = false;
    HRESULT hr = out->Deliver(sample.Get());
    if (hr != S_OK) {
      refused = hr == S_FALSE;
      return false;
    }
    done += n;
  } while (done < s.data.size());
  return true;
}

// Thread body. position_ and the stop are read once at the start, so a change to them reaches
// delivery only through a new thread.
void PullDemux::Deliver() {
  const REFERENCE_TIME base = position_;
  // Only a stop the application set ends the stream early; the duration is the last time stamp.
  const REFERENCE_TIME stop = stopSet_ ? stopPosition_.load() : std::numeric_limits<REFERENCE_TIME>::max();
  const int n = outputCount_;
  std::vector<bool> first(n, true), done(n, false), failed(n, false);
  for (int i = 0; i < n; ++i) {
    // Unconnected pins count as done from the start: their samples are dropped and they do not
    // keep the loop alive.
    done[i] = !outputs_[i]->IsConnected();
    if (!done[i]) outputs_[i]->DeliverNewSegment(base, stopPosition_, 1.0);
  }
  auto stopped = [&] { return WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0; };
  auto allDone = [&] { return std::all_of(done.begin(), done.end(), [](bool d) { return d; }); };
  // If StartAt fails, the connected pins still get their end of stream below.
  if (StartAt(base)) {
    DemuxSample s;
    while (!stopped() && !allDone()) {
      if (ReadNext(s) != DemuxRead::sample) break;
      if (s.stream < 0 || s.stream >= n || done[s.stream]) continue;
      // With base 5 s and stop 8 s, a sample at 7.9 s is delivered and one at 8 s ends its stream;
      // the others go on. A stop at or before base is not applied, and untimed samples are not
      // tested.
      if (s.timed && s.start >= stop && stop > base) {
        done[s.stream] = true;
        continue;
      }
      // A local copy, because an element of vector<bool> cannot bind to bool&.
      bool f = first[s.stream], refused = false;
      if (!DeliverOne(s.stream, s, base, f, refused)) {
        if (stopped()) return;
        // S_FALSE: downstream wants no more (end of stream follows). An error: it is stopping
        // or failed, and an end of stream would outlive the stop in its pin.
        done[s.stream] = true;
        failed[s.stream] = !refused;
      }
      first[s.stream] = f;
    }
  }
  if (stopped()) return;
  for (int i = 0; i < n; ++i)
    if (outputs_[i]->IsConnected() && !failed[i]) outputs_[i]->DeliverEndOfStream();
}

// --- IMediaSeeking ---

STDMETHODIMP PullDemux::GetCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  *caps = kSeekCaps;
  return S_OK;
}

STDMETHODIMP PullDemux::CheckCapabilities(DWORD* caps) {
  if (!caps) return E_POINTER;
  const DWORD want = *caps;
  *caps &= kSeekCaps;
  // All requested bits supported gives S_OK, some S_FALSE, none E_FAIL; *caps keeps the supported
  // ones.
  return *caps == want ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

STDMETHODIMP PullDemux::IsFormatSupported(const GUID* f) {
  if (!f) return E_POINTER;
  return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP PullDemux::QueryPreferredFormat(GUID* f) {
  if (!f) return E_POINTER;
  *f = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP PullDemux::GetTimeFormat(GUID* f) { return QueryPreferredFormat(f); }

STDMETHODIMP PullDemux::IsUsingTimeFormat(const GUID* f) {
  if (!f) return E_POINTER;
  return *f == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP PullDemux::SetTimeFormat(const GUID* f) {
  if (!f) return E_POINTER;
  return *f == TIME_FORMAT_MEDIA_TIME || *f == TIME_FORMAT_NONE ? S_OK : E_INVALIDARG;
}

STDMETHODIMP PullDemux::GetDuration(LONGLONG* d) {
  if (!d) return E_POINTER;
  if (!source_) return VFW_E_NOT_CONNECTED;
  *d = duration_;
  return S_OK;
}

STDMETHODIMP PullDemux::GetStopPosition(LONGLONG* s) {
  if (!s) return E_POINTER;
  *s = stopPosition_;
  return S_OK;
}

// Start of the current run plus the time played, capped at the duration: position_ 10 s and a
// clock 3 s past StartTime() give 13 s.
STDMETHODIMP PullDemux::GetCurrentPosition(LONGLONG* c) {
  if (!c) return E_POINTER;
  AutoLock lock(lock_);
  // The stream time the graph's clock has reached since the run began; held while paused.
  if (State() == State_Running && clock_) {
    REFERENCE_TIME now = 0;
    if (SUCCEEDED(clock_->GetTime(&now))) playedTime_ = std::max<REFERENCE_TIME>(0, now - StartTime());
  } else if (State() == State_Stopped) {
    playedTime_ = 0;
  }
  *c = std::min<REFERENCE_TIME>(position_ + playedTime_, duration_);
  return S_OK;
}

STDMETHODIMP PullDemux::ConvertTimeFormat(LONGLONG* target, const GUID* tf, LONGLONG source, const GUID* sf) {
  if (!target) return E_POINTER;
  // A null format stands for the current one, which is media time, so a conversion is a plain
  // copy.
  auto media = [](const GUID* g) { return !g || *g == TIME_FORMAT_MEDIA_TIME; };
  if (!media(tf) || !media(sf)) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Moves the start, the stop or both. With no thread it only stores them for the next pause.
STDMETHODIMP PullDemux::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  const DWORD curMode = currentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopMode = stopFlags & AM_SEEKING_PositioningBitsMask;
  if ((curMode != AM_SEEKING_NoPositioning && !current) || (stopMode != AM_SEEKING_NoPositioning && !stop))
    return E_POINTER;
  AutoLock seek(seekLock_);
  if (!source_) return VFW_E_NOT_CONNECTED;
  const REFERENCE_TIME d = duration_;
  REFERENCE_TIME pos = position_, end = stopPosition_;
  if (curMode == AM_SEEKING_AbsolutePositioning) pos = *current;
  else if (curMode == AM_SEEKING_RelativePositioning) pos += *current;
  if (stopMode == AM_SEEKING_AbsolutePositioning) end = *stop;
  else if (stopMode == AM_SEEKING_RelativePositioning) end += *stop;
  // A relative move of -15 s from position_ 10 s lands on 0.
  pos = std::clamp<REFERENCE_TIME>(pos, 0, d);
  // Only negative stops are changed; a stop of 90 s in a 60 s file stays 90 s.
  end = std::clamp<REFERENCE_TIME>(end, 0, std::max(d, end));
  if (stopMode != AM_SEEKING_NoPositioning) stopSet_ = true;
  stopPosition_ = end;
  // A change of the stop alone leaves the pipeline and the thread undisturbed.
  if (curMode == AM_SEEKING_NoPositioning) {
    if (current && (currentFlags & AM_SEEKING_ReturnTime)) GetCurrentPosition(current);
    if (stop && (stopFlags & AM_SEEKING_ReturnTime)) *stop = end;
    return S_OK;
  }
  const bool streaming = thread_ != nullptr;
  if (streaming) {
    // Empty the pipeline, stop reading, and start again from the new place.
    for (int i = 0; i < outputCount_; ++i)
      if (outputs_[i]->IsConnected()) outputs_[i]->DeliverBeginFlush();
    // Comes after the begin-flush, which frees a thread blocked inside a downstream Receive;
    // otherwise this wait might not end.
    StopThread();
    // StopThread decommitted the allocators, and the next thread could get no buffers from them.
    for (int i = 0; i < outputCount_; ++i)
      if (IMemAllocator* a = outputs_[i]->Allocator()) a->Commit();
    for (int i = 0; i < outputCount_; ++i)
      if (outputs_[i]->IsConnected()) outputs_[i]->DeliverEndFlush();
  }
  // Set while no thread runs and before StartThread, because Deliver takes its base from it.
  position_ = pos;
  playedTime_ = 0;
  // current cannot be null here: a positioning mode was given, and that was checked at the top.
  if (currentFlags & AM_SEEKING_ReturnTime) *current = pos;
  if (stop && (stopFlags & AM_SEEKING_ReturnTime)) *stop = end;
  if (streaming && !StartThread()) return E_FAIL;
  return S_OK;
}

STDMETHODIMP PullDemux::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) GetCurrentPosition(current);
  if (stop) *stop = stopPosition_;
  return S_OK;
}

STDMETHODIMP PullDemux::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) *latest = duration_;
  return S_OK;
}

// Only normal speed is accepted, matching the 1.0 that Deliver announces with each new segment.
STDMETHODIMP PullDemux::SetRate(double rate) { return rate == 1.0 ? S_OK : E_INVALIDARG; }

STDMETHODIMP PullDemux::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

STDMETHODIMP PullDemux::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

}  // namespace dsk
