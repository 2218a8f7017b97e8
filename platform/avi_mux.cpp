/*
 * Gathers the samples of several sound and picture inputs into one AVI file, written through the
 * IStream of the pin connected downstream. Leaving the stopped state numbers the connected inputs
 * as streams and begins the file. Each sample then passes through Accept, which writes it at once
 * or queues it until WriteReady finds that its turn has come. Stopping empties the queue and
 * finishes the file, with the picture's frame times rescaled when a sound stream is the master.
 * muxLock_ guards the streams, the queue and the first error; the setters take the filter lock and
 * refuse changes unless the filter is stopped.
 */
#include "avi_mux.h"

#include <mmreg.h>

#include <algorithm>
#include <cstdio>

namespace kplat {
namespace {

// Bytes of queued sample data (256 MiB) above which WriteReady stops waiting for slower streams.
constexpr size_t kBufferLimit = 256u << 20;

}  // namespace

// --- Pins ---

AviMuxInputPin::AviMuxInputPin(AviMux* filter, const wchar_t* name, int number)
    : InputPin(filter, name), owner_(filter), number_(number) {}

HRESULT AviMuxInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return AviWriter::CanWrite(mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviMuxInputPin::CompleteConnect(IPin* peer) {
  HRESULT hr = InputPin::CompleteConnect(peer);
  // Only a connection that succeeded uses up the free input, so only then may a new one be needed.
  if (SUCCEEDED(hr)) owner_->InputConnected();
  return hr;
}

STDMETHODIMP AviMuxInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return owner_->Accept(this, sample);
}

STDMETHODIMP AviMuxInputPin::EndOfStream() {
  HRESULT hr = InputPin::EndOfStream();
  owner_->InputEnded(this);
  return hr;
}

STDMETHODIMP AviMuxInputPin::BeginFlush() { return InputPin::BeginFlush(); }
STDMETHODIMP AviMuxInputPin::EndFlush() { return InputPin::EndFlush(); }

AviMuxOutputPin::AviMuxOutputPin(AviMux* filter) : OutputPin(filter, L"AVI Out") {}

HRESULT AviMuxOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Stream && (mt.subtype == MEDIASUBTYPE_Avi || mt.subtype == GUID_NULL)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviMuxOutputPin::GetMediaType(int index, dsk::MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt.Clear();
  mt.majortype = MEDIATYPE_Stream;
  mt.subtype = MEDIASUBTYPE_Avi;
  mt.bFixedSizeSamples = FALSE;
  mt.lSampleSize = 1;
  mt.formattype = GUID_NULL;
  return S_OK;
}

HRESULT AviMuxOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  // One small buffer is enough to satisfy the allocator: the file's contents go through the
  // IStream, not through samples.
  return dsk::RequestBuffers(alloc, request, 1, 4096);
}

HRESULT AviMuxOutputPin::CompleteConnect(IPin* peer) {
  // The file is written through the downstream pin's IStream.
  HRESULT hr = peer->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream_.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return VFW_E_NO_TRANSPORT;
  hr = OutputPin::CompleteConnect(peer);
  // Stream() must be null while unconnected, because OnPause takes that as the sign that there is
  // no file to write to.
  if (FAILED(hr)) stream_.Reset();
  return hr;
}

HRESULT AviMuxOutputPin::BreakConnect() {
  stream_.Reset();
  return OutputPin::BreakConnect();
}

// --- Filter ---

AviMux::AviMux() : BaseFilter(CLSID_AviDest) {
  out_ = static_cast<AviMuxOutputPin*>(AddPin(new AviMuxOutputPin(this)));
  ins_.push_back(static_cast<AviMuxInputPin*>(AddPin(new AviMuxInputPin(this, L"Input 01", 1))));
}

HRESULT AviMux::Create(REFIID riid, void** ppv) { return dsk::CreateInstance<AviMux>(riid, ppv); }

HRESULT AviMux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IConfigAviMux) return dsk::GetInterface(static_cast<IConfigAviMux*>(this), ppv);
  if (riid == IID_IConfigInterleaving) return dsk::GetInterface(static_cast<IConfigInterleaving*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

AviMuxInputPin* AviMux::FreeInput() {
  for (AviMuxInputPin* p : ins_)
    if (!p->IsConnected()) return p;
  return nullptr;
}

void AviMux::InputConnected() {
  // Filter lock held (connection). Keep one input free.
  if (FreeInput()) return;
  // Pins are numbered from 1 and stay in ins_, so with one input present the next is "Input 02".
  const int n = static_cast<int>(ins_.size()) + 1;
  wchar_t name[16];
  swprintf(name, 16, L"Input %02d", n);
  ins_.push_back(static_cast<AviMuxInputPin*>(AddPin(new AviMuxInputPin(this, name, n))));
}

STDMETHODIMP AviMux::SetMasterStream(LONG stream) {
  if (stream < -1) return E_INVALIDARG;
  dsk::AutoLock lock(FilterLock());
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  master_ = stream;
  return S_OK;
}

STDMETHODIMP AviMux::GetMasterStream(LONG* stream) {
  if (!stream) return E_POINTER;
  *stream = master_;
  return S_OK;
}

STDMETHODIMP AviMux::SetOutputCompatibilityIndex(BOOL on) {
  dsk::AutoLock lock(FilterLock());
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  compat_ = on ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP AviMux::GetOutputCompatibilityIndex(BOOL* on) {
  if (!on) return E_POINTER;
  *on = compat_;
  return S_OK;
}

STDMETHODIMP AviMux::put_Mode(InterleavingMode mode) {
  if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
  dsk::AutoLock lock(FilterLock());
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  mode_ = mode;
  return S_OK;
}

STDMETHODIMP AviMux::get_Mode(InterleavingMode* mode) {
  if (!mode) return E_POINTER;
  *mode = mode_;
  return S_OK;
}

STDMETHODIMP AviMux::put_Interleaving(const REFERENCE_TIME* interleave, const REFERENCE_TIME* preroll) {
  // Both values are checked before either is stored, so a bad one changes nothing; a null pointer
  // leaves its setting as it was.
  if ((interleave && *interleave < 0) || (preroll && *preroll < 0)) return E_INVALIDARG;
  dsk::AutoLock lock(FilterLock());
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (interleave) interleave_ = *interleave;
  if (preroll) preroll_ = *preroll;
  return S_OK;
}

STDMETHODIMP AviMux::get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) {
  if (!interleave && !preroll) return E_POINTER;
  if (interleave) *interleave = interleave_;
  if (preroll) *preroll = preroll_;
  return S_OK;
}

HRESULT AviMux::OnPause() {
  // Filter lock held. From stopped only: start a new file.
  dsk::AutoLock lock(muxLock_);
  // Pausing a running graph comes here too; the file goes on and its streams must not be cleared.
  if (running_) return S_OK;
  if (!out_->Stream()) return VFW_E_NOT_CONNECTED;
  streams_.clear();
  buffer_.clear();
  bufferBytes_ = 0;
  error_ = S_OK;
  std::vector<dsk::MediaType> types;
  for (AviMuxInputPin* p : ins_) {
    if (!p->IsConnected()) continue;
    const dsk::MediaType& mt = p->CurrentMediaType();
    // The stream number is the position in types, which is what the writer receives. Unconnected
    // pins leave no gap: with the first and third inputs connected, they become streams 0 and 1.
    Input in{p, static_cast<int>(types.size()), mt.majortype == MEDIATYPE_Audio, 0, 0};
    if (in.audio) {
      in.bytesPerSec = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nAvgBytesPerSec;
    } else {
      dsk::VideoFormat vf;
      if (dsk::GetVideoFormat(mt, vf)) in.frame = vf.avgTimePerFrame;
      // Without a usable frame time, about 29.97 frames a second is assumed (10000000 / 333667).
      // It times only pictures that carry no time stamps.
      if (in.frame <= 0) in.frame = 333667;
    }
    streams_.push_back(in);
    types.push_back(mt);
  }
  if (types.empty()) return VFW_E_NOT_CONNECTED;
  const bool interleaved = mode_ != INTERLEAVE_NONE && mode_ != INTERLEAVE_NONE_BUFFERED;
  HRESULT hr = writer_.Begin(out_->Stream(), types, compat_ != FALSE, interleaved);
  if (FAILED(hr)) return hr;
  // Set only once the writer has begun, so after a failed start Accept refuses samples and OnStop
  // has no file to finish.
  running_ = true;
  lastCheckpoint_ = GetTickCount();
  return S_OK;
}

HRESULT AviMux::OnStop() {
  dsk::AutoLock lock(muxLock_);
  if (!running_) return S_OK;
  running_ = false;
  HRESULT hr = error_;
  // No more samples will come, so the queue is written out in order without waiting for any
  // stream. After an earlier error nothing more is written from it.
  if (SUCCEEDED(hr)) hr = WriteReady(true);
  // A master number that matches no stream of this file counts as no master.
  const int master = master_ >= 0 && master_ < static_cast<LONG>(streams_.size()) ? master_ : -1;
  HRESULT fin = writer_.Finish(master, FrameTimesOnMaster(master));
  if (SUCCEEDED(hr) && FAILED(fin)) hr = fin;
  buffer_.clear();
  bufferBytes_ = 0;
  // A failure here was a write error, which the File Writer has reported already.
  return S_OK;
}

// With the sound as master stream the picture's rate is given on the sound's clock. The
// sound and the picture start and stop up to one sound block apart, so dividing the sound's
// length by the number of frames would stretch every frame by that difference: the frame
// time is the picture's own (first to last time stamp) on the sound's clock.
std::vector<uint64_t> AviMux::FrameTimesOnMaster(int master) const {
  std::vector<uint64_t> times;
  const Input* m = nullptr;
  for (const Input& in : streams_)
    if (in.stream >= 0 && in.stream == master) m = &in;
  // An empty result means no frame time is replaced: there is no master, it is not sound, or its
  // samples did not all carry time stamps.
  if (!m || !m->audio || !m->timed || !m->bytesPerSec || m->units == 0) return times;
  // Sound before its last chunk against the time stamps that span it: the sound's clock
  // against the graph's.
  const double spanned = static_cast<double>(m->last - m->first);
  // The time stamps span only up to the start of the last chunk, so that chunk's bytes are left
  // out. For example, 1920000 bytes at 192000 a second are 100000000 units; if the stamps span
  // 100100000, the ratio is about 0.999 and a frame of 400000 becomes 399600.
  const double played = static_cast<double>(m->units - m->lastUnits) * 1e7 / m->bytesPerSec;
  if (spanned <= 0 || played <= 0) return times;
  const double ratio = played / spanned;
  for (const Input& in : streams_) {
    if (in.stream < 0) continue;
    if (times.size() <= static_cast<size_t>(in.stream)) times.resize(in.stream + 1, 0);
    // Such a stream keeps 0 in its entry, as no frame time can be measured for it.
    if (in.audio || !in.timed || in.units < 2 || in.last <= in.first) continue;
    // A number of frames has one interval fewer between first and last: 101 frames over 40000000
    // units give 400000 each.
    const double frame = static_cast<double>(in.last - in.first) / static_cast<double>(in.units - 1);
    times[in.stream] = static_cast<uint64_t>(frame * ratio + 0.5);
  }
  return times;
}

AviMux::Input* AviMux::InputOf(AviMuxInputPin* pin) {
  for (Input& in : streams_)
    if (in.pin == pin) return &in;
  return nullptr;
}

REFERENCE_TIME AviMux::OrderKey(const Chunk& c) const {
  const Input& in = streams_[c.stream];
  // Taking the preroll off places sound ahead of the picture: with a preroll of 5000000, sound at
  // 1 s sorts with the picture at 0.5 s.
  REFERENCE_TIME t = c.time - (in.audio ? preroll_ : 0);
  if (mode_ == INTERLEAVE_FULL && interleave_ > 0) {
    // Blocks of the interleave time; within a block, stream by stream.
    const REFERENCE_TIME block = (t >= 0 ? t : t - interleave_ + 1) / interleave_;
    // The division above rounds down for negative times too, which the preroll can produce: with a
    // block of 10000000, a time of -1 falls in block -1, not 0. Time 12000000 of stream 1 gives
    // key 10000001, after everything of stream 0 in that block.
    return block * interleave_ + c.stream;
  }
  return t;
}

HRESULT AviMux::WriteNow(int stream, const BYTE* data, uint32_t size, bool key) {
  HRESULT hr = writer_.WriteChunk(stream, data, size, key);
  // Checkpoints are taken right after a chunk and under muxLock_, so they need no timer and never
  // fall inside a chunk.
  if (SUCCEEDED(hr) && GetTickCount() - lastCheckpoint_ >= writer_.CheckpointIntervalMs()) {
    hr = writer_.Checkpoint();
    lastCheckpoint_ = GetTickCount();
  }
  return hr;
}

HRESULT AviMux::Write(const Chunk& c) {
  return WriteNow(c.stream, c.data.data(), static_cast<uint32_t>(c.data.size()), c.key);
}

HRESULT AviMux::WriteReady(bool all) {
  // A chunk may go once every stream still running has queued something at least as late
  // (nothing earlier can come), or when the buffer is too big.
  while (!buffer_.empty()) {
    auto best = buffer_.begin();
    // The strict comparison keeps the chunk queued first when keys are equal. With full
    // interleaving all chunks of a stream within one block share a key, so this is what keeps them
    // in order.
    for (auto it = buffer_.begin(); it != buffer_.end(); ++it)
      if (OrderKey(*it) < OrderKey(*best)) best = it;
    bool ready = all || bufferBytes_ > kBufferLimit;
    if (!ready) {
      ready = true;
      const REFERENCE_TIME key = OrderKey(*best);
      for (const Input& in : streams_) {
        if (in.ended) continue;
        // The probe gives the key of the newest chunk this stream has delivered, even if that one
        // is already written. With blocks of 10000000 and no preroll, sound of stream 1 in block 0
        // has key 1 and waits until picture stream 0, at key 0, reaches time 10000000.
        Chunk probe{in.stream, in.last, true, {}};
        // A stream that has delivered nothing yet holds everything back, since its first chunk
        // could belong before this one.
        if (in.units == 0 || OrderKey(probe) < key) {
          ready = false;
          break;
        }
      }
    }
    if (!ready) return S_OK;
    HRESULT hr = Write(*best);
    // The size has to be read before the erase ends the chunk's life. The chunk leaves the queue
    // even if its write failed.
    bufferBytes_ -= best->data.size();
    buffer_.erase(best);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AviMux::Accept(AviMuxInputPin* pin, IMediaSample* sample) {
  dsk::AutoLock lock(muxLock_);
  if (!running_) return VFW_E_WRONG_STATE;
  // After the first failure every further sample gets the same error and nothing more is added to
  // the file.
  if (FAILED(error_)) return error_;
  Input* in = InputOf(pin);
  if (!in) return S_OK;  // connected after the start: not in this file
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  const long len = std::max(0L, sample->GetActualDataLength());
  REFERENCE_TIME start = 0, stop = 0;
  // The time for a sample without a stamp follows from what came before it: 88200 bytes at 176400
  // a second give 5000000, and 30 frames of 333667 give 10010010.
  REFERENCE_TIME t = in->audio ? (in->bytesPerSec ? in->units * 10000000 / in->bytesPerSec : 0) : in->units * in->frame;
  // A single sample without a stamp clears timed for the whole file, which excludes the stream
  // from FrameTimesOnMaster.
  if (SUCCEEDED(sample->GetTime(&start, &stop))) t = start;
  else in->timed = false;
  const bool key = in->audio || sample->IsSyncPoint() == S_OK;
  // Has to come before units grows, as zero units is what marks the first sample.
  if (in->units == 0) in->first = t;
  // Units are bytes for sound and frames for the picture.
  in->lastUnits = in->audio ? len : 1;
  in->units += in->lastUnits;
  in->last = t;
  HRESULT hr;
  // These two modes write in order of arrival; the others copy the data into the queue, because
  // the sample's buffer goes back to the upstream once Receive returns.
  if (mode_ == INTERLEAVE_NONE || mode_ == INTERLEAVE_CAPTURE) {
    hr = WriteNow(in->stream, data, static_cast<uint32_t>(len), key);
  } else {
    buffer_.push_back(Chunk{in->stream, t, key, std::vector<BYTE>(data, data + len)});
    bufferBytes_ += static_cast<size_t>(len);
    hr = WriteReady(false);
  }
  if (FAILED(hr)) {
    error_ = hr;
    NotifyEvent(EC_ERRORABORT, hr, 0);
  }
  return hr;
}

void AviMux::InputEnded(AviMuxInputPin* pin) {
  bool all = false;
  {
    dsk::AutoLock lock(muxLock_);
    // An ended stream no longer holds the others back, so chunks that waited for it may be written
    // now.
    if (Input* in = InputOf(pin)) in->ended = true;
    if (running_ && SUCCEEDED(error_)) {
      HRESULT hr = WriteReady(false);
      if (FAILED(hr)) error_ = hr;
    }
    all = true;
    // Pins connected after the start have no entry here and so do not delay the end. The lock is
    // released before the end is delivered, so the downstream call runs without it.
    for (const Input& in : streams_)
      if (!in.ended) all = false;
  }
  // Every input done: the file ends (written out on Stop).
  if (all && out_->IsConnected()) out_->DeliverEndOfStream();
}

}  // namespace kplat
