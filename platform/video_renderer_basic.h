// IBasicVideo of the VMR stand-ins. Windows' VMRs offer it in their windowed (compatibility)
// mode, through the window manager they load then, and not in windowless mode; so does this
// one. It is a tear-off of the renderer: its identity and lifetime are the renderer's.
#pragma once

#include <windows.h>
#include <dshow.h>

namespace kplat {

class VideoRenderer;

class BasicVideoControl : public IBasicVideo {
public:
  explicit BasicVideoControl(VideoRenderer* owner) : owner_(owner) {}

  // IUnknown: the renderer's.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // IDispatch: not offered for scripting.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IBasicVideo
  STDMETHODIMP get_AvgTimePerFrame(REFTIME* time) override;
  STDMETHODIMP get_BitRate(LONG* rate) override;
  STDMETHODIMP get_BitErrorRate(LONG* rate) override;
  STDMETHODIMP get_VideoWidth(LONG* width) override;
  STDMETHODIMP get_VideoHeight(LONG* height) override;
  STDMETHODIMP put_SourceLeft(LONG v) override;
  STDMETHODIMP get_SourceLeft(LONG* v) override;
  STDMETHODIMP put_SourceWidth(LONG v) override;
  STDMETHODIMP get_SourceWidth(LONG* v) override;
  STDMETHODIMP put_SourceTop(LONG v) override;
  STDMETHODIMP get_SourceTop(LONG* v) override;
  STDMETHODIMP put_SourceHeight(LONG v) override;
  STDMETHODIMP get_SourceHeight(LONG* v) override;
  STDMETHODIMP put_DestinationLeft(LONG v) override;
  STDMETHODIMP get_DestinationLeft(LONG* v) override;
  STDMETHODIMP put_DestinationWidth(LONG v) override;
  STDMETHODIMP get_DestinationWidth(LONG* v) override;
  STDMETHODIMP put_DestinationTop(LONG v) override;
  STDMETHODIMP get_DestinationTop(LONG* v) override;
  STDMETHODIMP put_DestinationHeight(LONG v) override;
  STDMETHODIMP get_DestinationHeight(LONG* v) override;
  STDMETHODIMP SetSourcePosition(LONG left, LONG top, LONG width, LONG height) override;
  STDMETHODIMP GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP SetDefaultSourcePosition() override;
  STDMETHODIMP SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override;
  STDMETHODIMP GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP SetDefaultDestinationPosition() override;
  STDMETHODIMP GetVideoSize(LONG* width, LONG* height) override;
  STDMETHODIMP GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentImage(LONG* bufferSize, LONG* image) override;
  STDMETHODIMP IsUsingDefaultSource() override;
  STDMETHODIMP IsUsingDefaultDestination() override;

private:
  // One edge of the source or destination rectangle changed, the others kept.
  HRESULT SetSourceEdge(int which, LONG value);
  HRESULT SetDestEdge(int which, LONG value);

  VideoRenderer* owner_;
};

}  // namespace kplat
