// The Smart Tee stand-in: "Capture" passes every upstream sample on, with its times, on the
// upstream's thread; "Preview" gets a copy without times from a thread of its own and
// skips frames while its downstream is busy, so nothing the preview does can slow down,
// block or starve the capture stream.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

#include "dshowkit/filter.h"
#include "dshowkit/pin.h"

namespace kplat {

class SmartTee;

class TeeInputPin : public dsk::InputPin {
public:
  TeeInputPin(SmartTee* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  IMemAllocator* UpstreamAllocator() const { return allocator_.Get(); }

private:
  SmartTee* owner_;
};

// Hands the upstream's own samples (and allocator) to its downstream.
class TeeCapturePin : public dsk::OutputPin {
public:
  TeeCapturePin(SmartTee* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT DecideAllocator(IMemInputPin* input, IMemAllocator** result) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT BreakConnect() override;
  // Upstream thread.
  HRESULT Pass(IMediaSample* sample);

private:
  SmartTee* owner_;
  bool passThrough_ = false;  // downstream took the upstream's allocator
};

// Copies into buffers of its own and delivers them from its thread.
class TeePreviewPin : public dsk::OutputPin {
public:
  TeePreviewPin(SmartTee* filter);
  ~TeePreviewPin() override;
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // Upstream thread: never waits for the preview's downstream.
  void Offer(IMediaSample* sample);
  void QueueEndOfStream();
  void Flush(bool begin);
  long Dropped() const { return dropped_; }

private:
  static DWORD WINAPI ThreadMain(void* self);
  void Loop();

  SmartTee* owner_;
  dsk::CritSec slotLock_;
  IMediaSample* slot_ = nullptr;  // a filled copy waiting for the thread (owned)
  bool eosPending_ = false;
  HANDLE wake_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> quit_{false};
  std::atomic<bool> flushing_{false};
  std::atomic<long> dropped_{0};
};

class SmartTee : public dsk::BaseFilter {
public:
  SmartTee();
  static HRESULT Create(REFIID riid, void** ppv);
  TeeInputPin* Input() { return input_; }
  TeeCapturePin* CapturePin() { return capture_; }
  TeePreviewPin* PreviewPin() { return preview_; }

private:
  TeeInputPin* input_;
  TeeCapturePin* capture_;
  TeePreviewPin* preview_;
};

}  // namespace kplat
