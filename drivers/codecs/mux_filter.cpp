/*
 * Common part of the filters that write one video and one audio input to a file, with the
 * container format left to the derived class's Start, Write and Finish. Pausing creates the file
 * and starts the container, and each sample then passes from its pin through Deliver to Write. The
 * file is finished when every connected input has ended, or at stop if that comes first. muxLock_
 * serialises these steps, since the pins may be fed from different threads. After a failure
 * samples are refused until a new file is started.
 */
#include "mux_filter.h"

#include <algorithm>

namespace kcodecs {

MuxInputPin::MuxInputPin(MuxFilter* owner, const wchar_t* name, bool video)
    : InputPin(owner, name), owner_(owner), video_(video) {}

HRESULT MuxInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  if (video_) return mt.majortype == MEDIATYPE_Video && mt.subtype == owner_->VideoSubtype() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return mt.majortype == MEDIATYPE_Audio && mt.subtype == owner_->AudioSubtype() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP MuxInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return owner_->Deliver(video_, sample);
}

STDMETHODIMP MuxInputPin::EndOfStream() {
  if (CheckStreaming() != S_OK) return S_OK;
  InputPin::EndOfStream();
  // Set before the call below, which checks whether the connected pins have ended.
  ended_ = true;
  owner_->InputEnded();
  return S_OK;
}

STDMETHODIMP MuxInputPin::BeginFlush() { return InputPin::BeginFlush(); }

STDMETHODIMP MuxInputPin::EndFlush() {
  // A flush cancels an earlier end of stream, as more data may follow it.
  ended_ = false;
  return InputPin::EndFlush();
}

MuxFilter::MuxFilter(const CLSID& clsid, const GUID& videoSubtype, const GUID& audioSubtype)
    : BaseFilter(clsid), videoSubtype_(videoSubtype), audioSubtype_(audioSubtype) {
  video_ = static_cast<MuxInputPin*>(AddPin(new MuxInputPin(this, L"Video In", true)));
  audio_ = static_cast<MuxInputPin*>(AddPin(new MuxInputPin(this, L"Audio In", false)));
}

HRESULT MuxFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IFileSinkFilter) return dsk::GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IConfigAviMux) return dsk::GetInterface(static_cast<IConfigAviMux*>(this), ppv);
  if (riid == IID_IConfigInterleaving) return dsk::GetInterface(static_cast<IConfigInterleaving*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return dsk::GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return BaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP MuxFilter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  if (!name) return E_POINTER;
  if (!*name) return E_INVALIDARG;
  dsk::AutoLock lock(lock_);
  // The name is read when the file is created and again if a failed start deletes it, so it may
  // change only while stopped.
  if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
  fileName_ = name;
  return S_OK;
}

STDMETHODIMP MuxFilter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) {
  if (!name) return E_POINTER;
  dsk::AutoLock lock(lock_);
  *name = nullptr;
  // The type is filled in even when no name is set and the call goes on to return E_FAIL.
  if (mt) {
    ZeroMemory(mt, sizeof(*mt));
    mt->majortype = MEDIATYPE_Stream;
  }
  if (fileName_.empty()) return E_FAIL;
  // One more character for the terminator. The caller frees the string with CoTaskMemFree.
  const size_t bytes = (fileName_.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*name) return E_OUTOFMEMORY;
  CopyMemory(*name, fileName_.c_str(), bytes);
  return S_OK;
}

STDMETHODIMP MuxFilter::SetMasterStream(LONG stream) {
  if (stream < -1 || stream > 1) return E_INVALIDARG;
  masterStream_ = stream;
  return S_OK;
}

STDMETHODIMP MuxFilter::GetMasterStream(LONG* stream) {
  if (!stream) return E_POINTER;
  *stream = masterStream_;
  return S_OK;
}

STDMETHODIMP MuxFilter::SetOutputCompatibilityIndex(BOOL oldIndex) {
  oldIndex_ = oldIndex;  // the containers written here have no AVI index
  return S_OK;
}

STDMETHODIMP MuxFilter::GetOutputCompatibilityIndex(BOOL* oldIndex) {
  if (!oldIndex) return E_POINTER;
  *oldIndex = oldIndex_;
  return S_OK;
}

STDMETHODIMP MuxFilter::put_Mode(InterleavingMode mode) {
  if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
  mode_ = mode;  // every mode interleaves by time here
  return S_OK;
}

STDMETHODIMP MuxFilter::get_Mode(InterleavingMode* mode) {
  if (!mode) return E_POINTER;
  *mode = mode_;
  return S_OK;
}

STDMETHODIMP MuxFilter::put_Interleaving(const REFERENCE_TIME* interleave, const REFERENCE_TIME* preroll) {
  if (!interleave || !preroll) return E_POINTER;
  if (*interleave < 0 || *preroll < 0) return E_INVALIDARG;
  // OnPause reads this when it creates a file, so a change made while writing waits for the next
  // one.
  interleave_ = *interleave;
  preroll_ = *preroll;
  return S_OK;
}

STDMETHODIMP MuxFilter::get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) {
  if (!interleave || !preroll) return E_POINTER;
  *interleave = interleave_;
  *preroll = preroll_;
  return S_OK;
}

HRESULT MuxFilter::OnPause() {
  dsk::AutoLock lock(muxLock_);
  // Pausing also happens in the middle of a run. Returning here keeps the open file, or one
  // already completed in this run, from being created again.
  if (writing_ || completed_) return S_OK;
  if (!video_->IsConnected() && !audio_->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (fileName_.empty()) return E_FAIL;
  const DWORD error = file_.Create(fileName_);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  // The interleaving time is how long a piece of the file may grow before it is cut.
  const uint32_t fragmentMs = static_cast<uint32_t>(std::clamp<REFERENCE_TIME>(interleave_ / 10000, 250, 5000));
  // A null type tells Start that the track is absent.
  const AM_MEDIA_TYPE* vt = video_->IsConnected() ? &video_->CurrentMediaType() : nullptr;
  const AM_MEDIA_TYPE* at = audio_->IsConnected() ? &audio_->CurrentMediaType() : nullptr;
  if (!Start(file_, vt, at, fragmentMs)) {
    // The file is closed and removed so that a failed start leaves no stub behind.
    file_.Close();
    DeleteFileW(fileName_.c_str());
    return E_FAIL;
  }
  writing_ = true;
  failed_ = false;
  lastTime_[0] = lastTime_[1] = kNoTime;
  video_->Reset();
  audio_->Reset();
  return S_OK;
}

HRESULT MuxFilter::OnStop() {
  dsk::AutoLock lock(muxLock_);
  FinishFile();
  // Lets the next pause start a new file.
  completed_ = false;
  return S_OK;
}

// Called with muxLock_ held, from both InputEnded and OnStop; writing_ makes the second call do
// nothing. Finish comes before Close because the container may still have data to write.
void MuxFilter::FinishFile() {
  if (!writing_) return;
  Finish();
  file_.Close();
  writing_ = false;
}

// Reports only the first failure, so the graph gets one abort event per file.
void MuxFilter::Fail(HRESULT hr) {
  if (failed_) return;
  failed_ = true;
  NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT MuxFilter::Deliver(bool video, IMediaSample* sample) {
  dsk::AutoLock lock(muxLock_);
  // After a failure the upstream filter gets an error, whereas samples arriving while no file is
  // open are dropped quietly.
  if (!writing_ || failed_) return failed_ ? E_FAIL : S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_UNEXPECTED;
  const long length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  REFERENCE_TIME& last = lastTime_[video ? 0 : 1];
  // A sample without a time goes just after the previous one, or at zero if it is the track's
  // first.
  if (FAILED(sample->GetTime(&start, &stop))) start = last == kNoTime ? 0 : last + 1;
  // Times must rise within a track; a sample that goes back is moved just past the last one.
  // (They may begin before zero: an encoder's priming.)
  if (last != kNoTime && start <= last) start = last + 1;
  last = start;
  if (!Write(video, {data, static_cast<size_t>(length)}, start, sample->IsSyncPoint() == S_OK)) {
    Fail(E_FAIL);
    return E_FAIL;
  }
  return S_OK;
}

void MuxFilter::InputEnded() {
  dsk::AutoLock lock(muxLock_);
  // An unconnected input never ends, so it must not hold up completion.
  if ((video_->IsConnected() && !video_->Ended()) || (audio_->IsConnected() && !audio_->Ended())) return;
  FinishFile();
  completed_ = true;
  // Sent after the file is closed, so an application waiting for completion finds it finished.
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

}  // namespace kcodecs
