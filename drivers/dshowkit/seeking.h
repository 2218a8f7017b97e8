// IMediaSeeking that hands every call to the pin upstream of a filter's input, as a
// transform's output pin does so that the application's seeking reaches the source.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

namespace dsk {

// Forwards seeking calls one step upstream, so that in a chain of such filters a call passes from
// pin to pin until one answers it itself. Each method wraps its arguments in a lambda and gives it
// to Call, which finds the upstream pin through SeekingUpstream and runs the lambda on that pin's
// IMediaSeeking. No position, rate or format is kept here, so results are the upstream pin's own.
// A deriving class must supply SeekingUpstream and the IUnknown methods.
class UpstreamSeeking : public IMediaSeeking {
public:
  STDMETHODIMP GetCapabilities(DWORD* c) override { return Call([&](IMediaSeeking* s) { return s->GetCapabilities(c); }); }
  STDMETHODIMP CheckCapabilities(DWORD* c) override { return Call([&](IMediaSeeking* s) { return s->CheckCapabilities(c); }); }
  STDMETHODIMP IsFormatSupported(const GUID* f) override { return Call([&](IMediaSeeking* s) { return s->IsFormatSupported(f); }); }
  STDMETHODIMP QueryPreferredFormat(GUID* f) override { return Call([&](IMediaSeeking* s) { return s->QueryPreferredFormat(f); }); }
  STDMETHODIMP GetTimeFormat(GUID* f) override { return Call([&](IMediaSeeking* s) { return s->GetTimeFormat(f); }); }
  STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return Call([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(f); }); }
  STDMETHODIMP SetTimeFormat(const GUID* f) override { return Call([&](IMediaSeeking* s) { return s->SetTimeFormat(f); }); }
  STDMETHODIMP GetDuration(LONGLONG* d) override { return Call([&](IMediaSeeking* s) { return s->GetDuration(d); }); }
  STDMETHODIMP GetStopPosition(LONGLONG* p) override { return Call([&](IMediaSeeking* s) { return s->GetStopPosition(p); }); }
  STDMETHODIMP GetCurrentPosition(LONGLONG* p) override { return Call([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); }); }
  STDMETHODIMP ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG st, const GUID* sf) override {
    return Call([&](IMediaSeeking* s) { return s->ConvertTimeFormat(t, tf, st, sf); });
  }
  STDMETHODIMP SetPositions(LONGLONG* cur, DWORD cf, LONGLONG* stop, DWORD sf) override {
    return Call([&](IMediaSeeking* s) { return s->SetPositions(cur, cf, stop, sf); });
  }
  STDMETHODIMP GetPositions(LONGLONG* cur, LONGLONG* stop) override { return Call([&](IMediaSeeking* s) { return s->GetPositions(cur, stop); }); }
  STDMETHODIMP GetAvailable(LONGLONG* e, LONGLONG* l) override { return Call([&](IMediaSeeking* s) { return s->GetAvailable(e, l); }); }
  STDMETHODIMP SetRate(double r) override { return Call([&](IMediaSeeking* s) { return s->SetRate(r); }); }
  STDMETHODIMP GetRate(double* r) override { return Call([&](IMediaSeeking* s) { return s->GetRate(r); }); }
  STDMETHODIMP GetPreroll(LONGLONG* p) override { return Call([&](IMediaSeeking* s) { return s->GetPreroll(p); }); }

protected:
  // The pin connected to the filter's input (not a counted reference), or null.
  virtual IPin* SeekingUpstream() = 0;

private:
  // The lambdas capture by reference, which holds only because f runs before Call returns; it must
  // not be stored or run later.
  template <class F>
  HRESULT Call(F f) {
    IPin* up = SeekingUpstream();
    if (!up) return VFW_E_NOT_CONNECTED;
    // Asked for anew on each call, so a reconnected input is followed without any cached pointer
    // to renew. The ComPtr releases the interface after f has returned.
    Microsoft::WRL::ComPtr<IMediaSeeking> seeking;
    // Whatever the reason for the refusal, the caller sees E_NOTIMPL, which keeps it apart from an
    // unconnected input.
    if (FAILED(up->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.GetAddressOf())))) return E_NOTIMPL;
    return f(seeking.Get());
  }
};

}  // namespace dsk
