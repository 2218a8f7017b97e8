/*
 * Runs a filter's state changes over its pins and answers the graph's questions about clock, name
 * and pins. Stop, Pause and Run take the filter lock, pass the change to the connected pins, store
 * the new state and then call the derived class's hook. Pins are reached through PinCount and
 * PinAt, so a filter overriding those two is served by the same loops. References to a pin are
 * counted on the filter, which deletes the pins given to AddPin along with itself.
 */
#include "filter.h"

#include <cstring>

#include "enumerators.h"

using Microsoft::WRL::ComPtr;

namespace dsk {

BaseFilter::BaseFilter(const CLSID& clsid) : clsid_(clsid) {}

BaseFilter::~BaseFilter() = default;

HRESULT BaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  return ComBase::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP BaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

BasePin* BaseFilter::AddPin(BasePin* pin) {
  pins_.emplace_back(pin);
  return pin;
}

int BaseFilter::PinCount() { return static_cast<int>(pins_.size()); }

BasePin* BaseFilter::PinAt(int index) {
  return index >= 0 && index < static_cast<int>(pins_.size()) ? pins_[index].get() : nullptr;
}

STDMETHODIMP BaseFilter::Stop() {
  AutoLock lock(lock_);
  HRESULT result = S_OK;
  if (state_ != State_Stopped) {
    for (int i = 0, n = PinCount(); i < n; ++i) {
      BasePin* pin = PinAt(i);
      if (pin->IsConnected()) {
        HRESULT hr = pin->Inactive();
        // The first error is kept, but the other pins are still made inactive and the filter still
        // ends up stopped.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  state_ = State_Stopped;
  HRESULT hr = OnStop();
  return FAILED(result) ? result : hr;
}

STDMETHODIMP BaseFilter::Pause() {
  AutoLock lock(lock_);
  if (state_ == State_Stopped) {
    for (int i = 0, n = PinCount(); i < n; ++i) {
      BasePin* pin = PinAt(i);
      if (pin->IsConnected()) {
        HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Paused;
  return OnPause();
}

STDMETHODIMP BaseFilter::Run(REFERENCE_TIME start) {
  AutoLock lock(lock_);
  if (state_ == State_Stopped) {
    // A stopped filter passes through Pause first, so its pins are active before they are told to
    // run; the filter lock is recursive, so Pause can take it again.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // Stored before the pins run. On a filter already running, only this time and OnRun take effect.
  start_ = start;
  if (state_ != State_Running) {
    for (int i = 0, n = PinCount(); i < n; ++i) {
      BasePin* pin = PinAt(i);
      if (pin->IsConnected()) {
        HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Running;
  return OnRun(start);
}

// Takes no lock and ignores the timeout: state_ is atomic, and during a change it shows the old
// state until the pins are done.
STDMETHODIMP BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

STDMETHODIMP BaseFilter::SetSyncSource(IReferenceClock* clock) {
  AutoLock lock(lock_);
  clock_ = clock;
  return S_OK;
}

STDMETHODIMP BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  AutoLock lock(lock_);
  *clock = clock_.Get();
  if (*clock) (*clock)->AddRef();
  return S_OK;
}

STDMETHODIMP BaseFilter::EnumPins(IEnumPins** e) {
  if (!e) return E_POINTER;
  return CreatePinEnum(this, e);
}

STDMETHODIMP BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  AutoLock lock(lock_);
  for (int i = 0, n = PinCount(); i < n; ++i) {
    BasePin* p = PinAt(i);
    if (p->Name() == id) {
      *pin = p;
      p->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  AutoLock lock(lock_);
  lstrcpynW(info->achName, name_.c_str(), MAX_FILTER_NAME);
  info->pGraph = graph_;
  // The caller gets its own reference to the graph and must release it, although graph_ itself is
  // uncounted.
  if (graph_) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  AutoLock lock(lock_);
  // The graph holds the filter; a counted reference back would make a cycle.
  graph_ = graph;
  name_ = (graph && name) ? name : L"";
  return S_OK;
}

STDMETHODIMP BaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) {
  IFilterGraph* graph = graph_;
  if (!graph) return E_NOTIMPL;
  ComPtr<IMediaEventSink> sink;
  HRESULT hr = graph->QueryInterface(IID_PPV_ARGS(&sink));
  if (FAILED(hr)) return hr;
  // EC_COMPLETE carries the sending filter in its second parameter, so the caller's param2 is
  // replaced here.
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}

}  // namespace dsk
