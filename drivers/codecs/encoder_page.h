// The video encoders' property page: bit rate (kbit/s) and GOP length, read from and written to
// the filter's parameter interface. Changes apply from the next recording.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <wrl/client.h>

#include "codecs.h"
#include "dshowkit/com.h"

namespace kcodecs {

class EncoderPage final : public dsk::ComBase, public IPropertyPage {
public:
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<EncoderPage>(riid, ppv); }
  ~EncoderPage() override;

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP Show(UINT cmd) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
  int Value(const GUID& id) const;
  bool ReadEdit(int id, int& value) const;

  Microsoft::WRL::ComPtr<IPropertyPageSite> site_;
  Microsoft::WRL::ComPtr<kestrel_codecs::ICodecParameters> params_;
  HWND window_ = nullptr;
};

// ISpecifyPropertyPages for a video encoder: the page above.
class EncoderPages : public ISpecifyPropertyPages {
public:
  STDMETHODIMP GetPages(CAUUID* pages) override;
};

}  // namespace kcodecs
