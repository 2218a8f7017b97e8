// A named filter of a device category, bound lazily from its moniker; one per
// catalogue entry, owned by its catalogue.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <map>
#include <memory>
#include <string>

namespace kestrel {

class CDSFilter {
public:
    CDSFilter() = default;
    virtual ~CDSFilter() = default;
    CDSFilter(const CDSFilter&) = delete;
    CDSFilter& operator=(const CDSFilter&) = delete;

    // Binds the moniker on the first call; the entry keeps the reference, so
    // callers that add the filter to a graph do not release it. Null on failure.
    IBaseFilter* GetFilter();
    const std::wstring& GetName() const { return strName; }
    void SetName(const std::wstring& name) { strName = name; }
    void SetMoniker(Microsoft::WRL::ComPtr<IMoniker> moniker) { pMoniker = std::move(moniker); }
    const GUID& GetClsid() const { return clsidFilter; }
    void SetClsid(const GUID& clsid) { clsidFilter = clsid; }
    bool HasPropertyPages();
    // Modal property frame owned by hOwner; returns when the user closes it.
    void ShowPropertyPages(HWND hOwner);

private:
    std::wstring strName;
    Microsoft::WRL::ComPtr<IMoniker> pMoniker;
    Microsoft::WRL::ComPtr<IBaseFilter> pFilter;
    GUID clsidFilter{};
};

// Friendly name (exact, case-sensitive) to entry.
using FilterCatalogue = std::map<std::wstring, std::unique_ptr<CDSFilter>>;

} // namespace kestrel
