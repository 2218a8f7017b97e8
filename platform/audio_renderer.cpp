// Streaming side of the audio renderers: the input pin, the queue and the thread that
// writes it to the device at the sound's time.
#include "audio_renderer.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>

namespace kplat {
namespace {

// Timed sound written to the device ahead of its time; short, so that a flush or a seek
// leaves little to discard and Pause holds at once.
constexpr REFERENCE_TIME kPlaybackAhead = 2000000;  // 200 ms
// Timed sound queued before the upstream is held.
constexpr REFERENCE_TIME kPlaybackQueue = 5000000;  // 500 ms
// Default for live sound: what may be queued before samples are dropped.
constexpr REFERENCE_TIME kDefaultLiveLimit = 2000000;  // 200 ms
// A sample this much off the end of the queued sound is early (waited for) or late (cut).
constexpr REFERENCE_TIME kSyncTolerance = 300000;  // 30 ms
// The stream thread looks at the queue this often while there is sound to time.
constexpr DWORD kPumpStepMs = 10;
// How long Receive waits for room at a time before it looks at the state again.
constexpr DWORD kHoldStepMs = 20;

}  // namespace

AudioInputPin::AudioInputPin(AudioRenderer* filter)
    : InputPin(filter, L"Audio Input pin (rendered)"), owner_(filter) {}

HRESULT AudioInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  AudioFormat format;
  if (!DescribeAudio(mt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Ask the device; without one the renderer still plays into nothing.
  if (waveOutOpen(nullptr, WAVE_MAPPER, &format.wave.Format, 0, 0, WAVE_FORMAT_QUERY) == WAVERR_BADFORMAT)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT AudioInputPin::SetMediaType(const AM_MEDIA_TYPE& mt) {
  HRESULT hr = InputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  AudioFormat format;
  if (!DescribeAudio(mt, format)) return VFW_E_TYPE_NOT_ACCEPTED;
  owner_->SetFormat(format);
  return S_OK;
}

STDMETHODIMP AudioInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return owner_->ReceiveSample(sample);
}

STDMETHODIMP AudioInputPin::EndOfStream() {
  if (IsFlushing()) return S_OK;  // a flush discards the end of the stream too
  HRESULT hr = InputPin::EndOfStream();
  if (SUCCEEDED(hr)) owner_->EndOfStreamReached();
  return hr;
}

STDMETHODIMP AudioInputPin::BeginFlush() {
  HRESULT hr = InputPin::BeginFlush();
  owner_->BeginFlushing();
  return hr;
}

STDMETHODIMP AudioInputPin::EndFlush() { return InputPin::EndFlush(); }

AudioRenderer::AudioRenderer(const CLSID& clsid) : BaseFilter(clsid), liveLimit_(kDefaultLiveLimit) {
  pin_ = static_cast<AudioInputPin*>(AddPin(new AudioInputPin(this)));
  ownClock_ = new AudioClock();
  ownClock_->SetSource(static_cast<ClockSource*>(this));
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  space_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &AudioRenderer::ThreadMain, this, 0, nullptr);
}

AudioRenderer::~AudioRenderer() {
  ownClock_->SetSource(nullptr);
  quit_ = true;
  if (wake_) SetEvent(wake_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  output_.Close();
  if (wake_) CloseHandle(wake_);
  if (space_) CloseHandle(space_);
}

HRESULT AudioRenderer::CreateWaveOut(REFIID riid, void** ppv) {
  return dsk::CreateInstance<AudioRenderer>(riid, ppv, CLSID_AudioRender);
}

HRESULT AudioRenderer::CreateDirectSound(REFIID riid, void** ppv) {
  return dsk::CreateInstance<AudioRenderer>(riid, ppv, CLSID_DSoundRender);
}

HRESULT AudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IBasicAudio || riid == IID_IDispatch) return dsk::GetInterface(static_cast<IBasicAudio*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return dsk::GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_IAMAudioRendererStats) return dsk::GetInterface(static_cast<IAMAudioRendererStats*>(this), ppv);
  if (riid == kIidAudioQueueControl) return dsk::GetInterface(static_cast<IAudioQueueControl*>(this), ppv);
  if (riid == IID_IMediaSeeking) return dsk::GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  // The clock is an object of its own, so that the graph holding it as its clock and the
  // filter holding it as its sync source make no reference cycle.
  if (riid == IID_IReferenceClock) return ownClock_->NonDelegatingQueryInterface(riid, ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP AudioRenderer::SetSyncSource(IReferenceClock* clock) {
  HRESULT hr = BaseFilter::SetSyncSource(clock);
  dsk::AutoLock lock(queueLock_);
  graphClock_ = clock;
  return hr;
}

void AudioRenderer::SetFormat(const AudioFormat& format) {
  dsk::AutoLock lock(queueLock_);
  DropQueueLocked();
  format_ = format;
  if (output_.IsOpen()) {
    output_.Open(format_);
    if (running_) output_.Restart();
  }
}

REFERENCE_TIME AudioRenderer::QueuedLocked() const { return format_.FramesToTime(queuedFrames_); }

void AudioRenderer::DropQueueLocked() {
  queue_.clear();
  queuedFrames_ = 0;
}

HRESULT AudioRenderer::ReceiveSample(IMediaSample* sample) {
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    AudioFormat format;
    const bool ok = DescribeAudio(*changed, format);
    dsk::DeleteTaskMediaType(changed);
    if (!ok) return VFW_E_TYPE_NOT_ACCEPTED;
    SetFormat(format);
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  const long length = std::max(0L, sample->GetActualDataLength());
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  const bool discontinuity = sample->IsDiscontinuity() == S_OK;
  {
    dsk::AutoLock lock(queueLock_);
    if (stopped_) return VFW_E_WRONG_STATE;
    const int64_t frames = format_.FramesIn(length);
    if (frames <= 0) return S_OK;
    const REFERENCE_TIME duration = format_.FramesToTime(frames);
    lastBufferMs_ = static_cast<DWORD>(duration / 10000);
    if (discontinuity) ++discontinuities_;
    if (!timed && QueuedLocked() + output_.Unplayed() + duration > liveLimit_) {
      droppedFrames_ += frames;  // live sound that does not fit: late already
      return S_OK;
    }
    Block block;
    block.data.assign(data, data + frames * format_.frameBytes);
    block.timed = timed;
    block.start = start;
    queue_.push_back(std::move(block));
    queuedFrames_ += frames;
    SetEvent(wake_);
    if (!timed) return S_OK;
  }
  // Timed sound: hold the upstream while the queue is full (paused, or ahead of its time).
  for (;;) {
    {
      dsk::AutoLock lock(queueLock_);
      if (stopped_ || pin_->IsFlushing() || QueuedLocked() <= kPlaybackQueue) return S_OK;
    }
    WaitForSingleObject(space_, kHoldStepMs);
  }
}

void AudioRenderer::EndOfStreamReached() {
  dsk::AutoLock lock(queueLock_);
  if (stopped_) return;
  endOfStream_ = true;
  SetEvent(wake_);
}

void AudioRenderer::BeginFlushing() {
  dsk::AutoLock lock(queueLock_);
  DropQueueLocked();
  output_.Reset();
  endOfStream_ = false;
  completeSent_ = false;
  deviceStarted_ = false;
  SetEvent(space_);
  SetEvent(wake_);
}

HRESULT AudioRenderer::OnStop() {
  dsk::AutoLock lock(queueLock_);
  stopped_ = true;
  running_ = false;
  DropQueueLocked();
  output_.Close();
  endOfStream_ = false;
  completeSent_ = false;
  deviceStarted_ = false;
  SetEvent(space_);
  SetEvent(wake_);
  return S_OK;
}

HRESULT AudioRenderer::OnPause() {
  dsk::AutoLock lock(queueLock_);
  if (stopped_) {
    stopped_ = false;
    endOfStream_ = false;
    completeSent_ = false;
    deviceStarted_ = false;
    if (format_.Valid()) output_.Open(format_);
  } else if (running_) {
    output_.Pause();
  }
  running_ = false;
  SetEvent(wake_);
  return S_OK;
}

HRESULT AudioRenderer::OnRun(REFERENCE_TIME start) {
  {
    dsk::AutoLock lock(queueLock_);
    runStart_ = start;
    running_ = true;
    output_.Restart();
    SetEvent(wake_);
  }
  // A renderer left unconnected (a file without sound) has nothing to wait for; the graph
  // counts it among the renderers whose end it waits for.
  if (!pin_->IsConnected()) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

DWORD WINAPI AudioRenderer::ThreadMain(void* self) {
  static_cast<AudioRenderer*>(self)->StreamLoop();
  return 0;
}

void AudioRenderer::StreamLoop() {
  const HANDLE handles[2] = {wake_, output_.DoneEvent()};
  DWORD timeout = INFINITE;
  for (;;) {
    WaitForMultipleObjects(2, handles, FALSE, timeout);
    if (quit_) return;
    output_.Reclaim();
    bool complete;
    {
      dsk::AutoLock lock(queueLock_);
      complete = PumpLocked();
      const bool busy = running_ && (!queue_.empty() || (endOfStream_ && !completeSent_));
      timeout = busy ? kPumpStepMs : INFINITE;
    }
    if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
}

bool AudioRenderer::PumpLocked() {
  if (!running_ || !format_.Valid()) return false;
  AudioOutput::Status status = output_.Poll();
  REFERENCE_TIME unplayed = format_.FramesToTime(status.written - status.played);
  while (!queue_.empty()) {
    Block& b = queue_.front();
    int64_t frames = format_.FramesIn(static_cast<int64_t>(b.data.size()));
    if (b.timed && unplayed >= kPlaybackAhead) break;
    if (b.timed && graphClock_) {
      REFERENCE_TIME now = 0;
      if (FAILED(graphClock_->GetTime(&now))) break;
      const REFERENCE_TIME due = runStart_ + b.start;
      const REFERENCE_TIME endsAt = now + unplayed;  // when what the device holds has played
      if (due > endsAt + kSyncTolerance) break;    // early: its time comes
      if (endsAt > due + kSyncTolerance) {         // late: what is past its time goes
        const int64_t late = std::min(frames, format_.TimeToFrames(endsAt - due));
        droppedFrames_ += late;
        queuedFrames_ -= late;
        if (late >= frames) {
          queue_.pop_front();
          SetEvent(space_);
          continue;
        }
        b.data.erase(b.data.begin(), b.data.begin() + static_cast<std::ptrdiff_t>(late * format_.frameBytes));
        b.start += format_.FramesToTime(late);
        frames -= late;
      }
    }
    if (deviceStarted_ && status.played >= status.written) ++breaks_;  // the device ran dry
    output_.Write(std::move(b.data));
    queue_.pop_front();
    queuedFrames_ -= frames;
    deviceStarted_ = true;
    status.written += frames;
    unplayed += format_.FramesToTime(frames);
    SetEvent(space_);
  }
  if (endOfStream_ && !completeSent_ && queue_.empty() && output_.Unplayed() == 0) {
    completeSent_ = true;
    return true;
  }
  return false;
}

}  // namespace kplat
