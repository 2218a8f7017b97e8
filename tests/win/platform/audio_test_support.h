// Helpers of the audio renderer suites: a source filter the test pushes sound through by
// hand, graph events, and a Stop that is given a deadline.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <mmreg.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "dshowkit/filter.h"
#include "dshowkit/media_type.h"
#include "dshowkit/pin.h"

namespace audiotest {

using Microsoft::WRL::ComPtr;

inline const wchar_t kRendererPin[] = L"Audio Input pin (rendered)";

// {3E7F5A10-5C1B-4E0E-9D55-7A1C2B3D4E01}
inline const CLSID kPushSourceClsid = {0x3e7f5a10, 0x5c1b, 0x4e0e, {0x9d, 0x55, 0x7a, 0x1c, 0x2b, 0x3d, 0x4e, 0x01}};

// An output pin of one fixed type; the test delivers on its own thread.
class PushPin : public dsk::OutputPin {
public:
  PushPin(dsk::BaseFilter* f, const AM_MEDIA_TYPE& mt, long bufferBytes)
      : OutputPin(f, L"Out"), type_(mt), bytes_(bufferBytes) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
    return dsk::MediaTypesEqual(mt, type_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    mt = type_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override {
    return dsk::RequestBuffers(alloc, request, 4, bytes_);
  }
  // One sample of n bytes (a pattern, or silence when data is null), timed when start is given.
  HRESULT Push(long n, const REFERENCE_TIME* start = nullptr, const REFERENCE_TIME* stop = nullptr) {
    ComPtr<IMediaSample> s;
    HRESULT hr = GetDeliveryBuffer(&s);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    if (n > s->GetSize()) n = s->GetSize();
    for (long i = 0; i < n; ++i) p[i] = static_cast<BYTE>(i * 7);
    s->SetActualDataLength(n);
    if (start) {
      REFERENCE_TIME a = *start, b = stop ? *stop : *start;
      s->SetTime(&a, stop ? &b : nullptr);
    } else {
      s->SetTime(nullptr, nullptr);
    }
    return Deliver(s.Get());
  }

private:
  dsk::MediaType type_;
  long bytes_;
};

class PushSource : public dsk::BaseFilter {
public:
  PushSource(const AM_MEDIA_TYPE& mt, long bufferBytes) : BaseFilter(kPushSourceClsid) {
    pin = static_cast<PushPin*>(AddPin(new PushPin(this, mt, bufferBytes)));
  }
  PushPin* pin;
};

inline ComPtr<IBaseFilter> MakePushSource(const AM_MEDIA_TYPE& mt, long bufferBytes, PushSource** raw) {
  ComPtr<IBaseFilter> f;
  dsk::CreateInstance<PushSource>(IID_IBaseFilter, reinterpret_cast<void**>(f.GetAddressOf()), mt, bufferBytes);
  *raw = static_cast<PushSource*>(f.Get());
  return f;
}

// {3E7F5A10-5C1B-4E0E-9D55-7A1C2B3D4E02}
inline const CLSID kCountingSinkClsid = {0x3e7f5a10, 0x5c1b, 0x4e0e, {0x9d, 0x55, 0x7a, 0x1c, 0x2b, 0x3d, 0x4e, 0x02}};

// Takes anything and counts the samples and bytes that arrive.
class CountingPin : public dsk::InputPin {
public:
  explicit CountingPin(dsk::BaseFilter* f) : InputPin(f, L"In") {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE&) override { return S_OK; }
  STDMETHODIMP Receive(IMediaSample* s) override {
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    InterlockedIncrement(&samples);
    InterlockedExchangeAdd(&bytes, s->GetActualDataLength());
    return S_OK;
  }
  volatile LONG samples = 0;
  volatile LONG bytes = 0;
};

class CountingSink : public dsk::BaseFilter {
public:
  CountingSink() : BaseFilter(kCountingSinkClsid) { pin = static_cast<CountingPin*>(AddPin(new CountingPin(this))); }
  CountingPin* pin;
};

inline ComPtr<IBaseFilter> CreateFilter(const CLSID& clsid) {
  ComPtr<IBaseFilter> f;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(f.GetAddressOf()));
  return f;
}

template <class I>
ComPtr<I> Query(IUnknown* u, REFIID iid) {
  ComPtr<I> p;
  if (u) u->QueryInterface(iid, reinterpret_cast<void**>(p.GetAddressOf()));
  return p;
}

inline ComPtr<IPin> PinOf(IBaseFilter* f, const wchar_t* name) {
  ComPtr<IPin> p;
  if (f) f->FindPin(name, &p);
  return p;
}

inline bool Connected(IPin* pin) {
  ComPtr<IPin> peer;
  return pin && SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
}

// Waits for an event code; the milliseconds it took, or -1 after ms without it. (Wine's
// GetEvent with a time-out returns at once when the queue is empty: poll.)
inline long WaitForCode(IMediaEvent* ev, long code, DWORD ms) {
  const DWORD t0 = GetTickCount();
  for (;;) {
    long c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (ev->GetEvent(&c, &p1, &p2, 0) == S_OK) {
      ev->FreeEventParams(c, p1, p2);
      if (c == code) return static_cast<long>(GetTickCount() - t0);
    }
    if (GetTickCount() - t0 > ms) return -1;
    Sleep(5);
  }
}

inline void DrainEvents(IMediaEvent* ev) {
  long c = 0;
  LONG_PTR p1 = 0, p2 = 0;
  while (ev->GetEvent(&c, &p1, &p2, 0) == S_OK) ev->FreeEventParams(c, p1, p2);
}

// Stops the graph on a thread of its own. A Stop that does not return within ms fails the
// test and ends the process: nothing after a hung graph can be trusted.
inline void StopWithin(IMediaControl* control, DWORD ms, const char* what) {
  struct Call {
    IMediaControl* control;
    HRESULT hr;
  } call{control, E_PENDING};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* c = static_cast<Call*>(p);
        c->hr = c->control->Stop();
        return 0;
      },
      &call, 0, nullptr);
  const bool done = WaitForSingleObject(t, ms) == WAIT_OBJECT_0;
  if (!done) {
    std::printf("FATAL: Stop did not return within %lu ms (%s)\n", ms, what);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  CloseHandle(t);
  EXPECT_HRESULT_SUCCEEDED(call.hr) << what;
}

// A PCM type, plain or WAVE_FORMAT_EXTENSIBLE.
inline dsk::MediaType PcmType(WORD tag, DWORD rate, WORD bits, WORD channels, WORD validBits = 0,
                              const GUID* sub = nullptr) {
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = tag == WAVE_FORMAT_IEEE_FLOAT ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.bFixedSizeSamples = TRUE;
  const bool ext = tag == WAVE_FORMAT_EXTENSIBLE;
  auto* w = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mt.AllocFormat(ext ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX)));
  w->Format.wFormatTag = tag;
  w->Format.nChannels = channels;
  w->Format.nSamplesPerSec = rate;
  w->Format.wBitsPerSample = bits;
  w->Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w->Format.nAvgBytesPerSec = rate * w->Format.nBlockAlign;
  mt.lSampleSize = w->Format.nBlockAlign;
  if (ext) {
    w->Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    w->Samples.wValidBitsPerSample = validBits ? validBits : bits;
    w->dwChannelMask = channels == 2 ? (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT) : 0;
    w->SubFormat = sub ? *sub : MEDIASUBTYPE_PCM;
    if (sub && *sub == MEDIASUBTYPE_IEEE_FLOAT) mt.subtype = MEDIASUBTYPE_IEEE_FLOAT;
  }
  return mt;
}

}  // namespace audiotest
