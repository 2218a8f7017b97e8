// Video and audio renderers, and keeping the picture in its window.
#include "src/engine/dscap.h"

#include <mfidl.h>

#include "src/engine/engine_errors.h"
#include "src/engine/platform_guids.h"
#include "src/engine/video_fit.h"

namespace kestrel {

// The old filter in out is released before the new one is created, and out is empty after a
// failure. COM must already be initialised on the calling thread.
HRESULT CreateFilter(const CLSID& clsid, ComPtr<IBaseFilter>& out) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

namespace {

// Creates a filter into member and adds it under name; on failure the code of the
// failing step goes to *code.
HRESULT CreateAndAdd(IGraphBuilder* graph, const CLSID& clsid, const wchar_t* name,
                     ComPtr<IBaseFilter>& member, DWORD create_code, DWORD add_code, DWORD* code) {
    // When AddFilter fails, member keeps the filter although it is not in the graph. The teardown
    // of the branch releases it later.
    HRESULT hr = CreateFilter(clsid, member);
    if (FAILED(hr)) {
        *code = create_code;
        return hr;
    }
    hr = graph->AddFilter(member.Get(), name);
    if (FAILED(hr)) *code = add_code;
    return hr;
}

} // namespace

// Creates and prepares the renderer but leaves connecting it to the caller. Kinds 1, 2 and 3 are
// the overlay, VMR7 and VMR9; any other value takes the EVR path. iRndrKind is set only once the
// renderer is ready, and the window and repaint methods choose their interface by it.
HRESULT CDSCap::CreateVideoRenderer(IGraphBuilder* g, int iKind, bool bPlayback) {
    if (!g) return E_POINTER;
    DWORD code = 0;
    HRESULT hr = S_OK;
    if (iKind == 1) {
        hr = CreateAndAdd(g, CLSID_OverlayMixer, L"Overlay Mixer", pOverlayMixer, err::kCreateOverlay,
                          err::kAddOverlay, &code);
        if (SUCCEEDED(hr))
            hr = CreateAndAdd(g, CLSID_VideoRenderer, L"Video Renderer", pVidRndrFilter,
                              err::kCreateVideoRenderer, err::kAddVideoRenderer, &code);
        if (SUCCEEDED(hr)) {
            // Preview and playback have separate graphs, and each keeps its own window interface.
            // SetVideoWindow and FitVideo pick between them by the state.
            ComPtr<IVideoWindow>& window = bPlayback ? pPlayVideoWindow : pVideoWindow;
            hr = QueryIid(g, IID_IVideoWindow, window);
            if (FAILED(hr)) code = err::kVideoWindow;
        }
        if (SUCCEEDED(hr)) iRndrKind = 1;
    } else if (iKind == 2 || iKind == 3) {
        const bool vmr9 = iKind == 3;
        hr = CreateAndAdd(g, vmr9 ? CLSID_VideoMixingRenderer9 : CLSID_VideoMixingRenderer,
                          vmr9 ? L"VMR9" : L"VMR7", pVidRndrFilter, err::kCreateVmr, err::kAddVmr,
                          &code);
        if (SUCCEEDED(hr)) {
            if (vmr9) {
                ComPtr<IVMRFilterConfig9> config;
                if (SUCCEEDED(QueryIid(pVidRndrFilter.Get(), IID_IVMRFilterConfig9, config))) {
                    // Windowless mode must be chosen before the input pin is connected, and the
                    // windowless control queried below is available only in that mode. One stream
                    // is enough, because only "VMR Input0" is connected by StartPreview.
                    config->SetRenderingMode(VMR9Mode_Windowless);
                    config->SetNumberOfStreams(1);
                    config->SetRenderingPrefs(RenderPrefs9_DoNotRenderBorder);
                }
                hr = QueryIid(pVidRndrFilter.Get(), IID_IVMRWindowlessControl9, pVmr9Control);
                if (SUCCEEDED(hr)) hr = pVmr9Control->SetVideoClippingWindow(hVideoWnd);
            } else {
                ComPtr<IVMRFilterConfig> config;
                if (SUCCEEDED(QueryIid(pVidRndrFilter.Get(), IID_IVMRFilterConfig, config))) {
                    // The same order holds for the VMR7: mode and stream count first, then the
                    // windowless control, then the connection made by the caller.
                    config->SetRenderingMode(VMRMode_Windowless);
                    config->SetNumberOfStreams(1);
                    config->SetRenderingPrefs(RenderPrefs_ForceOffscreen);
                }
                hr = QueryIid(pVidRndrFilter.Get(), IID_IVMRWindowlessControl, pVmr7Control);
                if (SUCCEEDED(hr)) hr = pVmr7Control->SetVideoClippingWindow(hVideoWnd);
            }
            if (FAILED(hr)) code = err::kCreateVmr;
            else iRndrKind = iKind;
        }
    } else {
        hr = CreateAndAdd(g, kClsidEnhancedVideoRenderer, L"EVR", pVidRndrFilter, err::kCreateEvr,
                          err::kAddEvr, &code);
        if (SUCCEEDED(hr)) {
            // The EVR hands out its display control through the service interface and not through
            // a plain query. Without a video window set here it would have no place to draw.
            ComPtr<IMFGetService> service;
            hr = QueryIid(pVidRndrFilter.Get(), IID_IMFGetService, service);
            if (SUCCEEDED(hr))
                hr = service->GetService(MR_VIDEO_RENDER_SERVICE, kIidMFVideoDisplayControl,
                                         reinterpret_cast<void**>(pEvrDisplay.ReleaseAndGetAddressOf()));
            if (SUCCEEDED(hr)) hr = pEvrDisplay->SetVideoWindow(hVideoWnd);
            if (FAILED(hr)) code = err::kCreateEvr;
            else iRndrKind = 4;
        }
    }
    if (SUCCEEDED(hr) && bPlayback) {
        hr = QueryIid(g, IID_IVideoFrameStep, pFrameStep);
        if (FAILED(hr)) code = err::kAddAudioTee;
        else if (FAILED(pFrameStep->CanStep(0, nullptr))) pFrameStep.Reset();  // no stepping here
    }
    // Written only after a failure, so a success does not wipe out a code stored earlier.
    if (code) iLastError = code;
    return hr;
}

// Kind 1 is the WaveOut renderer and kind 2 DirectSound. Other values, 0 included, return E_FAIL
// without a code in iLastError, so callers must leave the call out when no sound is wanted, as
// StartPreview does.
HRESULT CDSCap::CreateAudioRenderer(IGraphBuilder* g, int iKind) {
    if (!g) return E_POINTER;
    DWORD code = 0;
    HRESULT hr;
    if (iKind == 1)
        hr = CreateAndAdd(g, CLSID_AudioRender, L"WaveOut Renderer", pAudRndrFilter,
                          err::kCreateWaveOut, err::kAddWaveOut, &code);
    else if (iKind == 2)
        hr = CreateAndAdd(g, CLSID_DSoundRender, L"DSound Renderer", pAudRndrFilter,
                          err::kCreateDSound, err::kAddDSound, &code);
    else
        return E_FAIL;
    if (code) iLastError = code;
    return hr;
}

// Moves the picture to another window without rebuilding the graph. iRndrKind selects the
// interface; with no renderer built it is 0 and the call returns false. The position is not
// adapted here, so FitVideo should follow when the new window has another size.
bool CDSCap::SetVideoWindow(HWND hWnd) {
    if (!hWnd) return false;
    switch (iRndrKind) {
    case 1: {
        IVideoWindow* w = GetState() == kStatePlayback ? pPlayVideoWindow.Get() : pVideoWindow.Get();
        if (!w) return false;
        w->put_Owner(reinterpret_cast<OAHWND>(hWnd));
        w->put_MessageDrain(reinterpret_cast<OAHWND>(hWnd));
        w->put_WindowStyle(WS_CHILD);
        return true;
    }
    case 2:
        if (!pVmr7Control) return false;
        pVmr7Control->SetVideoClippingWindow(hWnd);
        break;
    case 3:
        if (!pVmr9Control) return false;
        pVmr9Control->SetVideoClippingWindow(hWnd);
        break;
    case 4:
        if (!pEvrDisplay) return false;
        pEvrDisplay->SetVideoWindow(hWnd);
        break;
    default:
        return false;
    }
    // Needed because RepaintVideo and RefreshEvr measure hVideoWnd, and the VMR repaint draws into
    // it.
    hVideoWnd = hWnd;
    return true;
}

// Places the picture in an area of the given size. The overlay window simply fills it, while the
// VMR and EVR go through LetterboxRect with the size of the video. False means that there is no
// usable renderer or that a VMR could not tell its size.
bool CDSCap::FitVideo(int iWidth, int iHeight) {
    long w = 0, h = 0;
    switch (iRndrKind) {
    case 1: {
        IVideoWindow* win = GetState() == kStatePlayback ? pPlayVideoWindow.Get() : pVideoWindow.Get();
        if (!win) return false;
        win->SetWindowPosition(0, 0, iWidth, iHeight);
        return true;
    }
    case 2:
        if (!pVmr7Control || FAILED(pVmr7Control->GetNativeVideoSize(&w, &h, nullptr, nullptr)))
            return false;
        break;
    case 3:
        if (!pVmr9Control || FAILED(pVmr9Control->GetNativeVideoSize(&w, &h, nullptr, nullptr)))
            return false;
        break;
    case 4: {
        if (!pEvrDisplay) return false;
        SIZE native{}, aspect{};
        // An EVR that cannot tell its size yet is no error: nothing is moved and the call reports
        // true.
        if (FAILED(pEvrDisplay->GetNativeVideoSize(&native, &aspect))) return true;
        // The aspect size is used and not the native one, so that video with pixels that are not
        // square keeps its shape.
        w = aspect.cx;
        h = aspect.cy;
        break;
    }
    default:
        return false;
    }
    const FitRect fit = LetterboxRect(iWidth, iHeight, w, h);
    RECT target = {fit.left, fit.top, fit.right, fit.bottom};
    RECT source = {0, 0, w, h};
    // The VMRs get the full frame as source. For the EVR a null source leaves its source rectangle
    // unchanged, which is why only the target is passed.
    if (iRndrKind == 2) pVmr7Control->SetVideoPosition(&source, &target);
    else if (iRndrKind == 3) pVmr9Control->SetVideoPosition(&source, &target);
    else pEvrDisplay->SetVideoPosition(nullptr, &target);
    return true;
}

// Meant for painting the window: the VMRs and the EVR draw without a window of their own and must
// be told to repaint. False means nothing was drawn, as with the overlay, whose own window paints
// itself, or in a state without a picture.
bool CDSCap::RepaintVideo(HDC hdc) {
    const int state = GetState();
    if (state != kStatePreview && state != kStateRecording && state != kStatePlayback) return false;
    RECT rc{};
    switch (iRndrKind) {
    case 2:
        if (!pVmr7Control) return false;
        pVmr7Control->RepaintVideo(hVideoWnd, hdc);
        // The current client size is read on each repaint, so the VMR picture also follows a
        // window that was resized in the meantime.
        GetClientRect(hVideoWnd, &rc);
        FitVideo(rc.right, rc.bottom);
        return true;
    case 3:
        if (!pVmr9Control) return false;
        pVmr9Control->RepaintVideo(hVideoWnd, hdc);
        GetClientRect(hVideoWnd, &rc);
        FitVideo(rc.right, rc.bottom);
        return true;
    case 4:
        if (!pEvrDisplay) return false;
        pEvrDisplay->RepaintVideo();
        return true;
    default:
        return false;
    }
}

// Sets two different rectangles in turn, so the EVR sees a changed position even if the window has
// kept its size. For a client area of 640 by 480 that is -1, -1, 641, 481 and then 0, 0, 640, 480.
bool CDSCap::RefreshEvr() {
    if (iRndrKind != 4 || !pEvrDisplay) return false;
    RECT rc{};
    GetClientRect(hVideoWnd, &rc);
    RECT grown = {rc.left - 1, rc.top - 1, rc.right + 1, rc.bottom + 1};
    pEvrDisplay->SetVideoPosition(nullptr, &grown);
    pEvrDisplay->SetVideoPosition(nullptr, &rc);
    return true;
}

// Needs an audio renderer and a level that VolumeFromLevel accepts; otherwise it returns E_FAIL
// and changes nothing.
HRESULT CDSCap::SetVolume(double dLevel) {
    long volume = 0;
    if (!pAudRndrFilter || !VolumeFromLevel(dLevel, &volume)) return E_FAIL;
    // IBasicAudio is asked of the graph manager, so the state has to pick the graph that is
    // playing now.
    IGraphBuilder* g = GetState() == kStatePlayback ? pPlayGraph.Get() : pGraph.Get();
    ComPtr<IBasicAudio> audio;
    HRESULT hr = QueryIid(g, IID_IBasicAudio, audio);
    if (FAILED(hr)) return hr;
    return audio->put_Volume(volume);
}

// Muting sends level 4.0 and unmuting level 0.0. The level set before is not remembered, so a
// caller who wants it back must call SetVolume again. The result is true even if SetVolume failed,
// for instance without an audio renderer.
bool CDSCap::Mute(bool bOn) {
    SetVolume(bOn ? 4.0 : 0.0);
    return true;
}

// Answers only during playback. The size queries are not checked one by one: a failed one leaves
// zeros, and the final test turns those into false. The outputs are then already overwritten.
bool CDSCap::GetVideoSize(long* pWidth, long* pHeight) {
    if (GetState() != kStatePlayback || !pWidth || !pHeight) return false;
    long w = 0, h = 0;
    switch (iRndrKind) {
    case 1:
        // The interface is fetched on the first call and kept in the member for later ones.
        if (!pPlayBasicVideo && FAILED(QueryIid(pPlayGraph.Get(), IID_IBasicVideo, pPlayBasicVideo)))
            return false;
        pPlayBasicVideo->get_VideoWidth(&w);
        pPlayBasicVideo->get_VideoHeight(&h);
        break;
    case 2:
        if (!pVmr7Control) return false;
        pVmr7Control->GetNativeVideoSize(&w, &h, nullptr, nullptr);
        break;
    case 3:
        if (!pVmr9Control) return false;
        pVmr9Control->GetNativeVideoSize(&w, &h, nullptr, nullptr);
        break;
    case 4: {
        if (!pEvrDisplay) return false;
        SIZE native{};
        // Here the native size in pixels is wanted, unlike in FitVideo, which uses the aspect
        // size.
        pEvrDisplay->GetNativeVideoSize(&native, nullptr);
        w = native.cx;
        h = native.cy;
        break;
    }
    default:
        return false;
    }
    *pWidth = w;
    *pHeight = h;
    return w != 0 && h != 0;
}

bool CDSCap::GetRenderFps(double* pFps) {
    if (GetState() != kStatePlayback || !pFps || !pVidRndrFilter) return false;
    ComPtr<IQualProp> qual;
    if (FAILED(QueryIid(pVidRndrFilter.Get(), IID_IQualProp, qual))) return false;
    int rate = 0;
    // The renderer reports frames per hundred seconds, so 2997 becomes 29.97. On a false return
    // pFps is left untouched.
    if (FAILED(qual->get_AvgFrameRate(&rate))) return false;
    *pFps = rate / 100.0;
    return true;
}

} // namespace kestrel
