/*
 * Runs the streaming thread of a source pin: it takes a buffer, has FillBuffer fill it and
 * delivers it, until a stop, the end of the stream or an error. Active starts the thread and
 * Inactive joins it; the stop event is their only signal to the loop.
 */
#include "source.h"

#include <wrl/client.h>

using Microsoft::WRL::ComPtr;

namespace dsk {

SourcePin::SourcePin(BaseFilter* filter, const wchar_t* name, const GUID* category)
    : OutputPin(filter, name, category) {
  // Manual reset: once set, the event stays set for every later check, until Active clears it for
  // the next start.
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

SourcePin::~SourcePin() {
  Inactive();
  if (stopEvent_) CloseHandle(stopEvent_);
}

HRESULT SourcePin::Active() {
  HRESULT hr = OutputPin::Active();
  if (FAILED(hr)) return hr;
  if (thread_) return S_OK;
  ResetEvent(stopEvent_);
  thread_ = CreateThread(nullptr, 0, &SourcePin::ThreadProc, this, 0, nullptr);
  return thread_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT SourcePin::Inactive() {
  if (thread_) {
    // Set before the decommit, so that when GetBuffer fails the loop already sees the stop.
    SetEvent(stopEvent_);
    // Decommitting releases a thread blocked in GetBuffer.
    if (allocator_) allocator_->Decommit();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  return OutputPin::Inactive();
}

bool SourcePin::WaitForStop(DWORD ms) { return WaitForSingleObject(stopEvent_, ms) == WAIT_OBJECT_0; }

bool SourcePin::StopRequested() const { return WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0; }

DWORD WINAPI SourcePin::ThreadProc(void* self) {
  HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  static_cast<SourcePin*>(self)->Loop();
  if (SUCCEEDED(co)) CoUninitialize();
  return 0;
}

void SourcePin::Loop() {
  OnThreadStart();
  bool downstreamRefused = false;
  while (!StopRequested()) {
    ComPtr<IMediaSample> sample;
    HRESULT hr = GetDeliveryBuffer(&sample);
    if (FAILED(hr)) {
      // Pauses between tries so that a refusing allocator does not make the loop spin.
      if (WaitForStop(5)) break;
      continue;
    }
    hr = FillBuffer(sample.Get());
    if (hr == S_OK) {
      if (downstreamRefused) continue;
      hr = Deliver(sample.Get());
      // S_FALSE: downstream wants no more samples until the next stop; keep pacing quietly.
      if (hr == S_FALSE) downstreamRefused = true;
      else if (FAILED(hr) && hr != VFW_E_WRONG_STATE && !StopRequested()) {
        if (WaitForStop(5)) break;
      }
    } else if (hr == S_FALSE) {
      // Gives the unused buffer back before the end of stream goes out.
      sample.Reset();
      DeliverEndOfStream();
      break;
    } else {
      if (!StopRequested()) filter_->NotifyEvent(EC_ERRORABORT, hr, 0);
      break;
    }
  }
  OnThreadStop();
}

}  // namespace dsk
