// A 59.94 fps YUY2 push source for the platform suites. It tells apart the samples its
// downstream took (S_OK) from those refused, notes the longest Receive, and lets the test
// choose each frame's luma.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <cstring>

#include "dshowkit/filter.h"
#include "dshowkit/media_type.h"
#include "dshowkit/pin.h"

namespace ktest {

// Generates flat grey frames on a worker thread and pushes them downstream at a fixed rate,
// counting how each delivery ends. Active starts the thread and Inactive stops and joins it, while
// Loop waits for each frame's due time, fills a buffer and delivers it. The test steers the
// running loop and reads its results through the public atomics; sinkStopped is a plain pointer,
// so it should be set before the thread starts.
constexpr REFERENCE_TIME kFrame5994 = 166833;
constexpr int kPacedWidth = 320, kPacedHeight = 240;
inline const CLSID kPacedSourceClsid = {0x6b1e0a01, 0x33c2, 0x4c55, {0x9a, 0x11, 0x5e, 0x20, 0x7e, 0x54, 0x61, 0x01}};

class PacedPin : public dsk::OutputPin {
public:
  PacedPin(dsk::BaseFilter* f, long buffers) : OutputPin(f, L"Out"), buffers_(buffers) {
    QueryPerformanceFrequency(&freq_);
    // Manual reset: once set it stays set, so whichever wait in Loop comes next sees it. Active
    // has to reset it before a new thread starts.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~PacedPin() override {
    // The thread uses this object and stop_, so it must be joined before the handle is closed.
    Inactive();
    CloseHandle(stop_);
  }
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
    return mt.subtype == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    mt = dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), kPacedWidth, kPacedHeight, 16,
                                kFrame5994);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override {
    ALLOCATOR_PROPERTIES want = request;
    want.cBuffers = buffers_;
    want.cbBuffer = kPacedWidth * kPacedHeight * 2;
    if (want.cbAlign == 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES got{};
    HRESULT hr = alloc->SetProperties(&want, &got);
    return FAILED(hr) ? hr : (got.cBuffers == buffers_ ? S_OK : E_FAIL);
  }
  HRESULT Active() override {
    HRESULT hr = OutputPin::Active();
    // A second call while the thread runs keeps that thread.
    if (FAILED(hr) || thread_) return hr;
    ResetEvent(stop_);
    thread_ = CreateThread(nullptr, 0, &PacedPin::Main, this, 0, nullptr);
    return thread_ ? S_OK : E_FAIL;
  }
  HRESULT Inactive() override {
    if (thread_) {
      SetEvent(stop_);
      // Frees a thread blocked in GetDeliveryBuffer, which then fails and finds stop_ already set.
      // Without this the endless wait below could hang when no buffer comes back.
      if (allocator_) allocator_->Decommit();
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    return OutputPin::Inactive();
  }

  // Set by the test: true once the sink that matters has been told to stop.
  const std::atomic<bool>* sinkStopped = nullptr;
  std::atomic<int> luma{16};
  // Added to every time stamp: a negative offset makes a stream that is always late.
  std::atomic<REFERENCE_TIME> timeOffset{0};
  // While set, no frame is made.
  std::atomic<bool> hold{false};
  std::atomic<LONGLONG> accepted{0}, refused{0}, refusedWhileSinkRan{0};
  std::atomic<LONGLONG> longestReceiveUs{0};

private:
  static DWORD WINAPI Main(void* self) {
    static_cast<PacedPin*>(self)->Loop();
    return 0;
  }
  LONGLONG Now() const {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
  }
  void Loop() {
    const LONGLONG t0 = Now();
    for (LONGLONG frame = 0;;) {
      const LONGLONG due = t0 + frame * kFrame5994 * freq_.QuadPart / 10000000, now = Now();
      const DWORD wait = now < due ? static_cast<DWORD>((due - now) * 1000 / freq_.QuadPart) : 0;
      if (WaitForSingleObject(stop_, wait) == WAIT_OBJECT_0) return;
      // Held frames still use up their time slots, so releasing the hold causes no burst of
      // overdue frames.
      if (hold) {
        ++frame;
        continue;
      }
      Microsoft::WRL::ComPtr<IMediaSample> s;
      // The frame number stays as it is here, so the same slot is tried again after 5 ms.
      if (FAILED(GetDeliveryBuffer(&s))) {
        if (WaitForSingleObject(stop_, 5) == WAIT_OBJECT_0) return;
        continue;
      }
      ++frame;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      const long bytes = kPacedWidth * kPacedHeight * 2;
      for (long k = 0; k < bytes; k += 2) {
        p[k] = static_cast<BYTE>(luma.load());
        p[k + 1] = 128;
      }
      // Stamps count accepted samples, not time slots, so refused or held frames leave no gap:
      // after 10 accepted ones the next starts at 1668330 plus the offset.
      REFERENCE_TIME start = accepted * kFrame5994 + timeOffset, stop = start + kFrame5994;
      s->SetTime(&start, &stop);
      s->SetActualDataLength(bytes);
      // Read before Deliver, because the sink may be stopped during the call. With no sinkStopped
      // set, refusedWhileSinkRan is not counted.
      const bool sinkRan = sinkStopped && !*sinkStopped;
      const LONGLONG before = Now();
      const HRESULT hr = Deliver(s.Get());
      const LONGLONG us = (Now() - before) * 1000000 / freq_.QuadPart;
      if (us > longestReceiveUs) longestReceiveUs = us;
      // S_FALSE is a success code but counts as refused here.
      if (hr == S_OK) {
        ++accepted;
      } else {
        ++refused;
        if (sinkRan) ++refusedWhileSinkRan;
      }
    }
  }

  long buffers_;
  LARGE_INTEGER freq_{};
  HANDLE stop_ = nullptr;
  HANDLE thread_ = nullptr;
};

class PacedSource : public dsk::BaseFilter {
public:
  explicit PacedSource(long buffers) : BaseFilter(kPacedSourceClsid) {
    pin = static_cast<PacedPin*>(AddPin(new PacedPin(this, buffers)));
  }
  PacedPin* pin;
};

}  // namespace ktest
