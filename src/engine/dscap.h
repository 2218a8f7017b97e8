// The capture engine: owns every DirectShow object of the program. One class,
// implemented across files by concern (toolkit, catalogues, ...). All operations
// run on the user-interface thread unless their comment says otherwise.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <d3d9.h>
#include <vmr9.h>
#include <evr.h>
#include <wrl/client.h>

#include <string>

#include "src/engine/ds_filter.h"
#include "src/engine/poll_event_mgr.h"

namespace kestrel {

using Microsoft::WRL::ComPtr;

// QueryInterface by IID for interfaces the headers declare no __uuidof for.
template <typename T>
HRESULT QueryIid(IUnknown* pFrom, REFIID iid, ComPtr<T>& out) {
    if (!pFrom) return E_POINTER;
    return pFrom->QueryInterface(iid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

// CoCreateInstance of an in-process filter.
HRESULT CreateFilter(const CLSID& clsid, ComPtr<IBaseFilter>& out);

enum PinDirectionArg : int { kPinInput = 0, kPinOutput = 1 };
enum CatalogueKind : int { kAudioCodecs = 0, kVideoCodecs = 1, kDSFilters = 2 };

class CDSBase {
public:
    CDSBase() = default;
    virtual ~CDSBase() = default;
    CDSBase(const CDSBase&) = delete;
    CDSBase& operator=(const CDSBase&) = delete;
};

// The engine reaches its owner (the main frame) only through window messages and
// this: called on the user-interface thread after every state change.
class IEngineOwner {
public:
    virtual void OnEngineStateChanged() = 0;

protected:
    ~IEngineOwner() = default;
};

// A lock held for single reads and writes of one shared value.
class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&cs); }
    ~CCritSec() { DeleteCriticalSection(&cs); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { EnterCriticalSection(&cs); }
    void Unlock() { LeaveCriticalSection(&cs); }

private:
    CRITICAL_SECTION cs;
};

class CCritSecLock {
public:
    explicit CCritSecLock(CCritSec& c) : cs(c) { cs.Lock(); }
    ~CCritSecLock() { cs.Unlock(); }
    CCritSecLock(const CCritSecLock&) = delete;
    CCritSecLock& operator=(const CCritSecLock&) = delete;

private:
    CCritSec& cs;
};

// Engine states.
enum EngineState : int {
    kStateClosed = 0,
    kStateBusy = 1,
    kStateOpen = 2,
    kStateNoSignal = 3,
    kStatePreview = 4,
    kStateRecording = 5,
    kStatePlayback = 6,
};

class CDSCap : public CDSBase, private IPollSource {
public:
    CDSCap() = default;
    ~CDSCap() override;

    // --- State (any thread) ---------------------------------------------------
    int GetState() override;
    // Sets the state under its lock, then tells the owner (user-interface thread).
    int SetState(int iNewState);
    bool IsPollSuspended() override;
    bool SetPollSuspended(bool bSuspend);
    int GetInputSel();
    DWORD GetLastError() const { return iLastError; }

    // --- Input signal and board properties ------------------------------------
    // 0 no decoder or no lock; 1..19 a known format; 99 unknown code or failed read.
    int ReadInputFormat() override;
    int ReadAudioRate() override;      // property 21, 0 when unavailable
    bool ReadExtControl(LONG* pValue); // property 28
    bool ReadBoardId(LONG* pValue);    // property 3
    bool ReadBoardId2(LONG* pValue);   // handshake 22 around property 23
    bool SetCaptureFormat(IAMStreamConfig* pConfig, int iWidth, int iHeight);
    bool SetFrameRate(IAMStreamConfig* pConfig, double dFps);
    bool SetAudioBit(int iAudOutputBit);
    bool SelectInput(int iInput);
    // Board property access: one zeroed buffer as both instance and property data.
    HRESULT GetBoardProperty(DWORD dwId, void* pData, DWORD cbData);
    HRESULT SetBoardProperty(DWORD dwId, LONG lValue);

    // --- Device discovery -----------------------------------------------------
    // Crossbar and capture filter for iDeviceIndex, added to pGraph; false with
    // iLastError 0x10000300..0x10000600 on failure.
    bool FindDevice();

    // --- Life cycle -----------------------------------------------------------
    bool Setup(IEngineOwner* pOwner, HWND hOwner, int iIndex);
    // Opens the board, fills the catalogues and starts the worker; true when open.
    bool Init(bool bDumpFlag);
    bool OpenDevice();
    // Adds the preview branch and runs it; 0 at once while busy; negative on failure
    // (the branch is torn down again, state 2 with the device open).
    HRESULT StartPreview(HWND hWnd, int iFormat, int iAudioBit, int iAudioKind, int iVideoKind,
                         bool bBuildOnly);
    bool StartNoSignal();
    void StopPreview(bool bNotify);
    void CloseDevice();
    void Shutdown();
    bool ConfigureVidProc(bool bDeinterlace);
    void ResetPollCounters(bool bStable);
    void PrimePollFormat(int iFormat);
    void PrimePollAudio(int iRateCode);
    // WM_USER+150: drains the graph's events; sends WM_USER+151 / +153 to the owner.
    HRESULT HandleGraphEvents();

    // --- Renderers and video placement ---------------------------------------
    HRESULT CreateVideoRenderer(IGraphBuilder* pGraphArg, int iKind, bool bPlayback);
    HRESULT CreateAudioRenderer(IGraphBuilder* pGraphArg, int iKind);
    bool SetVideoWindow(HWND hWnd);
    bool FitVideo(int iWidth, int iHeight);
    bool RepaintVideo(HDC hdc);
    bool RefreshEvr();
    HRESULT SetVolume(double dLevel);
    bool Mute(bool bOn);
    bool GetVideoSize(long* pWidth, long* pHeight);
    bool GetRenderFps(double* pFps);

    // --- Playback control (only while a file plays) -----------------------------
    enum PlayAction : int { kPlayRewindRun = 0, kPlayRewindStop = 1, kPlayPause = 2, kPlayRun = 3 };
    bool PlaybackControl(int iAction);
    bool SeekTo(long lSeconds);
    // 30 s forward (at most lLimit) or back (at least 0) from the current position.
    bool SkipSeconds(bool bForward, long lLimit);
    bool GetPlayPosition(long* plSeconds);
    bool GetPlayDuration(long* plSeconds);
    bool CanFrameStep();
    bool FrameStep(DWORD dwFrames);
    // Takes the playback graph down and returns to state 2.
    void StopPlayback();

    // --- Recording ---------------------------------------------------------------
    // Adds the recording branch (encoders by name, a new multiplexer writing
    // strPath) to the capture graph and runs it; negative with iLastError
    // 0x50000100..0x50001500 on failure (the graph is torn down again).
    HRESULT StartRecording(HWND hWnd, const wchar_t* strPath, int iFormat, int iAudioBit, int iAudioKind,
                           int iVideoKind, const std::wstring& strAudioEncoder,
                           const std::wstring& strVideoEncoder, const std::wstring& strMuxer,
                           bool bPauseFirst, DWORD dwPauseMs);
    HRESULT ConfigureAviMux(IBaseFilter* pMux, bool bHasAudio);
    bool SetMjpegParams(int iQuality, bool bInterlaced);
    // 0 when the file could be created (it is left behind, empty), else the system error.
    DWORD CheckOutputFile(const wchar_t* strPath);
    // Elapsed capture time in seconds and board properties 14 and 15; false only
    // without the board's property interface.
    bool GetCaptureTime(double* pSeconds, LONG* pValue14, LONG* pValue15);
    // ICaptureGraphBuilder2::SetOutputFileName, or, where the builder does not
    // implement it, the same work: a new multiplexer of clsidMux in the graph,
    // writing strPath itself or through a File Writer behind it (pMuxFilter,
    // pFileWriter).
    HRESULT SetOutputFile(const GUID& clsidMux, const wchar_t* strMuxName, const wchar_t* strPath);
    // Takes the encoders, multiplexer and file writer of the recording out of the
    // capture graph (those still there after the branch was removed).
    void RemoveRecordingFilters();

    // --- Snapshot -----------------------------------------------------------------
    // A frame from the VidProc grab, converted to a 24-bit bottom-up BMP.
    bool SnapshotFromDevice(const wchar_t* strPath);
    // The image the video renderer shows, in its own pixel format.
    bool SnapshotFromRenderer(const wchar_t* strPath);
    bool ConvertYuvToBgr(int iFormat, const BYTE* pSrc, BYTE* pDst, int iWidth, int iHeight);
    // Replaces any older file of that name; false when any part could not be written.
    bool WriteBmpFile(const BYTE* pPixels, DWORD nBytes, int iWidth, int iHeight, const wchar_t* strPath);

    // --- Playback graph ---------------------------------------------------------
    // Builds and runs the graph for the file (MPEG and MP4 wired by hand through
    // the vendor's filters, anything else rendered as AVI); tears the capture
    // graph down first. False with iLastError set (0 for a failure without a
    // code) and the playback graph gone again.
    bool StartPlayback(HWND hWnd, const wchar_t* strPath, int iAudioKind, int iVideoKind);
    // Size of the picture the renderer shows, in states 4, 5 and 6.
    bool GetRenderedImageSize(long* pWidth, long* pHeight);
    static bool IsMpegFile(const wchar_t* strPath);
    static bool IsMp4File(const wchar_t* strPath);
    static bool HasMjpgTag(const wchar_t* strPath);
    static bool ConfigureMp4Demux(IBaseFilter* pDemuxArg);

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

    // --- Members, in their documented order -----------------------------------
    IEngineOwner* pOwnerFrame = nullptr;
    HWND hOwnerWnd = nullptr;
    HWND hVideoWnd = nullptr;
    ComPtr<IGraphBuilder> pGraph;
    ComPtr<ICaptureGraphBuilder2> pCapBuilder;
    ComPtr<IBaseFilter> pXbarFilter;
    ComPtr<IBaseFilter> pCapFilter;
    ComPtr<IBaseFilter> pAviDecFilter;
    ComPtr<IBaseFilter> pVidProcFilter;
    ComPtr<IBaseFilter> pAudRndrFilter;
    ComPtr<IBaseFilter> pOverlayMixer;
    ComPtr<IBaseFilter> pVidRndrFilter;
    ComPtr<IBaseFilter> pNullRndrFilter;
    ComPtr<IBaseFilter> pVidTee;
    ComPtr<IBaseFilter> pAudTee;
    ComPtr<IKsPropertySet> pBoardProps;
    ComPtr<IAMStreamConfig> pStreamConfig;
    ComPtr<IAMVideoProcAmp> pProcAmp;
    ComPtr<IAMAnalogVideoDecoder> pVidDecoder;
    ComPtr<IMediaControl> pMediaControl;
    ComPtr<IMediaEventEx> pMediaEvent;
    ComPtr<IVideoWindow> pVideoWindow;
    ComPtr<IVMRWindowlessControl> pVmr7Control;
    ComPtr<IVMRWindowlessControl9> pVmr9Control;
    ComPtr<IMFVideoDisplayControl> pEvrDisplay;
    ComPtr<IGraphBuilder> pPlayGraph;
    ComPtr<IMediaControl> pPlayControl;
    ComPtr<IMediaEventEx> pPlayEvent;
    ComPtr<IMediaSeeking> pPlaySeeking;
    ComPtr<IVideoWindow> pPlayVideoWindow;
    ComPtr<IBasicVideo> pPlayBasicVideo;
    ComPtr<IVideoFrameStep> pFrameStep;
    ComPtr<ICaptureGraphBuilder2> pPlayCapBuilder;  // bound to the playback graph
    ComPtr<IBaseFilter> pFileReader;
    ComPtr<IBaseFilter> pPlayAudDec;
    ComPtr<IBaseFilter> pPlayVidDec;
    ComPtr<IBaseFilter> pDemux;
    DWORD iLastError = 0;
    CPollEventMgr* pPollMgr = nullptr;
    CCritSec csState, csInput, csSuspend;
    int iState = kStateClosed;
    bool bPollSuspended = false;
    bool bDeviceOpen = false;
    bool bPreviewBuilt = false;
    bool bAudRndrUsed = false;
    bool bVidRndrUsed = false;
    int iInputSel = 0;
    int iRndrKind = 0;
    bool bSetUp = false;
    int iDeviceIndex = 0;

    // Recording: copies of the settings made by the record command, and the
    // catalogue entries of the current recording (not owned).
    int iAviInterleaveMode = 0;
    int iAviInterleaveMs = 0;
    int iAviPrerollMs = 0;
    int iMjpegQuality = 0;
    bool bMjpegInterlaced = false;
    CDSFilter* pVidEncoder = nullptr;
    CDSFilter* pAudEncoder = nullptr;
    CDSFilter* pMuxer = nullptr;
    // The multiplexer and file writer of the current recording, made anew each time.
    ComPtr<IBaseFilter> pMuxFilter;
    ComPtr<IBaseFilter> pFileWriter;

    FilterCatalogue mapAudioCodecs;
    FilterCatalogue mapVideoCodecs;
    FilterCatalogue mapDSFilters;

    bool bUseAviDec = false;
    bool bDumpGraphs = false;
};

} // namespace kestrel
