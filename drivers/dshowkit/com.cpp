/*
 * Counts the module's live objects and server locks, and serves its classes from a table of
 * ClassEntry rows. DllGetClassObjectFor finds the row of a CLSID and makes a ClassFactory for it,
 * whose CreateInstance calls the row's create function. Each ComBase adds one to the shared
 * counter while it exists, factories included, and DllCanUnloadNowFor answers S_OK only at zero.
 */
#include "com.h"

#include "registration.h"

namespace dsk {

std::atomic<long>& ModuleRefs() {
  static std::atomic<long> refs{0};
  return refs;
}

ComBase::ComBase() { ++ModuleRefs(); }

ComBase::~ComBase() { --ModuleRefs(); }

HRESULT ComBase::NonDelegatingQueryInterface(REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG ComBase::ReleaseImpl() {
  // The new count is kept in a local because the object, refs_ included, is gone after the delete.
  ULONG n = --refs_;
  if (n == 0) delete this;
  return n;
}

namespace {

class ClassFactory final : public ComBase, public IClassFactory {
public:
  explicit ClassFactory(const ClassEntry& entry) : entry_(entry) {}
  DSK_DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
      return GetInterface(static_cast<IClassFactory*>(this), ppv);
    return ComBase::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return entry_.create(riid, ppv);
  }

  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      ++ModuleRefs();
    else
      --ModuleRefs();
    return S_OK;
  }

private:
  // Refers into the caller's table, so the table must outlive the factory.
  const ClassEntry& entry_;
};

}  // namespace

HRESULT DllGetClassObjectFor(const ClassEntry* table, size_t count, REFCLSID clsid, REFIID riid,
                             void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (*table[i].clsid == clsid) return dsk::CreateInstance<ClassFactory>(riid, ppv, table[i]);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNowFor() { return ModuleRefs() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServerFor(const ClassEntry* table, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    HRESULT hr = RegisterComServer(*table[i].clsid, table[i].name);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT DllUnregisterServerFor(const ClassEntry* table, size_t count) {
  HRESULT result = S_OK;
  for (size_t i = 0; i < count; ++i) {
    HRESULT hr = UnregisterComServer(*table[i].clsid);
    // A failure does not stop the loop: the remaining classes are still unregistered, and the last
    // error is returned.
    if (FAILED(hr)) result = hr;
  }
  return result;
}

}  // namespace dsk
