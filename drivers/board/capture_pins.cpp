/*
 * Produces the samples of the live video and audio pins. FillBuffer waits in WaitUntilRunning
 * until the filter runs, then until the next frame or chunk is due, renders it and stamps it from
 * its running number, not from the clock. A new run epoch resets those numbers through OnNewRun.
 * The video format is set through SetFormat while stopped and shapes negotiation, buffer size and
 * the pattern; audio takes its type from the board record and its tone period from the video frame
 * time.
 */
#include <algorithm>
#include <cstring>

#include "board.h"
#include "board_formats.h"
#include "capture_filter.h"

namespace kboard {

namespace {
constexpr DWORD kFourccYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr long kVideoBuffers = 6;  // Smart Tees copy into these while the renderers hold theirs
// Eight chunks of 20 ms hold 160 ms of sound; the same number is the lag at which FillBuffer
// starts skipping.
constexpr long kAudioBuffers = 8;
// A chunk is 960 samples at 48000 Hz, 882 at 44100 and 640 at 32000.
constexpr int kAudioChunksPerSecond = 50;
constexpr LONGLONG kHardwareQueue = 3;  // frames the board holds before it drops

dsk::MediaType VideoType(int width, int height, REFERENCE_TIME avg) {
  return dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, kFourccYuy2, width, height, 16, avg);
}
}  // namespace

// --- analog inputs ---

AnalogInputPin::AnalogInputPin(dsk::BaseFilter* filter, const wchar_t* name, const GUID& major, const GUID* category)
    : InputPin(filter, name, category), major_(major) {}

HRESULT AnalogInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == major_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// --- both live pins ---

LivePin::LivePin(CaptureFilter* filter, const wchar_t* name, const GUID* category)
    : SourcePin(filter, name, category), owner_(filter) {}

// epoch_ starts at -1, which no run uses, so the first run is always noticed. Comparing epochs
// also catches a pause and restart that both happened between two calls, when the running flag
// alone would look unchanged.
bool LivePin::WaitUntilRunning() {
  for (;;) {
    if (owner_->IsRunning()) {
      LONG e = owner_->RunEpoch();
      if (e != epoch_) {
        epoch_ = e;
        startQpc_ = owner_->RunQpc();
        OnNewRun();
      }
      return true;
    }
    if (WaitForStop(2)) return false;
  }
}

// Meaningful only after WaitUntilRunning has returned true and stored the start time.
LONGLONG LivePin::SinceRun() const { return QpcTo100ns(QpcNow() - startQpc_); }

// --- video ---

VideoCapturePin::VideoCapturePin(CaptureFilter* filter)
    : LivePin(filter, kestrel_board::kCapVideoOutPin, &PIN_CATEGORY_CAPTURE) {
  // The signal present at creation picks the first format, with 720x480 at 60 frames per second if
  // there is no known code. Later signal changes do not alter format_; only SetFormat does.
  const BoardFormat* f = nullptr;
  if (BoardRecord* b = filter->Record()) f = FormatByCode(CurrentCode(*b));
  int w = f ? f->width : 720, h = f ? f->height : 480;
  REFERENCE_TIME avg = f ? FrameDuration(*f) : 10000000 / 60;
  format_ = VideoType(w, h, avg);
  avg_ = avg;
}

STDMETHODIMP VideoCapturePin::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAMStreamConfig) return dsk::GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  return LivePin::QueryInterface(riid, ppv);
}

STDMETHODIMP VideoCapturePin::SetFormat(AM_MEDIA_TYPE* mt) {
  if (!mt) return E_POINTER;
  dsk::AutoLock lock(owner_->FilterLock());
  // The streaming thread uses the format and buffers sized from it, so neither may change under
  // it.
  if (owner_->State() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_YUY2 || mt->formattype != FORMAT_VideoInfo ||
      mt->cbFormat < sizeof(VIDEOINFOHEADER) || !mt->pbFormat)
    return VFW_E_INVALIDMEDIATYPE;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
  const BITMAPINFOHEADER& bi = vih->bmiHeader;
  // The width must be even because two YUY2 pixels share their chroma. The lower height limit also
  // refuses negative, top-down heights.
  if (bi.biWidth < 16 || bi.biWidth > 4096 || (bi.biWidth & 1) || bi.biHeight < 16 || bi.biHeight > 2304 ||
      bi.biBitCount != 16 || (bi.biCompression != kFourccYuy2))
    return VFW_E_INVALIDMEDIATYPE;
  // A frame time of 0 keeps the current one. The limits run from 41666 (240 per second) to 10 s,
  // which keeps avg nonzero for the divisions in FillBuffer.
  REFERENCE_TIME avg = vih->AvgTimePerFrame ? vih->AvgTimePerFrame : avg_.load();
  if (avg < 10000000 / 240 || avg > 100000000) return VFW_E_INVALIDMEDIATYPE;

  dsk::MediaType next = VideoType(bi.biWidth, bi.biHeight, avg);
  if (IsConnected()) {
    // The connected pin is asked before anything is stored, so a refusal leaves the old format in
    // effect.
    if (peer_->QueryAccept(&next) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  }
  format_ = next;
  avg_ = avg;
  owner_->PublishFormat(bi.biWidth, bi.biHeight, avg);
  // The new format must already be stored here, because reconnecting checks types against format_.
  if (IsConnected() && owner_->Graph()) return owner_->Graph()->Reconnect(this);
  return S_OK;
}

STDMETHODIMP VideoCapturePin::GetFormat(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  dsk::AutoLock lock(owner_->FilterLock());
  *mt = dsk::CreateTaskMediaType(format_);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP VideoCapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = kBoardFormatCount;
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP VideoCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
  if (!mt || !caps) return E_POINTER;
  if (index < 0) return E_INVALIDARG;
  // The index counts from 0, unlike BoardFormat::index, so 18 is 1080p60; S_FALSE marks the end of
  // the list.
  if (index >= kBoardFormatCount) return S_FALSE;
  const BoardFormat& f = kBoardFormats[index];
  *mt = dsk::CreateTaskMediaType(VideoType(f.width, f.height, FrameDuration(f)));
  if (!*mt) return E_OUTOFMEMORY;
  VIDEO_STREAM_CONFIG_CAPS c = {};
  c.guid = FORMAT_VideoInfo;
  c.InputSize = {f.width, f.height};
  c.MinCroppingSize = c.MaxCroppingSize = c.InputSize;
  c.CropGranularityX = c.CropGranularityY = 1;
  c.CropAlignX = c.CropAlignY = 1;
  c.MinOutputSize = {16, 16};
  c.MaxOutputSize = {1920, 1080};
  c.OutputGranularityX = 2;
  c.OutputGranularityY = 1;
  c.MinFrameInterval = 10000000 / 60;
  c.MaxFrameInterval = 10000000;
  c.MinBitsPerSecond = 16 * 16 * 16;
  // The product is 1990656000, which still fits a signed 32-bit integer.
  c.MaxBitsPerSecond = 1920 * 1080 * 16 * 60;
  std::memcpy(caps, &c, sizeof c);
  return S_OK;
}

// The frame rate is not compared. A type with another rate is accepted, but the timestamps still
// follow avg_.
HRESULT VideoCapturePin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  dsk::VideoFormat want, have;
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_YUY2 || mt.formattype != FORMAT_VideoInfo)
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (!dsk::GetVideoFormat(mt, want) || !dsk::GetVideoFormat(format_, have)) return VFW_E_TYPE_NOT_ACCEPTED;
  return (want.width == have.width && want.height == have.height && want.bitCount == 16) ? S_OK
                                                                                         : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VideoCapturePin::GetMediaType(int index, dsk::MediaType& mt) {
  if (index != 0) return VFW_S_NO_MORE_ITEMS;
  mt = format_;
  return S_OK;
}

HRESULT VideoCapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  dsk::VideoFormat vf;
  dsk::GetVideoFormat(format_, vf);
  return dsk::RequestBuffers(alloc, request, kVideoBuffers, vf.width * vf.height * 2);
}

void VideoCapturePin::OnThreadStart() {
  dsk::VideoFormat vf;
  dsk::GetVideoFormat(format_, vf);
  const BoardFormat* f = nullptr;
  if (BoardRecord* b = owner_->Record()) f = FormatByCode(CurrentCode(*b));
  // More than 576 lines selects the HD setting. The signal's height decides if its code is known,
  // so a 1080i signal captured at 720x480 still counts as HD.
  pattern_.Configure(vf.width, vf.height, f ? f->height > 576 : vf.height > 576, avg_);
}

HRESULT VideoCapturePin::FillBuffer(IMediaSample* sample) {
  const REFERENCE_TIME avg = avg_;
  LONGLONG now = 0;
  for (;;) {
    if (!WaitUntilRunning()) return VFW_E_WRONG_STATE;
    now = SinceRun();
    LONGLONG due = frame_ * avg;
    // 10000 units are one millisecond. Any longer wait below is thus at least 1 ms, and the loop
    // then checks again, since a pause or new run may have changed the due time.
    if (now + 10000 > due) break;  // due within a millisecond
    if (WaitForStop(static_cast<DWORD>((due - now) / 10000))) return VFW_E_WRONG_STATE;
  }
  BoardRecord* b = owner_->Record();
  // The board queues a few frames; frames older than that, because downstream held every
  // buffer meanwhile, are lost. A shorter hiccup is caught up with the right timestamps.
  LONGLONG late = (now - frame_ * avg) / avg;
  // With avg 166666, frame 10 is due at 1666660; at 2700000 it is 6 frames late, so frame_ becomes
  // 16 and 6 drops are counted. Up to 3 late frames are delivered back to back instead. A slow
  // start does not count as loss.
  if (late > kHardwareQueue && !first_) {
    frame_ += late;
    if (b) InterlockedExchangeAdd(&b->framesDropped, static_cast<LONG>(late));
  }

  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const int w = pattern_.Width(), h = pattern_.Height();
  const long need = static_cast<long>(w) * h * 2;
  if (sample->GetSize() < need) return E_FAIL;
  LONG code = (b && b->present) ? CurrentCode(*b) : 0;
  // Without a signal the pin still delivers black frames at the normal pace, and they count as
  // delivered.
  if (!b || !b->present || b->signalMode == kSignalOff) {
    FillBlackYuy2(data, w * 2, w, h);
  } else {
    const BoardFormat* f = FormatByCode(code);
    bool hd = f ? f->height > 576 : h > 576;
    // The pattern is configured again only when the signal crosses between SD and HD during a run.
    if (hd != pattern_.Bt709()) pattern_.Configure(w, h, hd, avg);
    pattern_.Render(data, w * 2, frame_, f && f->interlaced, f ? f->name : "--");
  }
  // Times derive from the frame number, so they carry no jitter, and lost frames leave a gap of
  // exactly their length.
  REFERENCE_TIME start = frame_ * avg, stop = start + avg;
  sample->SetTime(&start, &stop);
  LONGLONG mstart = frame_, mstop = frame_ + 1;
  sample->SetMediaTime(&mstart, &mstop);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(first_ ? TRUE : FALSE);
  sample->SetPreroll(FALSE);
  sample->SetActualDataLength(need);
  first_ = false;
  ++frame_;
  if (b) InterlockedIncrement(&b->framesDelivered);
  return S_OK;
}

// --- audio ---

AudioCapturePin::AudioCapturePin(CaptureFilter* filter)
    : LivePin(filter, kestrel_board::kCapAudioOutPin) {}

// The type follows the board's settings at the time of the call: code 3 or no record gives 48000
// Hz, and a nonzero audioWidth gives 24 bits.
HRESULT AudioCapturePin::GetMediaType(int index, dsk::MediaType& mt) {
  if (index != 0) return VFW_S_NO_MORE_ITEMS;
  BoardRecord* b = owner_->Record();
  DWORD rate = AudioRateOf(b ? b->audioCode : 3);
  WORD bits = (b && b->audioWidth) ? 24 : 16;
  mt = dsk::MakePcmType(rate, bits, 2);
  return S_OK;
}

HRESULT AudioCapturePin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  dsk::MediaType ours;
  GetMediaType(0, ours);
  return dsk::MediaTypesEqual(ours, mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AudioCapturePin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) {
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt_.pbFormat);
  // The extra sample leaves room for chunks that round up. For 48000 Hz, 16-bit stereo this is 961
  // * 4 = 3844 bytes.
  long need = static_cast<long>(wf->nSamplesPerSec / kAudioChunksPerSecond + 1) * wf->nBlockAlign;
  return dsk::RequestBuffers(alloc, request, kAudioBuffers, need);
}


HRESULT AudioCapturePin::FillBuffer(IMediaSample* sample) {
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt_.pbFormat);
  const DWORD rate = wf->nSamplesPerSec;
  int64_t first = 0, last = 0;
  bool skipped = false;
  for (;;) {
    if (!WaitUntilRunning()) return VFW_E_WRONG_STATE;
    // Both ends come from the chunk number, so rounding does not add up and each chunk starts
    // where the last one ended.
    first = chunk_ * rate / kAudioChunksPerSecond;
    last = (chunk_ + 1) * rate / kAudioChunksPerSecond;
    LONGLONG now = SinceRun();
    LONGLONG due = last * 10000000 / rate;  // a chunk is complete once its last sample is in
    if (now + 10000 > due) {
      // At 170 ms past due this gives 8, so eight chunks are skipped and the times are worked out
      // again. Shorter delays are caught up without loss, and skipped audio is not added to
      // framesDropped.
      LONGLONG late = (now - due) * kAudioChunksPerSecond / 10000000;
      if (late >= kAudioBuffers) {
        chunk_ += late;
        skipped = true;
        continue;
      }
      break;
    }
    if (WaitForStop(static_cast<DWORD>((due - now) / 10000))) return VFW_E_WRONG_STATE;
  }
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const int count = static_cast<int>(last - first);
  const long bytes = static_cast<long>(count) * wf->nBlockAlign;
  if (sample->GetSize() < bytes) return E_FAIL;
  BoardRecord* b = owner_->Record();
  bool silent = !b || !b->present || b->signalMode == kSignalOff;
  REFERENCE_TIME frame = owner_->VideoFrameTime();
  // The tone's second is a whole number of video frames: 333666 rounds to 30 frames, or 10009980
  // units. The outer max keeps at least one frame for very slow rates, and the inner one avoids
  // dividing by zero.
  REFERENCE_TIME second = frame * std::max(1, static_cast<int>((10000000 + frame / 2) / std::max<REFERENCE_TIME>(frame, 1)));
  RenderTone(data, first, count, rate, wf->wBitsPerSample, second, silent);
  REFERENCE_TIME start = first * 10000000 / rate, stop = last * 10000000 / rate;
  sample->SetTime(&start, &stop);
  LONGLONG mstart = first, mstop = last;
  sample->SetMediaTime(&mstart, &mstop);
  sample->SetSyncPoint(TRUE);
  // Marks the start of a run and the first chunk after a skip, where the samples do not follow on
  // from the previous ones.
  sample->SetDiscontinuity((chunk_ == 0 || skipped) ? TRUE : FALSE);
  sample->SetActualDataLength(bytes);
  ++chunk_;
  return S_OK;
}

}  // namespace kboard
