/*
 * Implements the COM side of one simulated board: it creates the pins, answers property, decoder
 * and proc amp calls, and records when the graph runs. Values of the board itself live in the
 * shared BoardRecord and are visible to other processes, while proc amp, TV format and run timing
 * belong to this filter object. OnRun, OnPause and OnStop maintain the running flag, epoch and
 * times that the pins poll to start and pace their output. The video pin reports its format back
 * through PublishFormat.
 */
#include "capture_filter.h"

#include <cstring>

#include "board_formats.h"
#include "board.h"

namespace kboard {

LONGLONG QpcNow() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

// Whole seconds and the remainder are converted apart, because ticks * 10000000 would overflow 64
// bits after about 25.6 hours of ticks at 10 MHz. At that frequency 25000000 ticks give 20000000 +
// 5000000, which is 2.5 s.
LONGLONG QpcTo100ns(LONGLONG ticks) {
  static const LONGLONG freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return ticks / freq * 10000000 + (ticks % freq) * 10000000 / freq;
}

namespace {

struct ProcAmpRange {
  long min, max, step, def;
};
// Indexed by VideoProcAmpProperty (Brightness .. Gain).
constexpr ProcAmpRange kProcAmp[10] = {
    {-100, 100, 1, 0}, {0, 200, 1, 100}, {-180, 180, 1, 0}, {0, 200, 1, 100}, {0, 100, 1, 50},
    {1, 500, 1, 100},  {0, 1, 1, 1},     {2800, 6500, 10, 6500}, {0, 1, 1, 0}, {0, 100, 1, 0},
};

}  // namespace

// board_ must be set before the pins are made, since the video pin's constructor reads this
// filter's board record to choose its first format.
CaptureFilter::CaptureFilter(int board) : BaseFilter(CaptureClsid(board)), board_(board) {
  AddPin(new AnalogInputPin(this, kestrel_board::kCapVideoInPin, MEDIATYPE_AnalogVideo, &PIN_CATEGORY_ANALOGVIDEOIN));
  AddPin(new AnalogInputPin(this, kestrel_board::kCapAudioInPin, MEDIATYPE_AnalogAudio, nullptr));
  video_ = static_cast<VideoCapturePin*>(AddPin(new VideoCapturePin(this)));
  audio_ = static_cast<AudioCapturePin*>(AddPin(new AudioCapturePin(this)));
  for (int i = 0; i < 10; ++i) {
    procAmp_[i][0] = kProcAmp[i].def;
    procAmp_[i][1] = VideoProcAmp_Flags_Manual;
  }
}

// After this destructor the run state that the pins poll is gone, and virtual calls no longer
// reach this class's OnStop.
CaptureFilter::~CaptureFilter() {
  // Pins with threads go first, while the filter is still whole.
  Stop();
}

// Each interface is a separate base with its own vtable, so the cast must name the base that
// matches the requested id.
HRESULT CaptureFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IKsPropertySet) return dsk::GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  if (riid == IID_IAMAnalogVideoDecoder) return dsk::GetInterface(static_cast<IAMAnalogVideoDecoder*>(this), ppv);
  if (riid == IID_IAMVideoProcAmp) return dsk::GetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return dsk::GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == kBoardFilterIid) return dsk::GetInterface(static_cast<IKestrelBoardFilter*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// VFW_S_CANT_CUE tells the graph not to wait for a first sample while paused, as none comes before
// the filter runs. Failures and other states pass through unchanged, and *state is read only after
// success.
STDMETHODIMP CaptureFilter::GetState(DWORD timeoutMs, FILTER_STATE* state) {
  HRESULT hr = BaseFilter::GetState(timeoutMs, state);
  return (SUCCEEDED(hr) && *state == State_Paused) ? VFW_S_CANT_CUE : hr;
}

// The counters, start time and epoch are set before running_, so a pin thread that sees the flag
// also sees the new run's values. Running again after a pause counts as a new run with timestamps
// from zero, while a call during a run changes nothing.
HRESULT CaptureFilter::OnRun(REFERENCE_TIME) {
  if (!running_) {
    if (BoardRecord* b = Record()) {
      InterlockedExchange(&b->framesDelivered, 0);
      InterlockedExchange(&b->framesDropped, 0);
    }
    runQpc_ = QpcNow();
    ++runEpoch_;
    running_ = true;
  }
  return S_OK;
}

// The stop time is stored before the flag is cleared, so an elapsed-time read that finds the
// filter halted uses the right end point.
HRESULT CaptureFilter::OnPause() {
  if (running_) stopQpc_ = QpcNow();
  running_ = false;
  return S_OK;
}

// When a pause came first, running_ is already false and the earlier stop time stands; time spent
// paused is not counted.
HRESULT CaptureFilter::OnStop() {
  if (running_) stopQpc_ = QpcNow();
  running_ = false;
  return S_OK;
}

// Narrowing avg to LONG loses nothing for formats from SetFormat, which allows at most 100000000.
// Without a board record the call does nothing.
void CaptureFilter::PublishFormat(LONG width, LONG height, REFERENCE_TIME avg) {
  if (BoardRecord* b = Record()) {
    InterlockedExchange(&b->width, width);
    InterlockedExchange(&b->height, height);
    InterlockedExchange(&b->avgTimePerFrame, static_cast<LONG>(avg));
  }
}

REFERENCE_TIME CaptureFilter::VideoFrameTime() const { return video_->FrameTime(); }

// --- board property set ---

namespace {

// Together with WritableProperty this defines which ids exist. A new property needs an entry in
// one of the two and a case in Get, otherwise it is refused or reads as 0.
bool ReadOnlyProperty(DWORD id) {
  switch (id) {
    case kestrel_board::kPropBoardId:
    case kestrel_board::kPropFramesDelivered:
    case kestrel_board::kPropFramesDropped:
    case kestrel_board::kPropElapsedTime:
    case kestrel_board::kPropAudioRate:
    case kestrel_board::kPropBoardId2:
    case kestrel_board::kPropTrigger:
      return true;
    default:
      return false;
  }
}

bool WritableProperty(DWORD id) {
  return id == kestrel_board::kPropOpenMarker || id == kestrel_board::kPropAudioWidth ||
         id == kestrel_board::kPropIdHandshake;
}

}  // namespace

// The instance arguments are ignored. Bytes beyond the first LONG are ignored too, and the value
// is copied with memcpy because the caller's buffer may not be aligned.
STDMETHODIMP CaptureFilter::Set(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataLen) {
  if (set != kestrel_board::kBoardPropertySet) return E_PROP_SET_UNSUPPORTED;
  if (!WritableProperty(id)) return E_PROP_ID_UNSUPPORTED;
  if (!data) return E_POINTER;
  if (dataLen < sizeof(LONG)) return E_INVALIDARG;
  BoardRecord* b = Record();
  if (!b) return E_FAIL;
  LONG value;
  std::memcpy(&value, data, sizeof value);
  switch (id) {
    case kestrel_board::kPropOpenMarker: InterlockedExchange(&b->openMarker, value); break;
    // Any nonzero value is stored as 1. The audio pin reads it when it offers a type, so a
    // connected stream keeps its sample width until it is negotiated again.
    case kestrel_board::kPropAudioWidth: InterlockedExchange(&b->audioWidth, value ? 1 : 0); break;
    case kestrel_board::kPropIdHandshake: InterlockedExchange(&b->handshake, value); break;
  }
  return S_OK;
}

STDMETHODIMP CaptureFilter::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataLen, DWORD* returned) {
  if (set != kestrel_board::kBoardPropertySet) return E_PROP_SET_UNSUPPORTED;
  if (!ReadOnlyProperty(id) && !WritableProperty(id)) return E_PROP_ID_UNSUPPORTED;
  if (!data) return E_POINTER;
  BoardRecord* b = Record();
  if (!b) return E_FAIL;
  // Elapsed time is the one 64-bit property, so it has its own size check and leaves before the
  // LONG path.
  if (id == kestrel_board::kPropElapsedTime) {
    if (dataLen < sizeof(ULONGLONG)) return E_INVALIDARG;
    ULONGLONG elapsed = 0;
    LONGLONG start = runQpc_;
    // Measures up to now during a run and up to the stop time afterwards, so a run paused after 2
    // s keeps reading 20000000. A start of 0 means the filter has not run yet, and the result
    // stays 0.
    if (start) elapsed = static_cast<ULONGLONG>(QpcTo100ns((running_ ? QpcNow() : stopQpc_.load()) - start));
    std::memcpy(data, &elapsed, sizeof elapsed);
    if (returned) *returned = sizeof elapsed;
    return S_OK;
  }
  if (dataLen < sizeof(LONG)) return E_INVALIDARG;
  LONG value = 0;
  switch (id) {
    // Each board reports its own id: board 2 gives the base value plus 2.
    case kestrel_board::kPropBoardId: value = kestrel_board::kBoardIdValue + board_; break;
    case kestrel_board::kPropOpenMarker: value = b->openMarker; break;
    case kestrel_board::kPropFramesDelivered: value = b->framesDelivered; break;
    case kestrel_board::kPropFramesDropped: value = b->framesDropped; break;
    case kestrel_board::kPropAudioWidth: value = b->audioWidth; break;
    case kestrel_board::kPropAudioRate: value = b->audioCode; break;
    case kestrel_board::kPropIdHandshake: value = b->handshake; break;
    // The second identification reads as 0 outside the handshake.
    case kestrel_board::kPropBoardId2: value = b->handshake ? kestrel_board::kBoardId2Value : 0; break;
    case kestrel_board::kPropTrigger: value = b->trigger; break;
  }
  std::memcpy(data, &value, sizeof value);
  if (returned) *returned = sizeof value;
  return S_OK;
}

// A null support pointer is allowed and merely asks whether the id exists.
STDMETHODIMP CaptureFilter::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != kestrel_board::kBoardPropertySet) return E_PROP_SET_UNSUPPORTED;
  if (!ReadOnlyProperty(id) && !WritableProperty(id)) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_GET | (WritableProperty(id) ? KSPROPERTY_SUPPORT_SET : 0);
  return S_OK;
}

// --- IAMAnalogVideoDecoder ---

STDMETHODIMP CaptureFilter::get_AvailableTVFormats(long* formats) {
  if (!formats) return E_POINTER;
  *formats = AnalogVideo_NTSC_M | AnalogVideo_PAL_B;
  return S_OK;
}

// Exactly one of the two standards is accepted, not a mask of both. The value is only stored for
// get_TVFormat; the reported signal comes from the board record.
STDMETHODIMP CaptureFilter::put_TVFormat(long format) {
  if (format != AnalogVideo_NTSC_M && format != AnalogVideo_PAL_B) return E_INVALIDARG;
  tvFormat_ = format;
  return S_OK;
}

STDMETHODIMP CaptureFilter::get_TVFormat(long* format) {
  if (!format) return E_POINTER;
  *format = tvFormat_;
  return S_OK;
}

// An unstable signal also counts as locked; only a missing board or a signal that is off gives 0.
STDMETHODIMP CaptureFilter::get_HorizontalLocked(long* locked) {
  if (!locked) return E_POINTER;
  BoardRecord* b = Record();
  if (!b) return E_FAIL;
  *locked = (b->present && b->signalMode != kSignalOff) ? 1 : 0;
  return S_OK;
}

STDMETHODIMP CaptureFilter::put_VCRHorizontalLocking(long locking) {
  vcrLocking_ = locking;
  return S_OK;
}

STDMETHODIMP CaptureFilter::get_VCRHorizontalLocking(long* locking) {
  if (!locking) return E_POINTER;
  *locking = vcrLocking_;
  return S_OK;
}

// Returns the board's format code, not a literal line count: 1108060 for 1080p60, for example. An
// absent board gives 0, the same as no signal.
STDMETHODIMP CaptureFilter::get_NumberOfLines(long* lines) {
  if (!lines) return E_POINTER;
  BoardRecord* b = Record();
  if (!b) return E_FAIL;
  *lines = b->present ? CurrentCode(*b) : 0;
  return S_OK;
}

STDMETHODIMP CaptureFilter::put_OutputEnable(long enable) {
  outputEnable_ = enable;
  return S_OK;
}

STDMETHODIMP CaptureFilter::get_OutputEnable(long* enable) {
  if (!enable) return E_POINTER;
  *enable = outputEnable_;
  return S_OK;
}

// --- IAMVideoProcAmp: stored, not applied to the picture ---

STDMETHODIMP CaptureFilter::GetRange(long prop, long* min, long* max, long* step, long* def, long* flags) {
  // The property number indexes the table, so it is checked before anything is read.
  if (prop < 0 || prop >= 10) return E_PROP_ID_UNSUPPORTED;
  if (!min || !max || !step || !def || !flags) return E_POINTER;
  *min = kProcAmp[prop].min;
  *max = kProcAmp[prop].max;
  *step = kProcAmp[prop].step;
  *def = kProcAmp[prop].def;
  *flags = VideoProcAmp_Flags_Manual;
  return S_OK;
}

// Only the range is enforced, not the step: property 7 accepts 2805 although its step is 10. The
// lock keeps value and flags a matching pair for Get.
STDMETHODIMP CaptureFilter::Set(long prop, long value, long flags) {
  if (prop < 0 || prop >= 10) return E_PROP_ID_UNSUPPORTED;
  if (value < kProcAmp[prop].min || value > kProcAmp[prop].max) return E_INVALIDARG;
  dsk::AutoLock lock(lock_);
  procAmp_[prop][0] = value;
  procAmp_[prop][1] = flags;
  return S_OK;
}

STDMETHODIMP CaptureFilter::Get(long prop, long* value, long* flags) {
  if (prop < 0 || prop >= 10) return E_PROP_ID_UNSUPPORTED;
  if (!value || !flags) return E_POINTER;
  dsk::AutoLock lock(lock_);
  *value = procAmp_[prop][0];
  *flags = procAmp_[prop][1];
  return S_OK;
}

}  // namespace kboard
