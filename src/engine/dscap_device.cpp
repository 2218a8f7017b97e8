// Opening and closing the board: the device part of the capture graph, which runs
// for as long as the device is open, and the engine's life cycle.
#include "src/engine/dscap.h"

#include "interfaces/board.h"
#include "src/engine/engine_errors.h"
#include "src/engine/graph_dump_name.h"

namespace kestrel {

using namespace kestrel_board;

namespace {
// StartPlayback registers the same number, WM_USER + 150, for the playback graph, so both graphs
// notify the window alike and HandleGraphEvents picks the graph by the engine's state. Change the
// two together.
constexpr UINT kGraphNotifyMessage = WM_USER + 150;
}

// Only stores the arguments and opens nothing. It must run before Init, which skips OpenDevice
// while bSetUp is false.
bool CDSCap::Setup(IEngineOwner* pOwner, HWND hOwner, int iIndex) {
    pOwnerFrame = pOwner;
    hOwnerWnd = hOwner;
    iDeviceIndex = iIndex;
    bSetUp = true;
    return true;
}

// The catalogues are built whether or not the device opened, so the filter lists work without a
// board; the return value speaks for the device alone. The poll manager exists only after a
// successful open, and Shutdown deletes it.
bool CDSCap::Init(bool bDumpFlag) {
    bDumpGraphs = bDumpFlag;
    const bool opened = bSetUp && OpenDevice();
    BuildCatalogues();
    if (opened) {
        pPollMgr = new CPollEventMgr(this, hOwnerWnd);
        pPollMgr->Start();
        pPollMgr->PostEvent(new CMsgEvent(kPollEventId, 0));
    }
    return opened;
}

// Builds and runs the device graph as one chain of && steps: the first failure skips all later
// ones, leaves its code in iLastError and puts the state back to closed. The state is busy
// throughout, which makes StartPlayback refuse to begin.
bool CDSCap::OpenDevice() {
    iLastError = 0;
    SetState(kStateBusy);
    DWORD code = 0;
    // Each step names the code it stores when it fails.
    auto step = [&code](HRESULT hr, DWORD failure) {
        if (FAILED(hr) && !code) code = failure;
        return SUCCEEDED(hr);
    };
    bool ok = step(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IGraphBuilder,
                                    reinterpret_cast<void**>(pGraph.ReleaseAndGetAddressOf())),
                   err::kCreateGraph) &&
              step(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ICaptureGraphBuilder2,
                                    reinterpret_cast<void**>(pCapBuilder.ReleaseAndGetAddressOf())),
                   err::kCreateBuilder) &&
              step(pCapBuilder->SetFiltergraph(pGraph.Get()), err::kBindBuilder);
    if (ok && !FindDevice()) {
        // FindDevice reports its own code through iLastError. It is carried over into code because
        // the failure branch at the end writes code back to iLastError.
        code = iLastError;
        ok = false;
    }
    // The crossbar and capture filters must be in their members by now, so this block cannot move
    // above FindDevice.
    ok = ok &&
         step(ConnectPins(pGraph.Get(), pXbarFilter.Get(), kXbarVideoOutPin, pCapFilter.Get(),
                          L"_ANALOGVIDEOIN", true),
              err::kConnectXbarVideo) &&
         step(ConnectPins(pGraph.Get(), pXbarFilter.Get(), kXbarAudioOutPin, pCapFilter.Get(),
                          kCapAudioInPin, true),
              err::kConnectXbarAudio) &&
         step(pCapBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, pCapFilter.Get(),
                                         IID_IAMStreamConfig,
                                         reinterpret_cast<void**>(pStreamConfig.ReleaseAndGetAddressOf())),
              err::kStreamConfig) &&
         step(QueryIid(pCapFilter.Get(), IID_IAMVideoProcAmp, pProcAmp), err::kProcAmp) &&
         step(QueryIid(pCapFilter.Get(), IID_IKsPropertySet, pBoardProps), err::kPropertySet);
    if (ok) {
        LONG id = 0;
        ReadBoardId(&id);
        // The marker stays at kOpenMarkerValue while the board is open, and CloseDevice writes 0
        // back. The results of these two board calls are not examined, so neither can make the
        // open fail.
        SetBoardProperty(kPropOpenMarker, kOpenMarkerValue);
    }
    ok = ok &&
         step(QueryIid(pCapFilter.Get(), IID_IAMAnalogVideoDecoder, pVidDecoder), err::kVideoDecoder) &&
         step(QueryIid(pGraph.Get(), IID_IMediaControl, pMediaControl), err::kMediaControl) &&
         step(QueryIid(pGraph.Get(), IID_IMediaEventEx, pMediaEvent), err::kMediaEvent) &&
         step(pMediaEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(hOwnerWnd), kGraphNotifyMessage, 0),
              err::kNotifyWindow);
    if (ok) DumpGraph(99, 0, 0, kGraphMisc, true);
    ComPtr<IMediaFilter> media_filter;
    // A null sync source runs the graph without a reference clock, so renderers show samples as
    // they arrive and do not wait for time stamps. It is set before Run so that it holds from the
    // first sample.
    ok = ok && step(QueryIid(pGraph.Get(), IID_IMediaFilter, media_filter), err::kMediaFilter) &&
         step(media_filter->SetSyncSource(nullptr), err::kSyncSource) &&
         step(pMediaControl->Run(), err::kRunDevice);
    if (!ok) {
        iLastError = code;
        SetState(kStateClosed);
        return false;
    }
    bDeviceOpen = true;
    SetState(kStateOpen);
    return true;
}

// Takes the device graph down in the reverse sense of OpenDevice. The pointers used are tested
// first, so it also works after an open that stopped halfway or never happened.
void CDSCap::CloseDevice() {
    SetState(kStateBusy);
    if (pMediaControl) pMediaControl->Stop();
    // The marker has to be cleared before pBoardProps is released a few lines below.
    if (pBoardProps) SetBoardProperty(kPropOpenMarker, 0);
    pStreamConfig.Reset();
    pProcAmp.Reset();
    pVidDecoder.Reset();
    pBoardProps.Reset();
    pMediaControl.Reset();
    pMediaEvent.Reset();
    pXbarFilter.Reset();
    pCapFilter.Reset();
    if (pGraph) {
        for (;;) {
            // A new enumerator is made for every turn because removing a filter puts the old one
            // out of step with the graph. Each turn removes the first filter left; a failed
            // removal ends the loop, which would otherwise meet the same filter for ever.
            ComPtr<IEnumFilters> filters;
            if (FAILED(pGraph->EnumFilters(&filters))) break;
            ComPtr<IBaseFilter> f;
            if (filters->Next(1, &f, nullptr) != S_OK) break;
            if (FAILED(pGraph->RemoveFilter(f.Get()))) break;
        }
    }
    pCapBuilder.Reset();
    pGraph.Reset();
    bDeviceOpen = false;
    SetState(kStateClosed);
}

// The poll worker ends first, so it no longer runs while the graphs it could ask about are torn
// down. Playback and preview go before the device, and the catalogues last, since a playback graph
// may contain a filter taken from one of them.
void CDSCap::Shutdown() {
    if (pPollMgr) {
        pPollMgr->SignalStop();
        delete pPollMgr;  // waits for the worker, dispatching messages meanwhile
        pPollMgr = nullptr;
    }
    if (pPlayGraph) StopPlayback();
    StopPreview(true);
    CloseDevice();
    ClearCatalogue(mapAudioCodecs);
    ClearCatalogue(mapVideoCodecs);
    ClearCatalogue(mapDSFilters);
}

// Like the two methods below, this does nothing while there is no poll manager, that is before a
// successful Init and after Shutdown.
void CDSCap::ResetPollCounters(bool bStable) {
    if (pPollMgr) pPollMgr->ResetCounters(bStable);
}

void CDSCap::PrimePollFormat(int iFormat) {
    if (pPollMgr) pPollMgr->PrimeFormat(iFormat);
}

void CDSCap::PrimePollAudio(int iRateCode) {
    if (pPollMgr) pPollMgr->PrimeAudio(iRateCode);
}

// Empties the event queue of the playback graph in the playback state and of the device graph in
// any other. The result is that of the last FreeEventParams, or S_OK when there was no event or no
// graph.
HRESULT CDSCap::HandleGraphEvents() {
    IMediaEventEx* events = GetState() == kStatePlayback ? pPlayEvent.Get() : pMediaEvent.Get();
    if (!events) return 0;
    HRESULT result = S_OK;
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The zero timeout makes GetEvent fail at once when the queue is empty, and that failure ends
    // the loop.
    while (SUCCEEDED(events->GetEvent(&code, &p1, &p2, 0))) {
        result = events->FreeEventParams(code, p1, p2);
        // SendMessageW returns only when the window has handled the message, so the next event
        // waits for the handler.
        if (code == EC_COMPLETE) SendMessageW(hOwnerWnd, WM_USER + 151, 0, 0);
        else if (code == EC_STEP_COMPLETE) SendMessageW(hOwnerWnd, WM_USER + 153, 0, 0);
    }
    return result;
}

} // namespace kestrel
