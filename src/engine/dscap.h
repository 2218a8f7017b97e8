// The capture engine: owns every DirectShow object of the program. One class,
// implemented across files by concern (toolkit, catalogues, ...). All operations
// run on the user-interface thread unless their comment says otherwise.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <string>

#include "src/engine/ds_filter.h"

namespace kestrel {

using Microsoft::WRL::ComPtr;

enum PinDirectionArg : int { kPinInput = 0, kPinOutput = 1 };
enum CatalogueKind : int { kAudioCodecs = 0, kVideoCodecs = 1, kDSFilters = 2 };

class CDSBase {
public:
    CDSBase() = default;
    virtual ~CDSBase() = default;
    CDSBase(const CDSBase&) = delete;
    CDSBase& operator=(const CDSBase&) = delete;
};

class CDSCap : public CDSBase {
public:
    CDSCap() = default;
    ~CDSCap() override;

    // --- Filter and pin toolkit -------------------------------------------------
    // n-th filter (0 = first) of a device category whose FriendlyName (or CLSID
    // text, with bByClsid) equals strName without regard to case; new reference.
    ComPtr<IBaseFilter> FindFilterByName(const GUID& category, bool bByClsid, const wchar_t* strName,
                                         int n);
    // n-th pin of one direction (kPinInput / kPinOutput); new reference or null.
    ComPtr<IPin> GetPin(IBaseFilter* pFilter, int iDirection, int n);
    ComPtr<IPin> FindFreePin(IBaseFilter* pFilter, int iDirection);
    bool PinHasCategory(IPin* pPin, const wchar_t* strWord);
    ComPtr<IPin> FindPinByName(IBaseFilter* pFilter, const wchar_t* strPattern);
    // Crossbar pin of a physical type; *piIndex gets its index in the crossbar's
    // numbering of that direction. The n-th match, else the last, else null.
    ComPtr<IPin> FindCrossbarPin(IBaseFilter* pXbar, long lPhysType, int iDirection, long* piIndex,
                                 int n);
    // Disconnects both pins first, then connects directly; unless bDirectOnly,
    // falls back to an intelligent connection. Null patterns take the first free pin.
    HRESULT ConnectPins(IGraphBuilder* pGraphArg, IBaseFilter* pUp, const wchar_t* strOutPattern,
                        IBaseFilter* pDown, const wchar_t* strInPattern, bool bDirectOnly);
    // Removes everything downstream of pFilter, farthest first; with bRemoveSelf
    // the filter itself too (the caller's reference is released and nulled).
    void RemoveDownstream(ComPtr<IBaseFilter>& pFilter, IGraphBuilder* pGraphArg, bool bRemoveSelf);
    HRESULT SaveGraphFile(IGraphBuilder* pGraphArg, const wchar_t* strPath);
    // Writes a graph file into the documents folder when bDumpGraphs is set;
    // every failure is ignored.
    void DumpGraph(int iFormat, int iAudioKind, int iVideoKind, int iGraphKind, bool bSuccess);

    // --- Catalogues -------------------------------------------------------------
    HRESULT BuildCatalogues();
    HRESULT EnumCategory(const GUID& category, FilterCatalogue& catalogue);
    void ClearCatalogue(FilterCatalogue& catalogue);
    bool CatalogueHasPages(int iKind, const std::wstring& strName);
    void ShowCataloguePages(int iKind, const std::wstring& strName, HWND hOwner);
    FilterCatalogue* CatalogueOf(int iKind);

    // Flags the toolkit reads.
    void SetDumpGraphs(bool b) { bDumpGraphs = b; }
    void SetUseAviDec(bool b) { bUseAviDec = b; }

    // The two graphs (also set by the graph builds).
    ComPtr<IGraphBuilder> pGraph;
    ComPtr<IGraphBuilder> pPlayGraph;

    FilterCatalogue mapAudioCodecs;
    FilterCatalogue mapVideoCodecs;
    FilterCatalogue mapDSFilters;

    bool bUseAviDec = false;
    bool bDumpGraphs = false;
};

} // namespace kestrel
