// COM plumbing of the filter kit: reference-counted object base, locks, the module's
// object count and the class factory with the DLL entry-point helpers.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstddef>

namespace dsk {

// A recursive lock (CRITICAL_SECTION) and its guard.
class CritSec {
public:
  CritSec() { InitializeCriticalSection(&cs_); }
  ~CritSec() { DeleteCriticalSection(&cs_); }
  CritSec(const CritSec&) = delete;
  CritSec& operator=(const CritSec&) = delete;
  void Lock() { EnterCriticalSection(&cs_); }
  void Unlock() { LeaveCriticalSection(&cs_); }

private:
  CRITICAL_SECTION cs_;
};

class AutoLock {
public:
  explicit AutoLock(CritSec& cs) : cs_(cs) { cs_.Lock(); }
  ~AutoLock() { cs_.Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

private:
  CritSec& cs_;
};

// Live objects plus server locks of this module; DllCanUnloadNow answers from it.
std::atomic<long>& ModuleRefs();

// Base of every COM object of the kit. Objects start with a count of 0; whoever creates one
// takes the first reference through QueryInterface (see CreateInstance). No aggregation.
class ComBase {
public:
  ComBase();
  virtual ~ComBase();
  ComBase(const ComBase&) = delete;
  ComBase& operator=(const ComBase&) = delete;

  // Answers the interfaces of the most derived class; chain to the base for the rest.
  // The base answers nothing (E_NOINTERFACE): classes answer IID_IUnknown themselves.
  virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv);

protected:
  ULONG AddRefImpl() { return ++refs_; }
  ULONG ReleaseImpl();

private:
  std::atomic<ULONG> refs_{0};
};

// Hands out p as the interface asked for, with a reference.
template <class I>
HRESULT GetInterface(I* p, void** ppv) {
  *ppv = p;
  p->AddRef();
  return S_OK;
}

// Declares the three IUnknown methods of a class derived from ComBase; one use in a class
// overrides them for every interface it inherits.
#define DSK_DECLARE_IUNKNOWN                                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                     \
    if (!ppv) return E_POINTER;                                                       \
    *ppv = nullptr;                                                                   \
    return NonDelegatingQueryInterface(riid, ppv);                                    \
  }                                                                                   \
  STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }                    \
  STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

// Creates a T (count 0) and queries it for riid; the object is deleted when that fails.
template <class T, class... Args>
HRESULT CreateInstance(REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  T* obj = new (std::nothrow) T(static_cast<Args&&>(args)...);
  if (!obj) return E_OUTOFMEMORY;
  HRESULT hr = obj->NonDelegatingQueryInterface(riid, ppv);
  if (FAILED(hr)) delete obj;
  return hr;
}

// One creatable class of the module.
struct ClassEntry {
  const CLSID* clsid;
  const wchar_t* name;                              // registry description
  HRESULT (*create)(REFIID riid, void** ppv);       // e.g. &CreateInstance<MyFilter>
};

// Implementations of the four DLL entry points over a table of classes. Register and
// unregister only write the COM server keys; filter-mapper entries are the caller's.
HRESULT DllGetClassObjectFor(const ClassEntry* table, size_t count, REFCLSID clsid, REFIID riid,
                             void** ppv);
HRESULT DllCanUnloadNowFor();
HRESULT DllRegisterServerFor(const ClassEntry* table, size_t count);
HRESULT DllUnregisterServerFor(const ClassEntry* table, size_t count);

// COM for the calling thread while it lives (DllRegisterServer runs on a thread the
// caller may not have initialised).
class ComScope {
public:
  ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

private:
  HRESULT hr_;
};

}  // namespace dsk
