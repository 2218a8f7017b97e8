// Streaming side of the windowless renderers: taking samples, pacing them by the graph
// clock when there is one, and the renderer thread that converts and draws.
#include "video_renderer.h"

#include <algorithm>
#include <cstring>

#include "platform_ids.h"

namespace kplat {
namespace {

// With a clock, a frame this much behind its time is not drawn...
constexpr REFERENCE_TIME kLateLimit = 400000;  // 40 ms
// ...unless nothing has been handed to the renderer thread for this long.
constexpr ULONGLONG kLongestGapMs = 250;
// How long a run waits for a new segment before an end of stream met while flushing counts.
constexpr ULONGLONG kFlushedEndGraceMs = 500;
// Longest single wait for a presentation time; longer gaps are waited for in steps so that
// state changes are seen.
constexpr DWORD kWaitStepMs = 20;

}  // namespace

RendererInputPin::RendererInputPin(VideoRenderer* filter, const wchar_t* name)
    : InputPin(filter, name), owner_(filter) {}

HRESULT RendererInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  FrameLayout layout;
  return DescribeFrame(mt, layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Hands the parsed layout to the filter once the base class has accepted the type, so the filter
// knows the frame size before the first sample arrives.
HRESULT RendererInputPin::SetMediaType(const AM_MEDIA_TYPE& mt) {
  HRESULT hr = InputPin::SetMediaType(mt);
  if (FAILED(hr)) return hr;
  FrameLayout layout;
  if (!DescribeFrame(mt, layout)) return VFW_E_TYPE_NOT_ACCEPTED;
  owner_->SetFormat(layout);
  return S_OK;
}

STDMETHODIMP RendererInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return owner_->ReceiveSample(sample);
}

STDMETHODIMP RendererInputPin::EndOfStream() {
  // The end of a stream that is being flushed away (a splitter seeking while it sends it)
  // is not the end of the one that follows.
  if (IsFlushing()) {
    owner_->EndOfStreamWhileFlushing();
    return S_OK;
  }
  HRESULT hr = InputPin::EndOfStream();
  // Completion is reported only if the base class accepted the end of stream.
  if (SUCCEEDED(hr)) owner_->EndOfStreamReached();
  return hr;
}

STDMETHODIMP RendererInputPin::BeginFlush() {
  // Sets the cancel event first: a Receive that waits for its time or is held in pause returns at
  // once instead of delaying the flush.
  owner_->Flushing(true);
  return InputPin::BeginFlush();
}

STDMETHODIMP RendererInputPin::EndFlush() {
  // Mirrors BeginFlush: the base class leaves the flush first, then the filter rearms its waits
  // and looks at an end of stream noted meanwhile.
  HRESULT hr = InputPin::EndFlush();
  owner_->Flushing(false);
  return hr;
}

STDMETHODIMP RendererInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // A splitter that reached the end may seek and start again without a flush: samples of
  // the new segment are welcome after the old one's end of stream.
  endOfStream_ = false;
  owner_->NewSegmentStarted();
  return InputPin::NewSegment(start, stop, rate);
}

VideoRenderer::VideoRenderer(RendererKind kind)
    : BaseFilter(kind == RendererKind::kEvr    ? kClsidEnhancedVideoRenderer
                 : kind == RendererKind::kVmr9 ? CLSID_VideoMixingRenderer9
                                               : CLSID_VideoMixingRenderer),
      kind_(kind) {
  pin_ = static_cast<RendererInputPin*>(
      AddPin(new RendererInputPin(this, kind == RendererKind::kEvr ? L"EVR Input0" : L"VMR Input0")));
  // The EVR keeps the picture's shape by default; the VMRs stretch.
  aspectMode_ = kind == RendererKind::kEvr ? static_cast<DWORD>(MFVideoARMode_PreservePicture)
                                           : static_cast<DWORD>(VMR_ARMODE_NONE);
  renderingMode_ = kind == RendererKind::kVmr9 ? static_cast<DWORD>(VMR9Mode_Windowed)
                                               : static_cast<DWORD>(VMRMode_Windowed);
  QueryPerformanceFrequency(&frequency_);
  // wake_ resets itself after one wait, as only the renderer thread waits on it. cancel_ is
  // manual-reset: it stays signalled for every wait until a pause, a run or the end of a flush
  // clears it.
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  cancel_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Started last, since the loop uses both events. The thread lives as long as the filter, not
  // just while the graph runs.
  thread_ = CreateThread(nullptr, 0, &VideoRenderer::ThreadMain, this, 0, nullptr);
}

VideoRenderer::~VideoRenderer() {
  // Set before the signal so the woken thread sees it. The handles are closed after the join
  // because the loop still waits on wake_.
  quit_ = true;
  if (wake_) SetEvent(wake_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (wake_) CloseHandle(wake_);
  if (cancel_) CloseHandle(cancel_);
}

template <RendererKind K>
HRESULT VideoRenderer::Create(REFIID riid, void** ppv) {
  return dsk::CreateInstance<VideoRenderer>(riid, ppv, K);
}
// The template body is in this file, so the three kinds that the class table names are
// instantiated here.
template HRESULT VideoRenderer::Create<RendererKind::kVmr7>(REFIID, void**);
template HRESULT VideoRenderer::Create<RendererKind::kVmr9>(REFIID, void**);
template HRESULT VideoRenderer::Create<RendererKind::kEvr>(REFIID, void**);

// One class implements the interfaces of three filters; each kind hands out just those of the
// filter it acts as, so that a client cannot mistake a VMR for an EVR.
HRESULT VideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  const bool vmr7 = kind_ == RendererKind::kVmr7, vmr9 = kind_ == RendererKind::kVmr9,
             evr = kind_ == RendererKind::kEvr;
  if (vmr7 && riid == IID_IVMRFilterConfig) return dsk::GetInterface(static_cast<IVMRFilterConfig*>(this), ppv);
  if (vmr7 && riid == IID_IVMRWindowlessControl)
    return dsk::GetInterface(static_cast<IVMRWindowlessControl*>(this), ppv);
  if (vmr9 && riid == IID_IVMRFilterConfig9) return dsk::GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
  if (vmr9 && riid == IID_IVMRWindowlessControl9)
    return dsk::GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
  if (evr && riid == kIidMFGetService) return dsk::GetInterface(static_cast<IMFGetService*>(this), ppv);
  if ((vmr7 || vmr9) && riid == IID_IBasicVideo) {
    // IBasicVideo depends on the current mode: after a switch away from windowed mode, the same
    // query fails.
    if (!InWindowedMode()) return E_NOINTERFACE;
    return dsk::GetInterface(static_cast<IBasicVideo*>(&basicVideo_), ppv);
  }
  if (riid == IID_IQualProp) return dsk::GetInterface(static_cast<IQualProp*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return dsk::GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_IMediaSeeking) return dsk::GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

bool VideoRenderer::InWindowedMode() {
  return renderingMode_ == (kind_ == RendererKind::kVmr9 ? static_cast<DWORD>(VMR9Mode_Windowed)
                                                          : static_cast<DWORD>(VMRMode_Windowed));
}

void VideoRenderer::SetFormat(const FrameLayout& layout) {
  // Takes frameLock_ before pendingLock_; any code that needs both has to keep this order. The
  // waiting frame is discarded because its bytes belong to the old layout.
  dsk::AutoLock lock(frameLock_);
  dsk::AutoLock pending(pendingLock_);
  layout_ = layout;
  pendingLayout_ = layout;
  pendingValid_ = false;
  pendingFormat_ = false;
}

// Lets a late frame through if it is the first after a stop, flush or new segment, or if 250 ms
// have passed since the last one handed over. A stream that is constantly late thus still shows
// about four pictures a second instead of freezing.
bool VideoRenderer::ShowsLateFrame() {
  dsk::AutoLock lock(pendingLock_);
  return showNextLate_ || GetTickCount64() - lastHandedTick_ >= kLongestGapMs;
}

void VideoRenderer::NewSegmentStarted() {
  dsk::AutoLock lock(pendingLock_);
  // A new segment means that the stream goes on, so a remembered end and a scheduled completion
  // are both called off.
  eosPending_ = false;
  endedInFlush_ = false;
  completeDueTick_ = 0;
  showNextLate_ = true;
}

void VideoRenderer::EndOfStreamWhileFlushing() {
  dsk::AutoLock lock(pendingLock_);
  endedInFlush_ = true;
}

// Gives the renderer thread its wait timeout. A due tick of zero means nothing is scheduled; a
// tick already past gives 0, so the wait returns at once.
DWORD VideoRenderer::MsUntilCompletionCheck() {
  dsk::AutoLock lock(pendingLock_);
  if (!completeDueTick_) return INFINITE;
  const ULONGLONG now = GetTickCount64();
  return now >= completeDueTick_ ? 0 : static_cast<DWORD>(completeDueTick_ - now);
}

void VideoRenderer::CompleteIfDue() {
  {
    // Filter lock before pendingLock_, the same order as in EndOfStreamReached. Both are released
    // before the event is sent, so the graph is not called with a lock held.
    dsk::AutoLock lock(FilterLock());
    dsk::AutoLock pending(pendingLock_);
    // Runs on every wake, also for ordinary frames, so the time is checked again here.
    if (!completeDueTick_ || GetTickCount64() < completeDueTick_) return;
    completeDueTick_ = 0;
    if (!endedInFlush_ || State() != State_Running) return;
    endedInFlush_ = false;
  }
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

// Returns true if the frame should be shown. False has two meanings: with late set, the frame
// missed its time by more than kLateLimit; with late clear, the wait was cancelled or the filter
// stopped.
bool VideoRenderer::WaitForPresentationTime(IMediaSample* sample, bool* late) {
  *late = false;
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) return true;  // untimed: show now
  for (;;) {
    if (WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) return false;
    const FILTER_STATE state = State();
    if (state == State_Stopped) return false;
    if (state == State_Paused) return true;  // the preroll frame: shown, then held below
    Microsoft::WRL::ComPtr<IReferenceClock> clock;
    {
      dsk::AutoLock lock(FilterLock());
      // Copied under the lock, so the clock in use stays alive even if the graph sets another one
      // during this step; the next step picks up the new one.
      clock = clock_;
    }
    if (!clock) return true;
    REFERENCE_TIME now = 0;
    if (FAILED(clock->GetTime(&now))) return true;
    // Sample times count from the start of the run, so the run's start time turns them into clock
    // time.
    const REFERENCE_TIME due = StartTime() + start;
    if (now >= due) {
      *late = now - due > kLateLimit;
      // A frame 30 ms behind (300000 units) is still shown; one 50 ms behind (500000) is reported
      // late.
      return !*late;
    }
    // Converts 100 ns units to milliseconds, rounded up so the loop does not spin: 55000 units
    // give 6 ms, and 3 seconds are cut to 20 ms. The minimum is taken in 64 bits, before the
    // narrowing cast.
    const DWORD ms = static_cast<DWORD>(std::min<REFERENCE_TIME>((due - now) / 10000 + 1, kWaitStepMs));
    WaitForSingleObject(cancel_, ms);
  }
}

// Runs on the upstream's thread: notes a format change, waits for the frame's time if there is a
// clock, copies the bytes into the pending slot and wakes the renderer thread. It does not draw,
// so a slow window cannot block it.
HRESULT VideoRenderer::ReceiveSample(IMediaSample* sample) {
  {
    dsk::AutoLock lock(pendingLock_);
    // A sample after a flush shows that the stream continues, so the end noted during the flush no
    // longer counts.
    endedInFlush_ = false;
    completeDueTick_ = 0;
  }
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    FrameLayout layout;
    const bool ok = DescribeFrame(*changed, layout);
    dsk::DeleteTaskMediaType(changed);
    if (!ok) return VFW_E_TYPE_NOT_ACCEPTED;
    // Taken over by the renderer thread with the frame: frameLock_ may be held by a slow
    // draw, and the upstream must not wait for it.
    dsk::AutoLock lock(pendingLock_);
    pendingLayout_ = layout;
    // A frame still waiting was sent in the old format and must not be read with the new layout.
    pendingValid_ = false;
    pendingFormat_ = true;
  }
  bool hasClock;
  {
    dsk::AutoLock lock(FilterLock());
    hasClock = clock_ != nullptr;
  }
  if (hasClock) {
    bool late = false;
    if (!WaitForPresentationTime(sample, &late)) {
      if (!late) return S_OK;  // stopped or flushed while waiting
      if (!ShowsLateFrame()) {
        ++dropped_;
        return S_OK;
      }
    }
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
  // A negative length counts as zero, so it fails the size check below instead of turning into a
  // huge size_t.
  const size_t have = static_cast<size_t>(std::max(0L, sample->GetActualDataLength()));
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  {
    dsk::AutoLock lock(pendingLock_);
    const size_t need = pendingLayout_.FrameBytes();
    if (need == 0 || have < need) {
      ++dropped_;  // short or unformatted: nothing sensible to show
      return S_OK;
    }
    // The newest frame wins: an unclaimed one is overwritten and counted, and the upstream does
    // not wait for the drawing.
    if (pendingValid_) ++dropped_;  // the renderer thread did not get to the previous one
    // pending_ trades buffers with the renderer thread, so at a steady frame size the resize needs
    // no new memory after the first few frames.
    pending_.resize(need);
    std::memcpy(pending_.data(), data, need);
    pendingValid_ = true;
    pendingTime_ = timed ? start : 0;
    showNextLate_ = false;
    lastHandedTick_ = GetTickCount64();
  }
  SetEvent(wake_);
  // With a clock, a paused renderer holds its upstream after the first frame, as
  // playback expects; without one it never waits.
  if (hasClock) {
    // Ends when the state changes, noticed within 20 ms, or at once when a stop or flush sets
    // cancel_.
    while (State() == State_Paused && WaitForSingleObject(cancel_, kWaitStepMs) == WAIT_TIMEOUT) {
    }
  }
  return S_OK;
}

// While running, completion is reported now. While paused it is remembered, and OnRun reports it,
// since the graph expects completion from a running renderer.
void VideoRenderer::EndOfStreamReached() {
  bool send = false;
  {
    dsk::AutoLock lock(FilterLock());
    dsk::AutoLock pending(pendingLock_);
    if (State() == State_Running) send = true;
    else if (State() == State_Paused) eosPending_ = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

void VideoRenderer::Flushing(bool begin) {
  if (begin) {
    // Signalled before the lock is taken, so a waiting upstream thread starts to leave straight
    // away.
    SetEvent(cancel_);
    dsk::AutoLock lock(pendingLock_);
    pendingValid_ = false;
    eosPending_ = false;
    endedInFlush_ = false;
    completeDueTick_ = 0;
    showNextLate_ = true;
  } else {
    ResetEvent(cancel_);
    bool wake = false;
    {
      dsk::AutoLock lock(pendingLock_);
      // An end met during the flush is not reported yet: a new segment or sample within 500 ms
      // cancels it. If the filter is not running, the mark stays and OnRun starts the delay.
      if (endedInFlush_ && State() == State_Running) {
        completeDueTick_ = GetTickCount64() + kFlushedEndGraceMs;
        wake = true;
      }
    }
    // The renderer thread may be in an endless wait; waking it makes it work out a timeout from
    // the new due tick.
    if (wake) SetEvent(wake_);
  }
}

HRESULT VideoRenderer::OnStop() {
  // Frees an upstream thread waiting in ReceiveSample. The event stays set until the next pause or
  // run.
  SetEvent(cancel_);
  dsk::AutoLock lock(pendingLock_);
  eosPending_ = false;
  endedInFlush_ = false;
  completeDueTick_ = 0;
  pendingValid_ = false;
  showNextLate_ = true;
  return S_OK;
}

HRESULT VideoRenderer::OnPause() {
  ResetEvent(cancel_);
  return S_OK;
}

// Reports an end of stream that arrived in pause, and starts the grace period for one that arrived
// during a flush.
HRESULT VideoRenderer::OnRun(REFERENCE_TIME) {
  ResetEvent(cancel_);
  bool complete;
  {
    dsk::AutoLock lock(pendingLock_);
    complete = eosPending_;
    eosPending_ = false;
    if (endedInFlush_) {
      completeDueTick_ = GetTickCount64() + kFlushedEndGraceMs;
      SetEvent(wake_);
    }
  }
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  return S_OK;
}

DWORD WINAPI VideoRenderer::ThreadMain(void* self) {
  static_cast<VideoRenderer*>(self)->RenderLoop();
  return 0;
}

// Serves frames and the delayed completion with one wait, whose timeout acts as the completion
// timer. A frame is taken by swapping buffers under pendingLock_, converted with no lock held, and
// published and drawn under frameLock_. Neither lock is held while taking the other.
void VideoRenderer::RenderLoop() {
  std::vector<uint8_t> raw, picture;
  for (;;) {
    WaitForSingleObject(wake_, MsUntilCompletionCheck());
    if (quit_) return;
    CompleteIfDue();
    FrameLayout layout;
    REFERENCE_TIME time = 0;
    bool formatChanged = false;
    {
      dsk::AutoLock lock(pendingLock_);
      // The wake came from the timer or a scheduling change, not from a frame.
      if (!pendingValid_) continue;
      // A swap keeps the lock short: no bytes are copied, and the old buffer goes back to be
      // filled again.
      raw.swap(pending_);
      pendingValid_ = false;
      layout = pendingLayout_;
      time = pendingTime_;
      formatChanged = pendingFormat_;
      pendingFormat_ = false;
    }
    if (raw.size() < layout.FrameBytes() || layout.layout == PixelLayout::kNone) continue;
    picture.resize(static_cast<size_t>(layout.width) * layout.height * 4);
    // Bottom-up, as GDI and GetCurrentImage's DIB want it.
    const int stride = layout.width * 4;
    ConvertToBgra(layout, raw.data(), picture.data() + static_cast<size_t>(layout.height - 1) * stride, -stride);
    dsk::AutoLock lock(frameLock_);
    // Updated only for a change that came with a sample; SetFormat already stored the connection's
    // type.
    if (formatChanged) layout_ = layout;
    // The previous picture's buffer returns to the local variable and is reused for the next
    // conversion.
    current_.swap(picture);
    currentWidth_ = layout.width;
    currentHeight_ = layout.height;
    currentTime_ = time;
    DrawLocked(nullptr);
    NoteDrawn();
  }
}

void VideoRenderer::NoteDrawn() {
  ++drawn_;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // A ring of the last 32 draw times: the 33rd draw overwrites the first.
  drawTicks_[drawIndex_++ % 32] = now.QuadPart;
}

// Uses the rectangle set by the application, else the window's whole client area. With neither,
// the result is empty and DrawLocked returns. The caller holds frameLock_, as for the other
// methods named Locked.
RECT VideoRenderer::DestRectLocked() const {
  if (destSet_) return dest_;
  RECT client{};
  if (window_) GetClientRect(window_, &client);
  return client;
}

bool VideoRenderer::PreservesAspect() const {
  // The EVR's mode is a set of flags, so one bit is tested; the VMR's is a single value and is
  // compared whole.
  if (kind_ == RendererKind::kEvr) return (aspectMode_ & MFVideoARMode_PreservePicture) != 0;
  return aspectMode_ == VMR_ARMODE_LETTER_BOX;
}

// Fits the source's shape into dest and centres it, or returns dest unchanged when the shape need
// not be kept or a size is not positive.
RECT VideoRenderer::PictureRectLocked(const RECT& dest) const {
  if (!PreservesAspect() || currentWidth_ <= 0 || currentHeight_ <= 0) return dest;
  const LONG dw = dest.right - dest.left, dh = dest.bottom - dest.top;
  const LONG sw = IsRectEmpty(&source_) ? currentWidth_ : source_.right - source_.left;
  const LONG sh = IsRectEmpty(&source_) ? currentHeight_ : source_.bottom - source_.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return dest;
  RECT r = dest;
  // Compares the two aspect ratios by cross-multiplying, in 64 bits to avoid overflow. A 640x480
  // picture in 1280x720 gives 614400 > 460800, so w = 720 * 640 / 480 = 960 and the left edge lies
  // at 160.
  if (static_cast<LONGLONG>(dw) * sh > static_cast<LONGLONG>(dh) * sw) {  // pillarbox
    const LONG w = static_cast<LONG>(static_cast<LONGLONG>(dh) * sw / sh);
    r.left = dest.left + (dw - w) / 2;
    r.right = r.left + w;
  } else {  // letterbox
    // A 1920x1080 picture in 800x800 gives h = 800 * 1080 / 1920 = 450, with the top edge at 175.
    const LONG h = static_cast<LONG>(static_cast<LONGLONG>(dw) * sh / sw);
    r.top = dest.top + (dh - h) / 2;
    r.bottom = r.top + h;
  }
  return r;
}

// Draws the current picture into the given DC, or into the window's own when hdc is null. Without
// a live window or a target area it does nothing.
void VideoRenderer::DrawLocked(HDC hdc) {
  if (!window_ && !hdc) return;
  if (window_ && !IsWindow(window_)) return;
  const RECT dest = DestRectLocked();
  if (IsRectEmpty(&dest)) return;
  HDC dc = hdc ? hdc : GetDC(window_);
  if (!dc) return;
  const RECT pic = PictureRectLocked(dest);
  // Each kind has its own flag for leaving the border unpainted, so prefs_ must be read according
  // to kind_.
  const DWORD noBorder = kind_ == RendererKind::kEvr    ? static_cast<DWORD>(MFVideoRenderPrefs_DoNotRenderBorder)
                         : kind_ == RendererKind::kVmr9 ? static_cast<DWORD>(RenderPrefs9_DoNotRenderBorder)
                                                        : static_cast<DWORD>(RenderPrefs_DoNotRenderColorKeyAndBorder);
  const bool border = !(prefs_ & noBorder);
  if (border && !EqualRect(&pic, &dest)) {
    HBRUSH brush = CreateSolidBrush(border_);
    // Four bands around the picture: top and bottom at full width, the sides only between them.
    // The picture's own area is not filled first, which would flicker; bands without area are
    // skipped.
    RECT bands[4] = {{dest.left, dest.top, dest.right, pic.top},
                     {dest.left, pic.bottom, dest.right, dest.bottom},
                     {dest.left, pic.top, pic.left, pic.bottom},
                     {pic.right, pic.top, dest.right, pic.bottom}};
    for (const RECT& b : bands)
      if (!IsRectEmpty(&b)) FillRect(dc, &b, brush);
    DeleteObject(brush);
  }
  // Before the first frame there are only borders to paint.
  if (!current_.empty()) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = currentWidth_;
    bmi.bmiHeader.biHeight = currentHeight_;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    RECT src = source_;
    // An empty source rectangle stands for the whole picture.
    if (IsRectEmpty(&src)) src = {0, 0, currentWidth_, currentHeight_};
    SetStretchBltMode(dc, COLORONCOLOR);
    // Bottom-up DIB: the source rectangle's y is counted from the bottom row.
    StretchDIBits(dc, pic.left, pic.top, pic.right - pic.left, pic.bottom - pic.top, src.left,
                  currentHeight_ - src.bottom, src.right - src.left, src.bottom - src.top, current_.data(), &bmi,
                  DIB_RGB_COLORS, SRCCOPY);
  }
  // GDI may batch calls; flushing puts the picture on screen now instead of with some later call.
  GdiFlush();
  // Only a DC obtained here is released; one passed in remains the caller's.
  if (!hdc) ReleaseDC(window_, dc);
}

}  // namespace kplat
