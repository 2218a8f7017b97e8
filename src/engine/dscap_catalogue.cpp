// The three filter catalogues: audio compressors, video compressors and
// DirectShow filters, by friendly name.
#include "src/engine/dscap.h"

namespace kestrel {
namespace {

// Reads one text property of a filter's bag. Anything but a non-null BSTR, including a failed
// read, sets ok to false and gives an empty string, so callers must test ok and not the text.
std::wstring ReadText(IPropertyBag* bag, const wchar_t* name, bool* ok) {
    VARIANT v;
    VariantInit(&v);
    std::wstring text;
    *ok = SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal;
    // The text is copied into the wstring here because VariantClear frees the BSTR just below.
    if (*ok) text = v.bstrVal;
    VariantClear(&v);
    return text;
}

} // namespace

// Walks one system device category and adds a CDSFilter for each friendly name not yet in the map.
// Filters without a readable name are skipped, and names already present stay, so a second call
// adds only new ones.
HRESULT CDSCap::EnumCategory(const GUID& category, FilterCatalogue& catalogue) {
    ComPtr<ICreateDevEnum> devenum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&devenum));
    if (FAILED(hr)) return hr;
    ComPtr<IEnumMoniker> monikers;
    hr = devenum->CreateClassEnumerator(category, &monikers, 0);
    if (hr != S_OK) return hr;  // S_FALSE: an empty category adds nothing
    ComPtr<IMoniker> moniker;
    // ReleaseAndGetAddressOf drops the previous moniker before Next writes the new one; without it
    // each turn would leak a reference.
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
        bool ok = false;
        const std::wstring name = ReadText(bag.Get(), L"FriendlyName", &ok);
        if (!ok || catalogue.count(name)) continue;  // the first entry of a name stays
        auto entry = std::make_unique<CDSFilter>();
        entry->SetName(name);
        entry->SetMoniker(moniker);
        const std::wstring clsid = ReadText(bag.Get(), L"CLSID", &ok);
        GUID guid{};
        // A missing or malformed CLSID does not reject the entry: it is still added, with its name
        // and moniker but without a SetClsid call.
        if (ok && SUCCEEDED(CLSIDFromString(const_cast<wchar_t*>(clsid.c_str()), &guid)))
            entry->SetClsid(guid);
        catalogue.emplace(name, std::move(entry));
    }
    return S_OK;
}

// The three categories are read independently, so a failure in one does not keep the others from
// filling. The result is that of the audio category alone.
HRESULT CDSCap::BuildCatalogues() {
    EnumCategory(CLSID_LegacyAmFilterCategory, mapDSFilters);
    EnumCategory(CLSID_VideoCompressorCategory, mapVideoCodecs);
    return EnumCategory(CLSID_AudioCompressorCategory, mapAudioCodecs);
}

void CDSCap::ClearCatalogue(FilterCatalogue& catalogue) { catalogue.clear(); }

// Maps a kind to its map, or to nullptr for an unknown kind; both callers below test for that
// before they search.
FilterCatalogue* CDSCap::CatalogueOf(int iKind) {
    switch (iKind) {
    case kAudioCodecs: return &mapAudioCodecs;
    case kVideoCodecs: return &mapVideoCodecs;
    case kDSFilters: return &mapDSFilters;
    default: return nullptr;
    }
}

bool CDSCap::CatalogueHasPages(int iKind, const std::wstring& strName) {
    FilterCatalogue* catalogue = CatalogueOf(iKind);
    if (!catalogue) return false;
    auto it = catalogue->find(strName);
    return it != catalogue->end() && it->second->HasPropertyPages();
}

void CDSCap::ShowCataloguePages(int iKind, const std::wstring& strName, HWND hOwner) {
    FilterCatalogue* catalogue = CatalogueOf(iKind);
    if (!catalogue) return;
    auto it = catalogue->find(strName);
    if (it != catalogue->end()) it->second->ShowPropertyPages(hOwner);
}

} // namespace kestrel
