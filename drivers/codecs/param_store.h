// The values behind a filter's parameter interface: each parameter has a range, a value in
// effect and a value set but not yet committed. Thread-safe; the streaming thread reads the
// values in effect with Get.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <span>
#include <vector>

#include "codecs.h"
#include "dshowkit/com.h"

namespace kcodecs {

struct ParamSpec {
  const GUID* id;
  int minValue;
  int maxValue;
  int defaultValue;
};

class ParamStore {
public:
  explicit ParamStore(std::span<const ParamSpec> specs);

  HRESULT Set(const GUID* param, const VARIANT* value);
  HRESULT Read(const GUID* param, VARIANT* value);
  // Makes every held value take effect; S_OK.
  HRESULT Commit();
  // The value in effect (the default for an unknown id).
  int Get(const GUID& param) const;
  // Sets and commits one value from inside the filter (property pages); false when out of range.
  bool Put(const GUID& param, int value);
  // Bumped by every commit that changed a value.
  unsigned Generation() const;

private:
  struct Entry {
    ParamSpec spec;
    int current;
    int pending;
  };
  Entry* Find(const GUID& id);
  const Entry* Find(const GUID& id) const;

  mutable dsk::CritSec lock_;
  std::vector<Entry> entries_;
  unsigned generation_ = 0;
};

// ICodecParameters over a ParamStore, for a filter to inherit.
class CodecParameters : public kestrel_codecs::ICodecParameters {
public:
  explicit CodecParameters(std::span<const ParamSpec> specs) : params_(specs) {}
  STDMETHODIMP SetValue(const GUID* param, const VARIANT* value) override { return params_.Set(param, value); }
  STDMETHODIMP GetValue(const GUID* param, VARIANT* value) override { return params_.Read(param, value); }
  STDMETHODIMP CommitChanges() override { return params_.Commit(); }

protected:
  ParamStore params_;
};

}  // namespace kcodecs
