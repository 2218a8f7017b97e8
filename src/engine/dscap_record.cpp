// The recording branch of the capture graph: encoders chosen by name, a new
// multiplexer and file writer, both Smart Tees' "Capture" pins rendered into them.
#include "src/engine/dscap.h"

#include "interfaces/board.h"
#include "interfaces/codecs.h"
#include "src/engine/engine_errors.h"
#include "src/engine/graph_dump_name.h"
#include "src/engine/record_rules.h"

namespace kestrel {

using namespace kestrel_board;

namespace {

// The catalogue keeps ownership; the returned pointer is borrowed and is valid only while the
// entry stays in the map. An unknown name gives null.
CDSFilter* FindEntry(FilterCatalogue& catalogue, const std::wstring& strName) {
    auto it = catalogue.find(strName);
    return it == catalogue.end() ? nullptr : it->second.get();
}

// Adds a catalogue entry's filter under its friendly name; a failure only means
// the stream goes on unencoded.
void AddEntry(IGraphBuilder* g, CDSFilter* entry) {
    if (IBaseFilter* f = entry->GetFilter()) g->AddFilter(f, entry->GetName().c_str());
}

} // namespace

// Gets a stopped preview graph, reused or newly built, then adds the encoders, the multiplexer and
// the file output, renders both tees into them and runs the whole. The live preview therefore
// belongs to the same graph as the recording. The first failing step sets code, which skips the
// rest and ends in iLastError.
HRESULT CDSCap::StartRecording(HWND hWnd, const wchar_t* strPath, int iFormat, int iAudioBit,
                               int iAudioKind, int iVideoKind, const std::wstring& strAudioEncoder,
                               const std::wstring& strVideoEncoder, const std::wstring& strMuxer,
                               bool bPauseFirst, DWORD dwPauseMs) {
    // Starts as a failure because some checks below set only code. step writes hr only when its
    // action fails.
    HRESULT hr = E_FAIL;
    const int state = GetState();
    if (state == kStateBusy) return hr;
    iLastError = 0;
    DWORD code = 0;

    // Runs a step unless an earlier one failed; a failure keeps its code.
    auto step = [&](DWORD failure, auto&& action) {
        if (code) return false;
        const HRESULT r = action();
        if (FAILED(r)) {
            hr = r;
            code = failure;
        }
        return SUCCEEDED(r);
    };

    // The no-signal branch has no tees to record from. StartPreview removes it, since
    // bPreviewBuilt is set, and builds the full branch without running it.
    if (state == kStateNoSignal) {
        step(err::kRecBuildNoSignal,
             [&] { return StartPreview(hWnd, iFormat, iAudioBit, iAudioKind, iVideoKind, true); });
    } else {
        // The graph must stand still before new filters are connected to the tees.
        if (pMediaControl) pMediaControl->Stop();
        // The stopped preview graph is reused when it has the renderers asked for
        // (and a preview branch at all).
        const bool same = bPreviewBuilt && pVidTee && pAudTee && bVidRndrUsed == (iVideoKind != 0) &&
                          bAudRndrUsed == (iAudioKind != 0);
        // Only "used or not" is compared, not the kind. A graph built with video kind 4 and audio
        // kind 2 is kept for a request of 1 and 1, while a request with audio kind 0 forces a
        // rebuild.
        if (!same) {
            StopPreview(true);
            SetState(kStateOpen);
            step(err::kRecRebuild,
                 [&] { return StartPreview(hWnd, iFormat, iAudioBit, iAudioKind, iVideoKind, true); });
        }
    }
    IGraphBuilder* g = pGraph.Get();
    // code is set without going through step here, and it keeps the later blocks from calling
    // through a null g.
    if (!code && !g) code = err::kRecRebuild;

    if (!code) {
        // An encoder name that is not in the catalogue leaves null, and that stream is recorded
        // without an encoder. The multiplexer has no such fallback, so a missing one ends the
        // recording.
        pAudEncoder = FindEntry(mapAudioCodecs, strAudioEncoder);
        if (pAudEncoder) AddEntry(g, pAudEncoder);
        pVidEncoder = FindEntry(mapVideoCodecs, strVideoEncoder);
        if (pVidEncoder) {
            AddEntry(g, pVidEncoder);
            // SetMjpegParams works on pVidEncoder, so that member must be assigned first. Its
            // result is ignored: the encoder then keeps the settings it has.
            if (IsEqualGUID(pVidEncoder->GetClsid(), kestrel_codecs::kMjpgEncoderClsid))
                SetMjpegParams(iMjpegQuality, bMjpegInterlaced);
        }
        pMuxer = FindEntry(mapDSFilters, strMuxer);
        if (!pMuxer) code = err::kRecNoMuxer;
    }
    // Tried before any multiplexer is created, so that a path that cannot be written gets its own
    // error code. An existing file is already emptied here, even if a later step fails.
    if (!code) {
        const DWORD created = CheckOutputFile(strPath);
        if (created == ERROR_ACCESS_DENIED) code = err::kRecAccessDenied;
        else if (created != 0) code = err::kRecCreateFile;
    }
    step(err::kRecOutputFile, [&] { return SetOutputFile(pMuxer->GetClsid(), pMuxer->GetName().c_str(), strPath); });

    // Each tee's "Capture" pin goes through its encoder, when there is one, into
    // the multiplexer. The encoder is connected first so that a multiplexer that
    // takes the raw stream too cannot be picked ahead of it; the filter graph
    // manager then finds the rest of the way.
    auto render = [&](IBaseFilter* pTee, CDSFilter* pEncoder) -> HRESULT {
        ComPtr<IPin> pin = FindPinByName(pTee, L"Capture");
        if (!pin) return S_OK;  // a missing pin is skipped
        // When the encoder cannot be connected, control falls through to the plain Render below
        // and the raw stream is recorded. Once it is connected, a missing output pin is a failure,
        // because the tee's pin is already taken.
        if (pEncoder && pEncoder->GetFilter() &&
            SUCCEEDED(ConnectPins(g, pTee, L"Capture", pEncoder->GetFilter(), nullptr, true))) {
            ComPtr<IPin> out = FindFreePin(pEncoder->GetFilter(), kPinOutput);
            return out ? g->Render(out.Get()) : E_FAIL;
        }
        return g->Render(pin.Get());
    };
    // Video goes before audio because the multiplexer numbers its streams in the order they are
    // connected. ConfigureAviMux relies on the sound being stream 1.
    step(err::kRecRenderVideo, [&] { return render(pVidTee.Get(), pVidEncoder); });
    // The sound is recorded whether or not it is also heard: no audio renderer (no preview
    // while recording, "-n", "-a1") must not cost the recording its sound.
    const bool recordSound = pAudTee != nullptr;
    if (recordSound) step(err::kRecRenderAudio, [&] { return render(pAudTee.Get(), pAudEncoder); });
    step(err::kRecConfigureMux, [&] { return ConfigureAviMux(pMuxFilter.Get(), recordSound); });
    // Pausing lets the filters get ready before the clock starts. Sleep holds up the calling
    // thread for the whole of dwPauseMs.
    if (bPauseFirst && step(err::kRecPause, [&] { return pMediaControl->Pause(); })) Sleep(dwPauseMs);
    step(err::kRecRun, [&] { return pMediaControl ? pMediaControl->Run() : E_POINTER; });

    if (!code) {
        hr = S_OK;
        DumpGraph(iFormat, iAudioKind, iVideoKind, kGraphRecord, true);
        SetState(kStateRecording);
        InvalidateRect(hWnd, nullptr, TRUE);
        return hr;
    }
    if (SUCCEEDED(hr)) hr = E_FAIL;
    // Replaces whatever StartPreview or ConfigureAviMux stored, so callers see the code of the
    // recording step and not the inner cause.
    iLastError = code;
    DumpGraph(iFormat, iAudioKind, iVideoKind, kGraphRecord, false);
    // StopPreview also removes the recording filters, so only the branch without an open device
    // has to call RemoveRecordingFilters itself.
    if (bDeviceOpen) {
        StopPreview(true);
        SetState(kStateOpen);
    } else {
        RemoveRecordingFilters();
        SetState(kStateClosed);
    }
    return hr;
}

// Asks the capture graph builder first and does the work by hand only when it answers E_NOTIMPL;
// other failures are returned as they are. On success pMuxFilter is set, while pFileWriter is set
// only when a separate writer was created here.
HRESULT CDSCap::SetOutputFile(const GUID& clsidMux, const wchar_t* strMuxName, const wchar_t* strPath) {
    pMuxFilter.Reset();
    pFileWriter.Reset();
    if (!pCapBuilder || !pGraph) return E_POINTER;
    HRESULT hr = pCapBuilder->SetOutputFileName(&clsidMux, strPath, pMuxFilter.ReleaseAndGetAddressOf(),
                                                nullptr);
    if (hr != E_NOTIMPL) {
        // Success without a filter counts as a failure, because ConfigureAviMux needs the
        // multiplexer.
        if (SUCCEEDED(hr) && !pMuxFilter) hr = E_FAIL;
        return hr;
    }
    // The documented work of the builder, done here.
    hr = CreateFilter(clsidMux, pMuxFilter);
    if (SUCCEEDED(hr)) hr = pGraph->AddFilter(pMuxFilter.Get(), strMuxName);
    if (FAILED(hr)) {
        pMuxFilter.Reset();
        return hr;
    }
    ComPtr<IFileSinkFilter> sink;
    // A multiplexer with its own IFileSinkFilter writes the file itself and needs no File Writer
    // behind it.
    if (SUCCEEDED(pMuxFilter.As(&sink))) return sink->SetFileName(strPath, nullptr);

    hr = CreateFilter(CLSID_FileWriter, pFileWriter);
    if (SUCCEEDED(hr)) hr = pGraph->AddFilter(pFileWriter.Get(), L"File Writer");
    if (SUCCEEDED(hr)) hr = pFileWriter.As(&sink);
    if (SUCCEEDED(hr)) hr = sink->SetFileName(strPath, nullptr);
    // If one of these steps fails, both filters stay in their members, and the teardown in
    // StartRecording takes them out of the graph.
    if (SUCCEEDED(hr)) hr = ConnectPins(pGraph.Get(), pMuxFilter.Get(), nullptr, pFileWriter.Get(), nullptr, true);
    return hr;
}

// The encoders are only taken out of the graph and their pointers cleared, since the catalogue
// owns them and can offer them again. The writer and multiplexer belong to one recording and are
// released. Calling it with nothing recorded does no harm, as each pointer is tested.
void CDSCap::RemoveRecordingFilters() {
    if (pGraph) {
        for (CDSFilter* entry : {pAudEncoder, pVidEncoder})
            if (entry && entry->GetFilter()) pGraph->RemoveFilter(entry->GetFilter());
        if (pFileWriter) pGraph->RemoveFilter(pFileWriter.Get());
        if (pMuxFilter) pGraph->RemoveFilter(pMuxFilter.Get());
    }
    pFileWriter.Reset();
    pMuxFilter.Reset();
    pAudEncoder = nullptr;
    pVidEncoder = nullptr;
    pMuxer = nullptr;
}

// Requires both IConfigAviMux and IConfigInterleaving, so a multiplexer lacking either makes
// StartRecording fail. Apart from those two queries, only the result of put_Interleaving decides
// the return value.
HRESULT CDSCap::ConfigureAviMux(IBaseFilter* pMux, bool bHasAudio) {
    ComPtr<IConfigAviMux> config;
    if (!pMux || FAILED(pMux->QueryInterface(IID_PPV_ARGS(&config)))) {
        iLastError = err::kMuxNoConfigAviMux;
        return E_NOINTERFACE;
    }
    // Streams count from 0: video was rendered first and is 0, sound is 1. The master stream sets
    // the pace to which the other is adjusted.
    if (bHasAudio) config->SetMasterStream(1);
    config->SetOutputCompatibilityIndex(FALSE);
    ComPtr<IConfigInterleaving> interleaving;
    if (FAILED(pMux->QueryInterface(IID_PPV_ARGS(&interleaving)))) {
        iLastError = err::kMuxNoInterleaving;
        return E_NOINTERFACE;
    }
    // The setting is an index into this table and does not match the numbers of the enumeration: 0
    // means INTERLEAVE_FULL here, though INTERLEAVE_NONE is the enumerator with value 0.
    static constexpr InterleavingMode kModes[] = {INTERLEAVE_FULL, INTERLEAVE_CAPTURE, INTERLEAVE_NONE,
                                                  INTERLEAVE_NONE_BUFFERED};
    // A value outside 0 to 3 leaves the multiplexer's own mode in place.
    if (iAviInterleaveMode >= 0 && iAviInterleaveMode <= 3) interleaving->put_Mode(kModes[iAviInterleaveMode]);
    const REFERENCE_TIME interleave = MsTo100ns(iAviInterleaveMs);
    const REFERENCE_TIME preroll = MsTo100ns(iAviPrerollMs);
    return interleaving->put_Interleaving(&interleave, &preroll);
}

// Both values are set first and take effect together through CommitChanges. A failure on the way
// returns before the commit. The VARIANT holds a plain integer, so it can be reused and needs no
// clearing.
bool CDSCap::SetMjpegParams(int iQuality, bool bInterlaced) {
    IBaseFilter* f = pVidEncoder ? pVidEncoder->GetFilter() : nullptr;
    ComPtr<kestrel_codecs::ICodecParameters> params;
    if (FAILED(QueryIid(f, kestrel_codecs::kCodecParametersIid, params))) return false;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = iQuality;
    if (FAILED(params->SetValue(&kestrel_codecs::kParamMjpgQuality, &v))) return false;
    v.intVal = bInterlaced ? 1 : 0;
    if (FAILED(params->SetValue(&kestrel_codecs::kParamMjpgInterlaced, &v))) return false;
    return SUCCEEDED(params->CommitChanges());
}

// Returns 0 or the Win32 error. CREATE_ALWAYS creates the file or cuts an existing one to zero
// length, and the empty file stays behind. The handle is closed at once so that the file writer
// can open the path.
DWORD CDSCap::CheckOutputFile(const wchar_t* strPath) {
    HANDLE h = CreateFileW(strPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ::GetLastError();
    CloseHandle(h);
    // An explicit 0 is needed, because GetLastError reports ERROR_ALREADY_EXISTS after an existing
    // file was successfully replaced.
    return 0;
}

// Each output may be null and is zeroed first. A single failed read leaves its 0 and the call
// still returns true; false means only that there is no property set to ask.
bool CDSCap::GetCaptureTime(double* pSeconds, LONG* pValue14, LONG* pValue15) {
    if (pSeconds) *pSeconds = 0;
    if (pValue14) *pValue14 = 0;
    if (pValue15) *pValue15 = 0;
    if (!pBoardProps) return false;
    ULONGLONG elapsed = 0;
    // The board counts in units of 100 ns, so 25,000,000 becomes 2.5 seconds.
    if (SUCCEEDED(GetBoardProperty(kPropElapsedTime, &elapsed, sizeof(elapsed))) && pSeconds)
        *pSeconds = static_cast<double>(elapsed) / 10000000.0;
    LONG value = 0;
    if (SUCCEEDED(GetBoardProperty(kPropFramesDelivered, &value, sizeof(value))) && pValue14) *pValue14 = value;
    value = 0;
    if (SUCCEEDED(GetBoardProperty(kPropFramesDropped, &value, sizeof(value))) && pValue15) *pValue15 = value;
    return true;
}

} // namespace kestrel
