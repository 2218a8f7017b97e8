// IMediaSeeking of a decoder's output pin: every call goes to the pin upstream of the decoder's
// input (the demultiplexer's), as a renderer's seeking calls travel up a playback graph.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

namespace kcodecs {

// Keeps no seeking state of its own: the arguments go on unchanged, so results are written by the
// upstream pin straight into the caller's variables, and positions are in whatever time format
// that pin uses. A subclass supplies SeekingSource and the IUnknown methods, which are not
// implemented here.
class UpstreamSeeking : public IMediaSeeking {
public:
  STDMETHODIMP GetCapabilities(DWORD* c) override { return Up([&](IMediaSeeking* s) { return s->GetCapabilities(c); }); }
  STDMETHODIMP CheckCapabilities(DWORD* c) override { return Up([&](IMediaSeeking* s) { return s->CheckCapabilities(c); }); }
  STDMETHODIMP IsFormatSupported(const GUID* f) override { return Up([&](IMediaSeeking* s) { return s->IsFormatSupported(f); }); }
  STDMETHODIMP QueryPreferredFormat(GUID* f) override { return Up([&](IMediaSeeking* s) { return s->QueryPreferredFormat(f); }); }
  STDMETHODIMP GetTimeFormat(GUID* f) override { return Up([&](IMediaSeeking* s) { return s->GetTimeFormat(f); }); }
  STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return Up([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(f); }); }
  STDMETHODIMP SetTimeFormat(const GUID* f) override { return Up([&](IMediaSeeking* s) { return s->SetTimeFormat(f); }); }
  STDMETHODIMP GetDuration(LONGLONG* d) override { return Up([&](IMediaSeeking* s) { return s->GetDuration(d); }); }
  STDMETHODIMP GetStopPosition(LONGLONG* p) override { return Up([&](IMediaSeeking* s) { return s->GetStopPosition(p); }); }
  STDMETHODIMP GetCurrentPosition(LONGLONG* p) override { return Up([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); }); }
  STDMETHODIMP ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG st, const GUID* sf) override {
    return Up([&](IMediaSeeking* s) { return s->ConvertTimeFormat(t, tf, st, sf); });
  }
  // Depending on the flags, cur and stop can be written as well as read, so the caller's own
  // pointers go up rather than copies.
  STDMETHODIMP SetPositions(LONGLONG* cur, DWORD cf, LONGLONG* stop, DWORD sf) override {
    return Up([&](IMediaSeeking* s) { return s->SetPositions(cur, cf, stop, sf); });
  }
  STDMETHODIMP GetPositions(LONGLONG* cur, LONGLONG* stop) override { return Up([&](IMediaSeeking* s) { return s->GetPositions(cur, stop); }); }
  STDMETHODIMP GetAvailable(LONGLONG* e, LONGLONG* l) override { return Up([&](IMediaSeeking* s) { return s->GetAvailable(e, l); }); }
  STDMETHODIMP SetRate(double r) override { return Up([&](IMediaSeeking* s) { return s->SetRate(r); }); }
  STDMETHODIMP GetRate(double* r) override { return Up([&](IMediaSeeking* s) { return s->GetRate(r); }); }
  STDMETHODIMP GetPreroll(LONGLONG* p) override { return Up([&](IMediaSeeking* s) { return s->GetPreroll(p); }); }

protected:
  // The upstream output pin (not a counted reference), or null while unconnected.
  virtual IPin* SeekingSource() = 0;

private:
  // Looks the interface up anew on each call, so a reconnected input is followed without any
  // notice to this class. The upstream HRESULT comes back as it is, success codes such as S_FALSE
  // included.
  template <class F>
  HRESULT Up(F&& call) {
    // A borrowed pointer: it must not be released here, and it has to stay valid until
    // QueryInterface returns.
    IPin* pin = SeekingSource();
    if (!pin) return E_NOTIMPL;
    Microsoft::WRL::ComPtr<IMediaSeeking> s;
    // A pin without seeking gives the same answer as no pin at all. On success s holds a reference
    // until the call has returned.
    if (FAILED(pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(s.GetAddressOf())))) return E_NOTIMPL;
    return call(s.Get());
  }
};

}  // namespace kcodecs
