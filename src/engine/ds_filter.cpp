#include "src/engine/ds_filter.h"

#include <olectl.h>

namespace kestrel {

using Microsoft::WRL::ComPtr;

IBaseFilter* CDSFilter::GetFilter() {
    if (!pFilter && pMoniker)
        pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                               reinterpret_cast<void**>(pFilter.ReleaseAndGetAddressOf()));
    return pFilter.Get();
}

bool CDSFilter::HasPropertyPages() {
    IBaseFilter* filter = GetFilter();
    if (!filter) return false;
    ComPtr<ISpecifyPropertyPages> pages;
    return SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&pages)));
}

void CDSFilter::ShowPropertyPages(HWND hOwner) {
    IBaseFilter* filter = GetFilter();
    if (!filter) return;
    ComPtr<ISpecifyPropertyPages> pages;
    if (FAILED(filter->QueryInterface(IID_PPV_ARGS(&pages)))) return;
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    // Held while the pages are open; mingw-w64's ComPtr::Attach would add a second
    // reference, so the holder takes its own and the one handed over goes back.
    ComPtr<IFilterGraph> graph = info.pGraph;
    if (info.pGraph) info.pGraph->Release();
    ComPtr<IUnknown> object;
    filter->QueryInterface(IID_PPV_ARGS(&object));
    CAUUID list{};
    if (SUCCEEDED(pages->GetPages(&list))) {
        IUnknown* objects[] = {object.Get()};
        OleCreatePropertyFrame(hOwner, 0, 0, info.achName, 1, objects, list.cElems, list.pElems, 0,
                               0, nullptr);
        CoTaskMemFree(list.pElems);
    }
}

} // namespace kestrel
