// The playback graph: a file source, then the vendor's demultiplexer and decoders
// wired by hand (MPEG, MP4) or the capture graph builder's rendering (AVI), VidProc
// and the chosen renderers.
#include "src/engine/dscap.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "interfaces/board.h"
#include "src/engine/engine_errors.h"
#include "src/engine/graph_dump_name.h"
#include "src/engine/play_file_type.h"
#include "src/engine/playback_codecs.h"

namespace kestrel {
namespace {

using kestrel_board::kVidProcClsid;
using kestrel_board::kVidProcInPin;
using kestrel_board::kVidProcName;
using kestrel_board::kVidProcOutPin;

// Runs the steps of one build: each step runs only while the earlier ones
// succeeded, and a failing step leaves its code.
struct BuildSteps {
    HRESULT hr = S_OK;
    // Zero means that no step has named a code, which is possible even when hr is a failure: see
    // Fail and the steps that pass 0.
    DWORD code = 0;

    bool Ok() const { return SUCCEEDED(hr); }
    template <typename Action>
    bool Step(DWORD failure, Action&& action) {
        // The action is not even called after a failure, so a later action may use pointers that
        // an earlier one filled without testing them again.
        if (FAILED(hr)) return false;
        // Success codes other than S_OK, such as S_FALSE, also let the build go on.
        hr = action();
        if (FAILED(hr)) code = failure;
        return SUCCEEDED(hr);
    }
    // A failure without a code of its own.
    void Fail() {
        // An earlier failure keeps its own hr, and code is left alone: one noted beforehand, as
        // for a refused audio connection, is still reported.
        if (SUCCEEDED(hr)) hr = E_FAIL;
    }
};

// The error codes of one hand-wired build, so that WireByHand can serve both file types. The two
// tables below fill it by position: a new field must go into the same place in both.
struct WiringCodes {
    DWORD createAudDec, addAudDec, createVidDec, addVidDec, createDemux, addDemux;
    DWORD connectSource, configureDemux, connectVideo, connectAudio, connectVidDec;
    DWORD renderVideo, renderAudio;
};

// The 0 stands in the place of configureDemux, a step that WireByHand runs for MP4 files only.
constexpr WiringCodes kMpegCodes = {
    err::kCreateMpegAudDec,   err::kAddMpegAudDec,    err::kCreateMpegVidDec, err::kAddMpegVidDec,
    err::kCreateMpegDemux,    err::kAddMpegDemux,     err::kConnectMpegSource, 0,
    err::kConnectMpegVideo,   err::kConnectMpegAudio, err::kConnectMpegVidDec, err::kRenderMpegVideo,
    err::kRenderMpegAudio};

constexpr WiringCodes kMp4Codes = {
    err::kCreateMp4AudDec, err::kAddMp4AudDec,      err::kCreateMp4VidDec, err::kAddMp4VidDec,
    err::kCreateMp4Demux,  err::kAddMp4Demux,       err::kConnectMp4Source, err::kConfigureMp4Demux,
    err::kConnectMp4Video, err::kConnectMp4Audio,   err::kConnectMp4VidDec, err::kRenderMp4Video,
    err::kRenderMp4Audio};

// A failed query gives an empty name, which matches neither the video nor the audio test in
// ConnectDemuxOutputs.
std::wstring PinName(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return {};
    // QueryPinInfo adds a reference to the filter it returns; without this Release the filter
    // would outlive the graph.
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

bool IsOutputPin(IPin* pin) {
    PIN_DIRECTION dir;
    return SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
}

// Render lets the graph find the way from the pin to a renderer, trying filters already in the
// graph before it adds others. That is why StartPlayback creates the renderers before the wiring.
HRESULT RenderPin(CDSCap& cap, IBaseFilter* filter, const wchar_t* name) {
    ComPtr<IPin> pin = cap.FindPinByName(filter, name);
    if (!pin) return E_FAIL;
    return cap.pPlayGraph->Render(pin.Get());
}

// Connects the first video output and the first audio output of the
// demultiplexer to their decoders. Both are needed for the file to play.
void ConnectDemuxOutputs(CDSCap& cap, const PlayCodecSet& set, const WiringCodes& codes,
                         BuildSteps& b) {
    IGraphBuilder* g = cap.pPlayGraph.Get();
    bool video = false, audio = false;
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(cap.pDemux->EnumPins(&pins))) {
        // Take the list first: a demultiplexer may change its pins as they connect.
        std::vector<ComPtr<IPin>> list;
        ComPtr<IPin> pin;
        while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) list.push_back(pin);
        for (const auto& p : list) {
            if (!IsOutputPin(p.Get())) continue;
            const std::wstring name = PinName(p.Get());
            if (name.find(L"Video") != std::wstring::npos) {
                // Only the first video output is used; further ones stay unconnected and are no
                // error. The test is case-sensitive and comes before the audio one, so a name
                // holding both words counts as video.
                if (video) continue;
                if (FAILED(cap.ConnectPins(g, cap.pDemux.Get(), name.c_str(), cap.pPlayVidDec.Get(),
                                           set.strVidDecIn, false))) {
                    // A refused video connection ends the build at once, whereas a refused audio
                    // connection only notes its code and leaves a later audio output to be tried.
                    b.hr = E_FAIL;
                    b.code = codes.connectVideo;
                    return;
                }
                video = true;
            } else if (name.find(L"Audio") != std::wstring::npos ||
                       name.find(L"LPCM") != std::wstring::npos) {
                if (audio) continue;
                // The decoder's first input pin (unconnected, so the first free one).
                if (FAILED(cap.ConnectPins(g, cap.pDemux.Get(), name.c_str(), cap.pPlayAudDec.Get(),
                                           nullptr, false)))
                    b.code = codes.connectAudio;  // the walk goes on
                else
                    audio = true;
            }
        }
    }
    // Also reached when the pins could not be listed. A file with video but no audio output fails
    // here with code 0, and so does it when the caller asked for audio kind 0, because the
    // decoders are connected whatever the kinds are.
    if (!video || !audio) b.Fail();
}

// Builds the chain from the source downwards: filters first, then source to demultiplexer, its
// outputs to the decoders, the video decoder to VidProc, and last the renderers. The filters are
// connected by pin name, so the names in set must match the pins of the filters it lists.
void WireByHand(CDSCap& cap, const PlayCodecSet& set, const WiringCodes& codes, bool bMp4,
                int iAudioKind, int iVideoKind, BuildSteps& b) {
    IGraphBuilder* g = cap.pPlayGraph.Get();
    struct Part {
        const CLSID& clsid;
        const wchar_t* name;
        // A reference to the engine's own member, so CreateFilter fills it directly and
        // StopPlayback finds the filter there even if a later step fails.
        ComPtr<IBaseFilter>& member;
        DWORD create, add;
    };
    const Part parts[] = {
        {set.clsidAudDec, kPlayAudDecName, cap.pPlayAudDec, codes.createAudDec, codes.addAudDec},
        {set.clsidVidDec, kPlayVidDecName, cap.pPlayVidDec, codes.createVidDec, codes.addVidDec},
        {set.clsidDemux, kPlayDemuxName, cap.pDemux, codes.createDemux, codes.addDemux},
    };
    // All three filters are in the graph before the first connection, since a graph connects only
    // pins of filters it contains.
    for (const Part& p : parts) {
        b.Step(p.create, [&] { return CreateFilter(p.clsid, p.member); });
        b.Step(p.add, [&] { return g->AddFilter(p.member.Get(), p.name); });
    }
    // This comes before the outputs are looked at because a demultiplexer generally learns which
    // streams it has from its connected input.
    b.Step(codes.connectSource, [&] {
        return cap.ConnectPins(g, cap.pFileReader.Get(), L"Output", cap.pDemux.Get(), L"Input", false);
    });
    if (bMp4)
        b.Step(codes.configureDemux,
               [&] { return CDSCap::ConfigureMp4Demux(cap.pDemux.Get()) ? S_OK : E_FAIL; });
    // ConnectDemuxOutputs uses pDemux directly and not through Step, so it must not be entered
    // after a failure that may have left the pointer null.
    if (!b.Ok()) return;
    ConnectDemuxOutputs(cap, set, codes, b);
    b.Step(codes.connectVidDec, [&] {
        return cap.ConnectPins(g, cap.pPlayVidDec.Get(), set.strVidDecOut, cap.pVidProcFilter.Get(),
                               kVidProcInPin, false);
    });
    // Kind 0 shows no picture and plays no sound: nothing is rendered then (a
    // render without a renderer in the graph would bring the platform's default).
    if (iVideoKind != 0)
        b.Step(codes.renderVideo, [&] { return RenderPin(cap, cap.pVidProcFilter.Get(), kVidProcOutPin); });
    if (iAudioKind != 0)
        b.Step(codes.renderAudio, [&] { return RenderPin(cap, cap.pPlayAudDec.Get(), set.strAudDecOut); });
}

// Tells whether anything was attached to the source's first output pin. ConnectedTo fails on an
// unconnected pin, so a source with no output pin and one left unconnected both give false.
bool SourceConnected(CDSCap& cap) {
    ComPtr<IPin> out = cap.GetPin(cap.pFileReader.Get(), kPinOutput, 0);
    ComPtr<IPin> peer;
    return out && SUCCEEDED(out->ConnectedTo(&peer)) && peer;
}

// Renders the picture of an AVI file, passing it through the catalogue's MJPEG decoder when the
// file carries the tag. If the catalogue has no such decoder, RenderStream gets null and the graph
// builder chooses the filters itself.
void RenderAviVideo(CDSCap& cap, const wchar_t* strPath, BuildSteps& b) {
    ICaptureGraphBuilder2* builder = cap.pPlayCapBuilder.Get();
    IBaseFilter* source = cap.pFileReader.Get();
    IBaseFilter* decoder = nullptr;
    if (CDSCap::HasMjpgTag(strPath)) {
        auto it = cap.mapDSFilters.find(kMjpgDecoderCatalogueName);
        if (it != cap.mapDSFilters.end()) {
            decoder = it->second->GetFilter();
            // Once the decoder is listed, failing to obtain it or to add it ends the build with
            // kAddMjpegDecoder; only a decoder missing from the catalogue is passed over quietly.
            if (!b.Step(err::kAddMjpegDecoder, [&] {
                    return decoder ? cap.pPlayGraph->AddFilter(decoder, kMjpgDecoderGraphName) : E_FAIL;
                }))
                return;
        }
    }
    // This result is not entered in b. Whether anything was rendered is judged afterwards by
    // SourceConnected in RenderAvi.
    const HRESULT hr = builder->RenderStream(nullptr, nullptr, source, decoder, cap.pVidRndrFilter.Get());
    // A splitter that decodes MJPEG itself offers no MJPG stream to the decoder:
    // the picture is then rendered without it.
    if (FAILED(hr) && decoder) {
        // The decoder leaves the graph before the second attempt, because the builder could
        // otherwise pick it up again as a filter already present.
        cap.pPlayGraph->RemoveFilter(decoder);
        builder->RenderStream(nullptr, nullptr, source, nullptr, cap.pVidRndrFilter.Get());
    }
}

// The capture graph builder renders the file toward each renderer; a stream that
// cannot be rendered is left out and the rest still plays. A file of which
// nothing at all could be rendered (not a media file) fails without a code, as a
// hand-wired file whose demultiplexer offers nothing to connect.
void RenderAvi(CDSCap& cap, const wchar_t* strPath, int iAudioKind, int iVideoKind, BuildSteps& b) {
    if (iAudioKind != 0)
        cap.pPlayCapBuilder->RenderStream(nullptr, nullptr, cap.pFileReader.Get(), nullptr,
                                          cap.pAudRndrFilter.Get());
    if (iVideoKind != 0) RenderAviVideo(cap, strPath, b);
    // With both kinds 0 nothing was meant to be rendered, so an unconnected source is then no
    // failure.
    if (b.Ok() && (iAudioKind != 0 || iVideoKind != 0) && !SourceConnected(cap)) b.Fail();
}

// Makes the renderer's own window a child that fills hVideoWnd. StartPlayback calls it for video
// kind 1 only, after the wiring.
void ShowInWindow(CDSCap& cap, BuildSteps& b) {
    IVideoWindow* w = cap.pPlayVideoWindow.Get();
    const OAHWND owner = reinterpret_cast<OAHWND>(cap.hVideoWnd);
    RECT rc{};
    GetClientRect(cap.hVideoWnd, &rc);
    // Only this first step tests w: when it is null the step fails and the later lambdas, which
    // dereference it, are never called.
    b.Step(err::kPlayVideoWindowOwner, [&] { return w ? w->put_Owner(owner) : E_POINTER; });
    b.Step(err::kPlayVideoWindowDrain, [&] { return w->put_MessageDrain(owner); });
    b.Step(err::kPlayVideoWindowStyle, [&] { return w->put_WindowStyle(WS_CHILD); });
    // A client rectangle starts at 0, 0, so right and bottom are the width and height: a client
    // area of 640 by 480 gives a window of 640 by 480. Placing it before put_Visible makes it
    // appear at its final size.
    b.Step(err::kPlayVideoWindowVisible, [&] { return w->SetWindowPosition(0, 0, rc.right, rc.bottom); });
    b.Step(err::kPlayVideoWindowVisible, [&] { return w->put_Visible(OATRUE); });
    // Makes GetRenderedImageSize ask IBasicVideo of the graph for the size.
    if (b.Ok()) cap.iRndrKind = 1;
}

} // namespace

bool CDSCap::IsMpegFile(const wchar_t* strPath) { return IsMpegPath(strPath); }
bool CDSCap::IsMp4File(const wchar_t* strPath) { return IsMp4Path(strPath); }

// Looks only at the first kMjpgTagScanBytes of the file. A null path or a file that cannot be
// opened counts as having no tag, so the caller renders it without the decoder.
bool CDSCap::HasMjpgTag(const wchar_t* strPath) {
    if (!strPath) return false;
    FILE* file = _wfopen(strPath, L"rb");
    if (!file) return false;
    unsigned char bytes[kMjpgTagScanBytes];
    // A file shorter than the buffer fills only n bytes; n is passed on so that the uninitialised
    // rest is not searched.
    const std::size_t n = std::fread(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
    return HasMjpgTagIn(bytes, n);
}

// Sets every option to the integer 1 and then commits them together. The first refused option
// returns false before CommitChanges, and StartPlayback reports that as kConfigureMp4Demux.
bool CDSCap::ConfigureMp4Demux(IBaseFilter* pDemuxArg) {
    if (!pDemuxArg) return false;
    ComPtr<ICodecParams> params;
    if (FAILED(QueryIid(pDemuxArg, kIidCodecParameters, params))) return false;
    for (const GUID& option : kMp4DemuxOptions) {
        VARIANT v;
        VariantInit(&v);
        // A VT_INT value owns no memory, so no VariantClear is needed on any way out of the loop.
        v.vt = VT_INT;
        v.intVal = 1;
        if (FAILED(params->SetValue(&option, &v))) return false;
    }
    return SUCCEEDED(params->CommitChanges());
}

// Stops the device graph and the preview, builds a new graph for the file and runs it. All
// failures of the build meet at the end, where StopPlayback takes down whatever was made. A
// refusal because of the busy state or a null path changes nothing, not even iLastError.
bool CDSCap::StartPlayback(HWND hWnd, const wchar_t* strPath, int iAudioKind, int iVideoKind) {
    if (GetState() == kStateBusy || !strPath) return false;
    if (pMediaControl) pMediaControl->Stop();
    SetState(kStateBusy);
    if (bPreviewBuilt) StopPreview(false);
    hVideoWnd = hWnd;
    iLastError = 0;
    // Polling stays suspended for as long as the file plays; StopPlayback lifts it again.
    SetPollSuspended(true);

    BuildSteps b;
    b.Step(err::kCreatePlayGraph, [&] {
        return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(pPlayGraph.ReleaseAndGetAddressOf()));
    });
    // Null if the graph could not be created, but then no later step runs and g is not used.
    IGraphBuilder* g = pPlayGraph.Get();
    b.Step(err::kCreateFileSource, [&] { return CreateFilter(CLSID_AsyncReader, pFileReader); });
    {
        ComPtr<IFileSourceFilter> file;
        b.Step(err::kNoFileSourceFilter, [&] { return QueryIid(pFileReader.Get(), IID_IFileSourceFilter, file); });
        // The file is loaded before any connection is tried, because the reader knows its output
        // type only once it has a file.
        b.Step(err::kLoadFile, [&] { return file->Load(strPath, nullptr); });
    }
    b.Step(err::kAddFileSource, [&] { return g->AddFilter(pFileReader.Get(), kFileReaderName); });
    // Creating the builder and binding it to the graph count as one step. It has no code of its
    // own, so a failure here leaves iLastError at 0.
    b.Step(0, [&] {
        HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ICaptureGraphBuilder2,
                                      reinterpret_cast<void**>(pPlayCapBuilder.ReleaseAndGetAddressOf()));
        return SUCCEEDED(hr) ? pPlayCapBuilder->SetFiltergraph(g) : hr;
    });
    if (b.Ok() && iAudioKind != 0) CreateAudioRenderer(g, iAudioKind);
    b.Step(err::kCreatePlayVidProc, [&] { return CreateFilter(kVidProcClsid, pVidProcFilter); });
    b.Step(err::kAddPlayVidProc, [&] { return g->AddFilter(pVidProcFilter.Get(), kVidProcName); });
    // Kind 0 is no renderer, as in the preview.
    if (b.Ok() && iVideoKind != 0) CreateVideoRenderer(g, iVideoKind, true);

    if (b.Ok()) {
        if (IsMpegFile(strPath)) WireByHand(*this, kMpegCodecs, kMpegCodes, false, iAudioKind, iVideoKind, b);
        else if (IsMp4File(strPath)) WireByHand(*this, kMp4Codecs, kMp4Codes, true, iAudioKind, iVideoKind, b);
        else RenderAvi(*this, strPath, iAudioKind, iVideoKind, b);
    }
    if (b.Ok() && iVideoKind == 1) ShowInWindow(*this, b);

    // This and the next two lines query only for interfaces not already held. All three come after
    // the wiring, so a file that cannot be wired fails with the more telling code of its wiring
    // step.
    if (b.Ok() && !pPlayControl) b.Step(err::kPlayMediaControl, [&] { return QueryIid(g, IID_IMediaControl, pPlayControl); });
    if (b.Ok() && !pPlayEvent) b.Step(err::kPlayMediaEvent, [&] { return QueryIid(g, IID_IMediaEventEx, pPlayEvent); });
    if (b.Ok() && !pPlaySeeking) b.Step(err::kPlayMediaSeeking, [&] { return QueryIid(g, IID_IMediaSeeking, pPlaySeeking); });
    if (b.Ok()) pPlayEvent->SetNotifyWindow(reinterpret_cast<OAHWND>(hOwnerWnd), WM_USER + 150, 0);
    if (b.Ok() && iVideoKind == 4) {
        // Pausing makes the graph cue its first frame, and the wait gives it a second to do so
        // before Run. The calling thread is blocked for that second.
        pPlayControl->Pause();
        Sleep(1000);
    }
    if (b.Ok()) {
        b.Step(err::kRunPlayback, [&] { return pPlayControl->Run(); });
        InvalidateRect(hVideoWnd, nullptr, TRUE);
    }
    // The dump is made after failures too, with the outcome as its last argument, and before
    // StopPlayback, which would leave no graph to describe.
    DumpGraph(99, iAudioKind, iVideoKind, kGraphPlayback, b.Ok());
    if (b.Ok()) {
        bPreviewBuilt = true;
        SetState(kStatePlayback);
        return true;
    }
    // May be 0 although playback failed, since some failures have no code; callers must go by the
    // return value.
    iLastError = b.code;
    StopPlayback();
    SetPollSuspended(false);
    return false;
}

// Gives the picture size from whichever renderer iRndrKind names, in preview, recording or
// playback. The outputs are written only when a size was obtained, so after false they hold what
// the caller put there.
bool CDSCap::GetRenderedImageSize(long* pWidth, long* pHeight) {
    const int state = GetState();
    if (!pWidth || !pHeight ||
        (state != kStatePreview && state != kStateRecording && state != kStatePlayback))
        return false;
    // A packed DIB from a windowless control: its header gives the size.
    auto fromDib = [&](HRESULT hr, BYTE* dib) {
        if (FAILED(hr) || !dib) return false;
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
        *pWidth = header->biWidth;
        *pHeight = header->biHeight < 0 ? -header->biHeight : header->biHeight;
        // GetCurrentImage allocates the image with CoTaskMemAlloc and leaves freeing it to the
        // caller, so it goes as soon as the header has been read.
        CoTaskMemFree(dib);
        return true;
    };
    // A generic lambda, because the VMR-7 and VMR-9 control interfaces are unrelated types whose
    // GetNativeVideoSize takes the same arguments. A size of zero counts as failure.
    auto nativeSize = [&](auto* control) {
        LONG w = 0, h = 0, arW = 0, arH = 0;
        if (FAILED(control->GetNativeVideoSize(&w, &h, &arW, &arH)) || w <= 0 || h <= 0) return false;
        *pWidth = w;
        *pHeight = h;
        return true;
    };
    switch (iRndrKind) {
    case 1: {
        // The kind alone does not tell which graph holds the renderer: playback has its own, while
        // preview and recording use the device graph.
        IGraphBuilder* g = state == kStatePlayback ? pPlayGraph.Get() : pGraph.Get();
        ComPtr<IBasicVideo> video;
        if (FAILED(QueryIid(g, IID_IBasicVideo, video))) return false;
        long w = 0, h = 0;
        if (FAILED(video->get_VideoWidth(&w)) || FAILED(video->get_VideoHeight(&h))) return false;
        *pWidth = w;
        *pHeight = h;
        return true;
    }
    // Right after the graph starts a windowless renderer may not hold an image
    // yet: the size of the video it is connected for is the same picture's.
    case 2: {
        if (!pVmr7Control) return false;
        BYTE* dib = nullptr;
        const HRESULT hr = pVmr7Control->GetCurrentImage(&dib);
        // The native size is asked for only when no image could be had.
        return fromDib(hr, dib) || nativeSize(pVmr7Control.Get());
    }
    case 3: {
        if (!pVmr9Control) return false;
        BYTE* dib = nullptr;
        const HRESULT hr = pVmr9Control->GetCurrentImage(&dib);
        return fromDib(hr, dib) || nativeSize(pVmr9Control.Get());
    }
    case 4: {
        if (!pEvrDisplay) return false;
        BITMAPINFOHEADER header{};
        // The EVR requires the caller to fill in biSize before the call.
        header.biSize = sizeof(header);
        BYTE* dib = nullptr;
        DWORD size = 0;
        LONGLONG time = 0;
        if (FAILED(pEvrDisplay->GetCurrentImage(&header, &dib, &size, &time))) {
            SIZE video{}, aspect{};
            if (FAILED(pEvrDisplay->GetNativeVideoSize(&video, &aspect)) || video.cx <= 0 || video.cy <= 0)
                return false;
            *pWidth = video.cx;
            *pHeight = video.cy;
            return true;
        }
        // Only the header is wanted here, but the pixels are allocated for the caller all the same
        // and must be freed.
        if (dib) CoTaskMemFree(dib);
        *pWidth = header.biWidth;
        *pHeight = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        return true;
    }
    default:
        return false;
    }
}

} // namespace kestrel
