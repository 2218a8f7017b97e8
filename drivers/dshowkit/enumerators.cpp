/*
 * Walks a filter's pins and a pin's media types for COM callers. PinEnum copies the pin list under
 * the filter lock and then reads only its copy, while MediaTypeEnum stores just an index and asks
 * the pin for each type as it is needed. Both hold references that keep the filter alive, and a
 * clone starts at the position of its source. Next in either returns S_OK only when it delivered
 * the full count.
 */
#include "enumerators.h"

#include <wrl/client.h>

#include <vector>

#include "filter.h"

using Microsoft::WRL::ComPtr;

namespace dsk {
namespace {

// A snapshot of the filter's pins, taken when the enumerator is made.
class PinEnum final : public ComBase, public IEnumPins {
public:
  PinEnum(BaseFilter* filter, size_t pos) : filter_(filter), pos_(pos) {
    AutoLock lock(filter->FilterLock());
    for (int i = 0, n = filter->PinCount(); i < n; ++i) pins_.push_back(filter->PinAt(i));
  }
  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), ppv);
    return ComBase::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP Next(ULONG count, IPin** out, ULONG* fetched) override {
    // fetched may be null only for a single item, where the return code alone tells whether one
    // was delivered.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < pins_.size()) {
      out[n] = pins_[pos_++].Get();
      out[n]->AddRef();
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    pos_ += count;
    // Skipping past the end parks the position there: with 3 pins, Skip(5) from 1 gives 6, which
    // becomes 3 with S_FALSE.
    if (pos_ > pins_.size()) {
      pos_ = pins_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** e) override {
    if (!e) return E_POINTER;
    return CreateInstance<PinEnum>(IID_IEnumPins, reinterpret_cast<void**>(e), filter_.Get(), pos_);
  }

private:
  ComPtr<BaseFilter> filter_;
  std::vector<ComPtr<IPin>> pins_;
  size_t pos_;
};

class MediaTypeEnum final : public ComBase, public IEnumMediaTypes {
public:
  MediaTypeEnum(BasePin* pin, int pos) : pin_(pin), pos_(pos) {}
  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes)
      return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return ComBase::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count) {
      MediaType mt;
      HRESULT hr;
      {
        // The lock covers only the query of the pin; the task-memory copy below works on the local
        // mt.
        AutoLock lock(pin_->Filter()->FilterLock());
        hr = pin_->GetMediaType(pos_, mt);
      }
      // The list may end with VFW_S_NO_MORE_ITEMS, a success code, so the test is against S_OK and
      // not FAILED.
      if (hr != S_OK) break;
      out[n] = CreateTaskMediaType(mt);
      // Out of memory ends the batch early; pos_ has not moved, so a later Next offers the same
      // type again.
      if (!out[n]) break;
      ++pos_;
      ++n;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    pos_ += static_cast<int>(count);
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMediaTypes** e) override {
    if (!e) return E_POINTER;
    return CreateInstance<MediaTypeEnum>(IID_IEnumMediaTypes, reinterpret_cast<void**>(e), pin_.Get(), pos_);
  }

private:
  ComPtr<BasePin> pin_;
  int pos_;
};

}  // namespace

HRESULT CreatePinEnum(BaseFilter* filter, IEnumPins** result) {
  return CreateInstance<PinEnum>(IID_IEnumPins, reinterpret_cast<void**>(result), filter, size_t{0});
}

HRESULT CreateMediaTypeEnum(BasePin* pin, IEnumMediaTypes** result) {
  return CreateInstance<MediaTypeEnum>(IID_IEnumMediaTypes, reinterpret_cast<void**>(result), pin, 0);
}

}  // namespace dsk
