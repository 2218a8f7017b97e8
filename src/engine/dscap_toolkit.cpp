// Filter and pin toolkit of the engine: lookups by name, category and connector
// type, connections, teardown and graph files.
#include "src/engine/dscap.h"

#include <ks.h>
#include <ksproxy.h>
#include <shlobj.h>

#include <cwchar>
#include <vector>

#include "src/engine/graph_dump_name.h"
#include "src/engine/pin_pattern.h"

namespace kestrel {
namespace {

// Text of a property bag value; empty when it is absent or not text.
std::wstring ReadBagText(IMoniker* moniker, const wchar_t* name) {
    // Binding to the storage reads the properties of the device without creating its filter, so
    // going through a whole category stays cheap.
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) return {};
    VARIANT v;
    VariantInit(&v);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal) text = v.bstrVal;
    // The text has been copied by now. Clearing the variant frees the BSTR that Read allocated,
    // and does nothing harmful if Read failed and left it empty.
    VariantClear(&v);
    return text;
}

ComPtr<IEnumMoniker> EnumerateCategory(const GUID& category) {
    ComPtr<ICreateDevEnum> devenum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&devenum))))
        return nullptr;
    ComPtr<IEnumMoniker> monikers;
    // S_FALSE: the category has no members.
    if (devenum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return nullptr;
    return monikers;
}

bool PinIsDirection(IPin* pin, PIN_DIRECTION want) {
    PIN_DIRECTION dir;
    return SUCCEEDED(pin->QueryDirection(&dir)) && dir == want;
}

std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo hands over a reference to the owning filter. Without this release, each name
    // lookup would keep that filter alive.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

const GUID* CategoryGuid(PinCategoryWord w) {
    switch (w) {
    case PinCategoryWord::AnalogVideoIn: return &PIN_CATEGORY_ANALOGVIDEOIN;
    case PinCategoryWord::Capture: return &PIN_CATEGORY_CAPTURE;
    case PinCategoryWord::Preview: return &PIN_CATEGORY_PREVIEW;
    case PinCategoryWord::Vbi: return &PIN_CATEGORY_VBI;
    case PinCategoryWord::Cc: return &PIN_CATEGORY_CC;
    case PinCategoryWord::VideoPort: return &PIN_CATEGORY_VIDEOPORT;
    // Words without a GUID give null, which PinHasCategory turns into "no match".
    default: return nullptr;
    }
}

// The pin named by a pattern, or else by the filter's own FindPin; or the first
// free pin of the direction when there is no pattern.
ComPtr<IPin> ResolvePin(CDSCap& cap, IBaseFilter* filter, const wchar_t* pattern, int direction) {
    if (!pattern) return cap.FindFreePin(filter, direction);
    ComPtr<IPin> pin = cap.FindPinByName(filter, pattern);
    // The pattern did not match, so it is tried unchanged as a pin identifier, which can differ
    // from the displayed name.
    if (!pin) filter->FindPin(pattern, &pin);
    return pin;
}

} // namespace

CDSCap::~CDSCap() {
    delete pPollMgr;  // normally gone after Shutdown
    ClearCatalogue(mapAudioCodecs);
    ClearCatalogue(mapVideoCodecs);
    ClearCatalogue(mapDSFilters);
}

// Compares the text without regard to case and counts the matches from 0, so n tells devices of
// the same name apart. With n = 1 the first match raises matches from -1 to 0 and is passed over;
// the second raises it to 1 and is bound. If that binding fails the result is null, and no later
// device is tried.
ComPtr<IBaseFilter> CDSCap::FindFilterByName(const GUID& category, bool bByClsid,
                                             const wchar_t* strName, int n) {
    if (!strName) return nullptr;
    ComPtr<IEnumMoniker> monikers = EnumerateCategory(category);
    if (!monikers) return nullptr;
    int matches = -1;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        const std::wstring text = ReadBagText(moniker.Get(), bByClsid ? L"CLSID" : L"FriendlyName");
        if (_wcsicmp(text.c_str(), strName) != 0) continue;
        if (++matches != n) continue;
        ComPtr<IBaseFilter> filter;
        moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter));
        return filter;
    }
    return nullptr;
}

// n counts from 0 among the pins of the wanted direction, not among all pins of the filter. A
// direction other than kPinInput is taken as output. Null past the last pin is what ends the loop
// in FindFreePin.
ComPtr<IPin> CDSCap::GetPin(IBaseFilter* pFilter, int iDirection, int n) {
    if (!pFilter) return nullptr;
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(&pins))) return nullptr;
    const PIN_DIRECTION want = iDirection == kPinInput ? PINDIR_INPUT : PINDIR_OUTPUT;
    ComPtr<IPin> pin;
    int count = 0;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        if (!PinIsDirection(pin.Get(), want)) continue;
        if (count++ == n) return pin;
    }
    return nullptr;
}

ComPtr<IPin> CDSCap::FindFreePin(IBaseFilter* pFilter, int iDirection) {
    for (int n = 0;; ++n) {
        ComPtr<IPin> pin = GetPin(pFilter, iDirection, n);
        if (!pin) return nullptr;
        ComPtr<IPin> peer;
        // ConnectedTo reports failure on an unconnected pin, so a failure here is the sign of a
        // free pin and not an error.
        if (FAILED(pin->ConnectedTo(&peer)) || !peer) return pin;
    }
}

// Asks the pin itself for its category through its property set. Pins without that interface, and
// words that CategoryGuid does not know, count as no match.
bool CDSCap::PinHasCategory(IPin* pPin, const wchar_t* strWord) {
    const GUID* want = CategoryGuid(CategoryWordOf(strWord));
    if (!pPin || !want) return false;
    ComPtr<IKsPropertySet> props;
    if (FAILED(pPin->QueryInterface(IID_PPV_ARGS(&props)))) return false;
    GUID category{};
    DWORD returned = 0;
    if (FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                          sizeof(category), &returned)))
        return false;
    if (category != *want) return false;
    // The analogue video category is accepted on input pins only; an output pin that reports it is
    // refused.
    if (*want == PIN_CATEGORY_ANALOGVIDEOIN) return PinIsDirection(pPin, PINDIR_INPUT);
    return true;
}

ComPtr<IPin> CDSCap::FindPinByName(IBaseFilter* pFilter, const wchar_t* strPattern) {
    if (!pFilter || !strPattern) return nullptr;
    ComPtr<IEnumPins> pins;
    if (FAILED(pFilter->EnumPins(&pins))) return nullptr;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        // A leading underscore marks a category word. It is tried on each pin before the name, so
        // the first pin that fits in either way wins, in the order the filter lists its pins.
        if (strPattern[0] == L'_' && PinHasCategory(pin.Get(), strPattern)) return pin;
        if (PinNameMatches(strPattern, PinName(pin.Get()).c_str())) return pin;
    }
    return nullptr;
}

// Looks for the connectors of one physical type and returns number n of them, counted from 0. The
// index stored in piIndex is the crossbar's own number within that direction, the form its routing
// calls take.
ComPtr<IPin> CDSCap::FindCrossbarPin(IBaseFilter* pXbar, long lPhysType, int iDirection,
                                     long* piIndex, int n) {
    if (!pXbar || (iDirection != kPinInput && iDirection != kPinOutput)) return nullptr;
    ComPtr<IAMCrossbar> xbar;
    if (FAILED(pXbar->QueryInterface(IID_PPV_ARGS(&xbar)))) return nullptr;
    long outputs = 0, inputs = 0;
    if (FAILED(xbar->get_PinCounts(&outputs, &inputs))) return nullptr;
    const long count = iDirection == kPinInput ? inputs : outputs;
    ComPtr<IPin> found;
    int matches = 0;
    for (long j = 0; j < count; ++j) {
        long related = 0, type = 0;
        if (FAILED(xbar->get_CrossbarPinInfo(iDirection == kPinInput, j, &related, &type))) continue;
        if (type != lPhysType) continue;
        // This relies on the filter listing its pins of one direction in the order of the crossbar
        // indices.
        found = GetPin(pXbar, iDirection, static_cast<int>(j));
        if (piIndex) *piIndex = j;
        // found keeps the latest match. If there are fewer than n + 1, the last one is returned:
        // with two matches and n = 5 that is the second. Without a match the result is null and
        // piIndex is left alone.
        if (matches++ == n) break;
    }
    return found;
}

HRESULT CDSCap::ConnectPins(IGraphBuilder* pGraphArg, IBaseFilter* pUp, const wchar_t* strOutPattern,
                            IBaseFilter* pDown, const wchar_t* strInPattern, bool bDirectOnly) {
    if (!pGraphArg || !pUp || !pDown) return E_FAIL;
    ComPtr<IPin> out;
    if (strOutPattern) {
        out = FindPinByName(pUp, strOutPattern);
        if (!out) {
            // The filter's own error code goes back to the caller here, whereas the other lookups
            // that fail give plain E_FAIL.
            const HRESULT hr = pUp->FindPin(strOutPattern, &out);
            if (FAILED(hr)) return hr;
        }
    } else {
        out = FindFreePin(pUp, kPinOutput);
    }
    if (!out) return E_FAIL;
    ComPtr<IPin> in = ResolvePin(*this, pDown, strInPattern, kPinInput);
    if (!in) return E_FAIL;
    // A pin found by name may still be joined to another filter, and a connected pin refuses a new
    // connection. The results are ignored because a free pin has nothing to undo.
    pGraphArg->Disconnect(out.Get());
    pGraphArg->Disconnect(in.Get());
    HRESULT hr = pGraphArg->ConnectDirect(out.Get(), in.Get(), nullptr);
    // Connect may put further filters between the two pins, which is why callers that need an
    // exact chain set bDirectOnly.
    if (hr != S_OK && !bDirectOnly) hr = pGraphArg->Connect(out.Get(), in.Get());
    return hr;
}

// Works from the far end back: in a chain A, B, C called on A, the recursion removes C, then B
// goes, and A itself goes only when bRemoveSelf is set. In that case the caller's pointer is reset
// as well.
void CDSCap::RemoveDownstream(ComPtr<IBaseFilter>& pFilter, IGraphBuilder* pGraphArg,
                              bool bRemoveSelf) {
    if (!pFilter || !pGraphArg) return;
    // Take the pin list first: filters may add or drop pins as they are disconnected.
    std::vector<ComPtr<IPin>> list;
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(pFilter->EnumPins(&pins))) {
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) list.push_back(pin);
    }
    for (const auto& pin : list) {
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
        // A peer that is an input pin lies downstream. Skipping the others keeps the walk from
        // turning back towards the source.
        if (!PinIsDirection(peer.Get(), PINDIR_INPUT)) continue;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) continue;
        // mingw-w64's ComPtr::Attach adds a reference of its own: take one, then give
        // back the one QueryPinInfo handed over, or every removed filter stays alive.
        ComPtr<IBaseFilter> next = info.pFilter;
        info.pFilter->Release();
        // Passes false because the filter has to stay in the graph until both ends of its
        // connection are undone below.
        RemoveDownstream(next, pGraphArg, false);
        // Disconnect acts on one pin at a time, so both ends need a call of their own.
        pGraphArg->Disconnect(peer.Get());
        pGraphArg->Disconnect(pin.Get());
        pGraphArg->RemoveFilter(next.Get());
    }
    if (bRemoveSelf) {
        pGraphArg->RemoveFilter(pFilter.Get());
        pFilter.Reset();
    }
}

HRESULT CDSCap::SaveGraphFile(IGraphBuilder* pGraphArg, const wchar_t* strPath) {
    if (!pGraphArg || !strPath) return E_POINTER;
    ComPtr<IStorage> storage;
    // In transacted mode the contents reach the file only with the Commit at the end; a return
    // before that drops whatever was written to the storage.
    HRESULT hr = StgCreateDocfile(strPath, STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE |
                                               STGM_SHARE_EXCLUSIVE,
                                  0, &storage);
    if (FAILED(hr)) return hr;
    ComPtr<IStream> stream;
    // Graph tools such as GraphEdit look for the graph under this stream name, so it must not
    // change.
    hr = storage->CreateStream(L"ActiveMovieGraph", STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE,
                               0, 0, &stream);
    if (FAILED(hr)) return hr;
    ComPtr<IPersistStream> persist;
    hr = pGraphArg->QueryInterface(IID_PPV_ARGS(&persist));
    if (FAILED(hr)) return hr;
    hr = persist->Save(stream.Get(), TRUE);
    if (FAILED(hr)) return hr;
    return storage->Commit(STGC_DEFAULT);
}

// A debugging aid that reports nothing back: without the flag or the documents folder it returns
// quietly, and the result of the save is dropped. A graph that does not exist ends in E_POINTER
// inside SaveGraphFile.
void CDSCap::DumpGraph(int iFormat, int iAudioKind, int iVideoKind, int iGraphKind, bool bSuccess) {
    if (!bDumpGraphs) return;
    wchar_t docs[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, docs))) return;
    std::wstring path = docs;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    path += MakeGraphDumpName(iFormat, iAudioKind, iVideoKind, iGraphKind, bSuccess, bUseAviDec);
    SaveGraphFile(iGraphKind == kGraphPlayback ? pPlayGraph.Get() : pGraph.Get(), path.c_str());
}

} // namespace kestrel
