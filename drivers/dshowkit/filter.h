// The base filter of the kit: IBaseFilter with states, clock, graph membership and pin
// enumeration. Derived filters create their pins in the constructor with AddPin.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "com.h"
#include "pin.h"

namespace dsk {

class BaseFilter : public ComBase, public IBaseFilter {
public:
  explicit BaseFilter(const CLSID& clsid);
  ~BaseFilter() override;

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** e) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

  // Pins in enumeration order. Override both for filters whose pins come and go.
  virtual int PinCount();
  virtual BasePin* PinAt(int index);

  CritSec& FilterLock() { return lock_; }
  FILTER_STATE State() const { return state_; }
  REFERENCE_TIME StartTime() const { return start_; }
  // The graph this filter is in (not a counted reference), or null.
  IFilterGraph* Graph() const { return graph_; }
  // Sends an event to the graph's IMediaEventSink; E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

protected:
  // Takes ownership of pin.
  BasePin* AddPin(BasePin* pin);
  // Hooks after the pins went through the change, filter lock held.
  virtual HRESULT OnStop() { return S_OK; }
  virtual HRESULT OnPause() { return S_OK; }
  virtual HRESULT OnRun(REFERENCE_TIME) { return S_OK; }

  CritSec lock_;
  CLSID clsid_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  REFERENCE_TIME start_ = 0;
  Microsoft::WRL::ComPtr<IReferenceClock> clock_;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
  std::vector<std::unique_ptr<BasePin>> pins_;
};

}  // namespace dsk
