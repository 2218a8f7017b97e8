/*
 * Holds integer parameters, each with a value in effect and a pending one. Set checks the type and
 * range and changes just the pending value; Commit copies all pending values into effect under one
 * lock, so a batch set beforehand takes effect in one step. Generation tells a reader that
 * something changed without comparing values.
 */
#include "param_store.h"

namespace kcodecs {

ParamStore::ParamStore(std::span<const ParamSpec> specs) {
  // Both values start at the default, so a Commit with no Set before it leaves the generation at
  // 0.
  for (const ParamSpec& s : specs) entries_.push_back({s, s.defaultValue, s.defaultValue});
}

ParamStore::Entry* ParamStore::Find(const GUID& id) {
  for (Entry& e : entries_)
    if (*e.spec.id == id) return &e;
  return nullptr;
}

const ParamStore::Entry* ParamStore::Find(const GUID& id) const {
  for (const Entry& e : entries_)
    if (*e.spec.id == id) return &e;
  return nullptr;
}

HRESULT ParamStore::Set(const GUID* param, const VARIANT* value) {
  if (!param || !value) return E_POINTER;
  int v = 0;
  switch (value->vt) {
    case VT_INT: v = value->intVal; break;
    case VT_I4: v = value->lVal; break;
    case VT_UI4:
      // A larger value would turn negative in the cast: 0x80000000 would become the lowest int and
      // could pass a range that allows negatives.
      if (value->ulVal > 0x7FFFFFFFu) return E_INVALIDARG;
      v = static_cast<int>(value->ulVal);
      break;
    default: return DISP_E_TYPEMISMATCH;
  }
  dsk::AutoLock lock(lock_);
  Entry* e = Find(*param);
  if (!e) return E_INVALIDARG;
  if (v < e->spec.minValue || v > e->spec.maxValue) return E_INVALIDARG;
  e->pending = v;
  return S_OK;
}

HRESULT ParamStore::Read(const GUID* param, VARIANT* value) {
  if (!param || !value) return E_POINTER;
  dsk::AutoLock lock(lock_);
  const Entry* e = Find(*param);
  if (!e) return E_INVALIDARG;
  VariantInit(value);
  value->vt = VT_INT;
  // Gives the pending value, so a caller reads back its own Set before it is committed.
  value->intVal = e->pending;
  return S_OK;
}

HRESULT ParamStore::Commit() {
  dsk::AutoLock lock(lock_);
  bool changed = false;
  for (Entry& e : entries_) {
    changed = changed || e.current != e.pending;
    e.current = e.pending;
  }
  if (changed) ++generation_;
  return S_OK;
}

int ParamStore::Get(const GUID& param) const {
  dsk::AutoLock lock(lock_);
  const Entry* e = Find(param);
  return e ? e->current : 0;
}

bool ParamStore::Put(const GUID& param, int value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_INT;
  v.intVal = value;
  if (Set(&param, &v) != S_OK) return false;
  // Applies whatever else is pending too, not just this parameter.
  Commit();
  return true;
}

unsigned ParamStore::Generation() const {
  dsk::AutoLock lock(lock_);
  return generation_;
}

}  // namespace kcodecs
