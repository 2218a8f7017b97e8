// The live preview branch of the capture graph, the no-signal branch, and their
// teardown.
#include "src/engine/dscap.h"

#include <memory>

#include "interfaces/board.h"
#include "src/engine/engine_errors.h"
#include "src/engine/format_table.h"
#include "src/engine/graph_dump_name.h"
#include "src/engine/platform_guids.h"

namespace kestrel {

using namespace kestrel_board;

namespace {

// ConfigureVidProc hands this table over whole in one call. The meaning goes by position, so
// entries must not be reordered, and kVidProcConfigCount sets both the array size and the count
// passed.
constexpr LONG kVidProcValues[kVidProcConfigCount] = {600, 300, 625, 73,  100, 4, 15, 900,
                                                      103, 105, 106, 1,   0,   0, 0, 0};

} // namespace

// Builds the branch in dependency order: capture format, video tee, processing filter, video
// renderer, audio tee, audio renderer. It then runs the graph unless bBuildOnly is set. After the
// first failure the remaining steps are skipped, its code goes to iLastError and the half-built
// branch is torn down. A busy state returns 0, which equals S_OK, so a success result alone does
// not prove that a preview was started.
HRESULT CDSCap::StartPreview(HWND hWnd, int iFormat, int iAudioBit, int iAudioKind, int iVideoKind,
                             bool bBuildOnly) {
    if (GetState() == kStateBusy) return 0;
    hVideoWnd = hWnd;
    if (pMediaControl) pMediaControl->Stop();
    SetState(kStateBusy);
    // The state is already busy, so the old branch goes without notification. With true,
    // StopPreview would set the state to open in the middle of the build.
    if (bPreviewBuilt) StopPreview(false);
    iLastError = 0;

    DWORD code = 0;
    HRESULT hr = S_OK;
    // Runs one step unless an earlier one failed; a failure keeps its code.
    auto step = [&](DWORD failure, auto&& action) {
        if (FAILED(hr)) return false;
        hr = action();
        if (FAILED(hr)) code = failure;
        return SUCCEEDED(hr);
    };
    auto check = [&](DWORD failure, auto&& test) {
        return step(failure, [&] { return test() ? S_OK : E_FAIL; });
    };
    IGraphBuilder* g = pGraph.Get();
    const InputFormat& f = GetInputFormat(iFormat);
    // This has to be the first step: later steps call through g without testing it, and they are
    // skipped only because hr already holds a failure.
    check(err::kSetCaptureFormat, [&] { return g != nullptr; });
    check(err::kSetCaptureFormat, [&] { return SetCaptureFormat(pStreamConfig.Get(), f.iWidth, f.iHeight); });
    check(err::kSetFrameRate, [&] { return SetFrameRate(pStreamConfig.Get(), f.dFps); });
    check(err::kSetAudioBit, [&] { return SetAudioBit(iAudioBit); });
    if (step(err::kCreateVideoTee, [&] { return CreateFilter(CLSID_SmartTee, pVidTee); }))
        step(err::kAddVideoTee, [&] { return g->AddFilter(pVidTee.Get(), L"Video Tee"); });
    // The filter is created only when bUseAviDec is set. The wiring below tests the pointer, not
    // the flag.
    if (bUseAviDec && step(err::kCreateAviDec, [&] { return CreateFilter(CLSID_AVIDec, pAviDecFilter); }))
        step(err::kAddAviDec, [&] { return g->AddFilter(pAviDecFilter.Get(), L"AVI Decompresser"); });
    if (step(err::kCreateVidProc, [&] { return CreateFilter(kVidProcClsid, pVidProcFilter); }))
        step(err::kAddVidProc, [&] { return g->AddFilter(pVidProcFilter.Get(), kVidProcName); });
    if (SUCCEEDED(hr) && iVideoKind != 0) {
        // A renderer that cannot be made leaves its code; a later step then fails
        // on the missing filter and stores its own.
        if (FAILED(CreateVideoRenderer(g, iVideoKind, false))) iLastError = err::kCreateVideoRendererPvw;
    }
    // Kept for StartRecording, which compares it and bAudRndrUsed with the new request to decide
    // whether the built graph can be reused.
    bVidRndrUsed = iVideoKind != 0;
    step(err::kConnectCaptureToTee, [&] { return ConnectPins(g, pCapFilter.Get(), L"_CAPTURE", pVidTee.Get(), L"Input", false); });
    step(err::kConnectTeeToVidProc, [&] { return ConnectPins(g, pVidTee.Get(), L"Preview", pVidProcFilter.Get(), kVidProcInPin, true); });

    if (iVideoKind == 1) {
        if (pAviDecFilter) {
            step(err::kConnectVidProcToAviDecOv, [&] { return ConnectPins(g, pVidProcFilter.Get(), kVidProcOutPin, pAviDecFilter.Get(), L"XForm In", false); });
            step(err::kConnectAviDecToOverlay, [&] { return ConnectPins(g, pAviDecFilter.Get(), L"XForm Out", pOverlayMixer.Get(), L"Input0", false); });
        } else {
            step(err::kConnectVidProcToOverlay, [&] { return ConnectPins(g, pVidProcFilter.Get(), kVidProcOutPin, pOverlayMixer.Get(), L"Input0", false); });
        }
        step(err::kConnectOverlayToRenderer, [&] { return ConnectPins(g, pOverlayMixer.Get(), L"Output", pVidRndrFilter.Get(), L"Input", true); });
        if (SUCCEEDED(hr)) {
            IVideoWindow* w = pVideoWindow.Get();
            RECT rc{};
            GetClientRect(hVideoWnd, &rc);
            // The && chain ends at the first failure, and the null test leads because the later
            // lambdas call through w. The window gets its owner, child style and position before
            // it is made visible, so that it appears in place inside hVideoWnd.
            check(err::kVideoWindowOwner, [&] { return w != nullptr; }) &&
                step(err::kVideoWindowOwner, [&] { return w->put_Owner(reinterpret_cast<OAHWND>(hVideoWnd)); }) &&
                step(err::kVideoWindowDrain, [&] { return w->put_MessageDrain(reinterpret_cast<OAHWND>(hVideoWnd)); }) &&
                step(err::kVideoWindowStyle, [&] { return w->put_WindowStyle(WS_CHILD); }) &&
                step(err::kVideoWindowVisible, [&] { return w->SetWindowPosition(0, 0, rc.right, rc.bottom); }) &&
                step(err::kVideoWindowVisible, [&] { return w->put_Visible(OATRUE); });
            if (SUCCEEDED(hr)) iRndrKind = 1;
        }
    } else if (iVideoKind == 2 || iVideoKind == 3) {
        if (pAviDecFilter) {
            step(err::kCreateVmr, [&] { return ConnectPins(g, pVidProcFilter.Get(), kVidProcOutPin, pAviDecFilter.Get(), L"XForm In", false); });
            step(err::kAddVmr, [&] { return ConnectPins(g, pAviDecFilter.Get(), L"XForm Out", pVidRndrFilter.Get(), L"VMR Input0", false); });
        } else {
            step(err::kConnectVidProcToRenderer, [&] { return ConnectPins(g, pVidProcFilter.Get(), kVidProcOutPin, pVidRndrFilter.Get(), L"VMR Input0", false); });
        }
        if (SUCCEEDED(hr)) iRndrKind = iVideoKind;
    } else if (iVideoKind == 4) {
        // The EVR is fed straight from the processing filter even when pAviDecFilter exists. That
        // filter then sits unconnected in the graph, and StopPreview has to remove it by name of
        // its member.
        step(err::kConnectVidProcToRenderer, [&] { return ConnectPins(g, pVidProcFilter.Get(), kVidProcOutPin, pVidRndrFilter.Get(), L"EVR Input0", false); });
        if (SUCCEEDED(hr)) iRndrKind = 4;
    }

    // The audio tee is built for iAudioKind 0 as well, because StartRecording takes the sound from
    // its "Capture" pin whether or not the "Preview" pin is heard.
    if (step(err::kCreateAudioTee, [&] { return CreateFilter(CLSID_SmartTee, pAudTee); }))
        step(err::kAddAudioTee, [&] { return g->AddFilter(pAudTee.Get(), L"Audio Tee"); });
    step(err::kConnectCaptureToAudioTee, [&] { return ConnectPins(g, pCapFilter.Get(), kCapAudioOutPin, pAudTee.Get(), L"Input", true); });
    if (iAudioKind != 0) {
        // CreateAudioRenderer stores a more exact code in iLastError, but the failure exit below
        // replaces it with this one.
        if (SUCCEEDED(hr) && FAILED(CreateAudioRenderer(g, iAudioKind))) {
            hr = E_FAIL;
            code = err::kCreateAudioRendererPvw;
        }
        bAudRndrUsed = true;
        step(err::kConnectAudioTeeToRenderer, [&] { return ConnectPins(g, pAudTee.Get(), L"Preview", pAudRndrFilter.Get(),
                         L"Audio Input pin (rendered)", true); });
    } else {
        bAudRndrUsed = false;
    }

    // bPreviewBuilt is set although nothing runs yet, so that a later teardown or rebuild knows
    // there is a branch to remove.
    if (SUCCEEDED(hr) && bBuildOnly) {
        bPreviewBuilt = true;
        return hr;  // the recording build goes on; the state stays busy
    }
    if (SUCCEEDED(hr)) {
        DumpGraph(iFormat, iAudioKind, iVideoKind, kGraphPreview, true);
        // Run may answer S_FALSE while filters are still changing state. SUCCEEDED counts that as
        // a start.
        hr = pMediaControl ? pMediaControl->Run() : E_POINTER;
        if (FAILED(hr)) code = err::kRunPreview;
        InvalidateRect(hVideoWnd, nullptr, TRUE);
    }
    if (SUCCEEDED(hr)) {
        bPreviewBuilt = true;
        SetState(kStatePreview);
        return hr;
    }
    iLastError = code;
    DumpGraph(iFormat, iAudioKind, iVideoKind, kGraphPreview, false);
    // Both ways out leave the busy state, since StartPreview would turn down further calls while
    // it lasts. StopPreview(true) ends in the open state.
    if (bDeviceOpen) StopPreview(true);
    else SetState(kStateClosed);
    return hr;
}

// Connects the capture filter's video pin straight to a Null Renderer, without tees, sound or a
// visible renderer. The graph is connected but not run here. The result is only yes or no; the
// code of the failing step is in iLastError.
bool CDSCap::StartNoSignal() {
    if (pMediaControl) pMediaControl->Stop();
    SetState(kStateBusy);
    if (bPreviewBuilt) StopPreview(false);
    iLastError = 0;
    DWORD code = 0;
    HRESULT hr = CreateFilter(kClsidNullRenderer, pNullRndrFilter);
    if (FAILED(hr)) code = err::kCreateNullRenderer;
    if (SUCCEEDED(hr) && pGraph) {
        hr = pGraph->AddFilter(pNullRndrFilter.Get(), L"Null Renderer");
        if (FAILED(hr)) code = err::kAddNullRenderer;
    } else if (SUCCEEDED(hr)) {
        hr = E_POINTER;
        code = err::kAddNullRenderer;
    }
    if (SUCCEEDED(hr)) {
        hr = ConnectPins(pGraph.Get(), pCapFilter.Get(), kCapVideoOutPin, pNullRndrFilter.Get(), L"In", true);
        if (FAILED(hr)) code = err::kConnectNullRenderer;
    }
    // Done after a failure too, because the last picture of the stopped preview may still be in
    // the window.
    InvalidateRect(hVideoWnd, nullptr, TRUE);
    if (SUCCEEDED(hr)) {
        // Marks the null branch as built, so that the next StartPreview or StartNoSignal removes
        // it before using the same capture filter again.
        bPreviewBuilt = true;
        SetState(kStateNoSignal);
        return true;
    }
    iLastError = code;
    if (bDeviceOpen) StopPreview(true);
    else SetState(kStateClosed);
    return false;
}

// Stops the graph, releases the window and renderer interfaces, then takes out the filters behind
// the capture filter. With bNotify the state goes through busy to open. Without it the state
// belongs to the caller, as in StartPreview and StartNoSignal, which stay busy while rebuilding.
// Members are tested before use, so a half-built branch can be passed through here.
void CDSCap::StopPreview(bool bNotify) {
    if (bNotify) SetState(kStateBusy);
    if (pMediaControl) {
        // StopWhenReady pauses a graph that is already stopped, and a live source
        // never fills a paused renderer: ask only a graph that still runs.
        OAFilterState fs = State_Running;
        if (FAILED(pMediaControl->GetState(0, &fs)) || fs != State_Stopped) {
            pMediaControl->StopWhenReady();
            // Waits up to 5 seconds and then up to 11 times 1 second, so about 16 seconds at most
            // before the hard Stop below. A failed query ends the wait early.
            if (SUCCEEDED(pMediaControl->GetState(5000, &fs))) {
                for (int i = 0; i < 11 && fs != State_Stopped; ++i)
                    if (FAILED(pMediaControl->GetState(1000, &fs))) break;
            }
            // The branch can only leave a stopped graph.
            if (fs != State_Stopped) pMediaControl->Stop();
        }
    }
    if (pVideoWindow) {
        // The video window has to give up its owner before the renderer is released, or messages
        // could still be sent to hVideoWnd.
        pVideoWindow->put_Owner(0);
        pVideoWindow->put_Visible(OAFALSE);
        pVideoWindow.Reset();
    }
    // These interfaces hold references to the renderer, so they must go as well or the filter
    // would outlive its removal from the graph.
    pVmr7Control.Reset();
    pVmr9Control.Reset();
    pEvrDisplay.Reset();
    RemoveDownstream(pCapFilter, pGraph.Get(), false);
    // A branch filter that never got connected (a failed build, or the AVI
    // Decompressor beside the EVR) is not downstream of anything: take it out of
    // the graph too, so only the device part stays.
    for (ComPtr<IBaseFilter>* f :
         {std::addressof(pVidRndrFilter), std::addressof(pAudRndrFilter), std::addressof(pOverlayMixer),
          std::addressof(pVidProcFilter), std::addressof(pAviDecFilter), std::addressof(pVidTee),
          std::addressof(pAudTee), std::addressof(pNullRndrFilter)}) {
        if (*f && pGraph) pGraph->RemoveFilter(f->Get());
        f->Reset();
    }
    // Recording filters go with each teardown, so callers that end a recording need no separate
    // step.
    RemoveRecordingFilters();
    if (bNotify) SetState(kStateOpen);
    bPreviewBuilt = false;
    iRndrKind = 0;
}

// Returns false when no preview branch exists, when the filter lacks the control interface, or
// when it refuses the values. The settings go to the current filter instance, so they must be sent
// again after StopPreview and a new build.
bool CDSCap::ConfigureVidProc(bool bDeinterlace) {
    if (!pVidProcFilter) return false;
    ComPtr<IVidProcControl> control;
    if (FAILED(QueryIid(pVidProcFilter.Get(), kVidProcControlIid, control))) return false;
    return SUCCEEDED(control->Configure(bDeinterlace ? 1 : 0, 0, kVidProcValues, kVidProcConfigCount));
}

} // namespace kestrel
