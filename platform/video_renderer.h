// Windowless video renderers drawn with GDI: one filter class behind the VMR7, VMR9 and EVR
// class identifiers. Samples are copied on the upstream thread and shown by a renderer
// thread of their own, so a slow window never holds up the stream: a frame that arrives
// while the previous one still waits to be shown replaces it and counts as dropped.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <d3d9.h>
#include <vmr9.h>
#include <evr.h>
#include <mfidl.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "dshowkit/filter.h"
#include "dshowkit/pin.h"
#include "frame_convert.h"
#include "dshowkit/seeking_passthrough.h"
#include "video_renderer_basic.h"

namespace kplat {

enum class RendererKind { kVmr7, kVmr9, kEvr };

class VideoRenderer;

class RendererInputPin : public dsk::InputPin {
public:
  RendererInputPin(VideoRenderer* filter, const wchar_t* name);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE& mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
  VideoRenderer* owner_;
};

class VideoRenderer : public dsk::BaseFilter,
                      public IVMRFilterConfig,
                      public IVMRWindowlessControl,
                      public IVMRFilterConfig9,
                      public IVMRWindowlessControl9,
                      public IMFGetService,
                      public IMFVideoDisplayControl,
                      public IQualProp,
                      public IAMFilterMiscFlags,
                      public dsk::SeekingPassThrough {
public:
  explicit VideoRenderer(RendererKind kind);
  ~VideoRenderer() override;

  template <RendererKind K>
  static HRESULT Create(REFIID riid, void** ppv);

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IVMRFilterConfig / IVMRFilterConfig9
  STDMETHODIMP SetImageCompositor(IVMRImageCompositor*) override { return E_NOTIMPL; }
  STDMETHODIMP SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
  STDMETHODIMP SetNumberOfStreams(DWORD count) override;
  STDMETHODIMP GetNumberOfStreams(DWORD* count) override;
  STDMETHODIMP SetRenderingPrefs(DWORD prefs) override;  // also IMFVideoDisplayControl
  STDMETHODIMP GetRenderingPrefs(DWORD* prefs) override;
  STDMETHODIMP SetRenderingMode(DWORD mode) override;
  STDMETHODIMP GetRenderingMode(DWORD* mode) override;

  // IVMRWindowlessControl / IVMRWindowlessControl9
  STDMETHODIMP GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight) override;
  STDMETHODIMP GetMinIdealVideoSize(LONG* width, LONG* height) override;
  STDMETHODIMP GetMaxIdealVideoSize(LONG* width, LONG* height) override;
  STDMETHODIMP SetVideoPosition(const LPRECT source, const LPRECT dest) override;  // VMR7
  STDMETHODIMP SetVideoPosition(const RECT* source, const RECT* dest) override;   // VMR9
  STDMETHODIMP GetVideoPosition(RECT* source, RECT* dest) override;
  STDMETHODIMP GetAspectRatioMode(DWORD* mode) override;  // also IMFVideoDisplayControl
  STDMETHODIMP SetAspectRatioMode(DWORD mode) override;
  STDMETHODIMP SetVideoClippingWindow(HWND hwnd) override;
  STDMETHODIMP RepaintVideo(HWND hwnd, HDC hdc) override;
  STDMETHODIMP DisplayModeChanged() override { return S_OK; }
  STDMETHODIMP GetCurrentImage(BYTE** dib) override;
  STDMETHODIMP SetBorderColor(COLORREF color) override;  // also IMFVideoDisplayControl
  STDMETHODIMP GetBorderColor(COLORREF* color) override;
  STDMETHODIMP SetColorKey(COLORREF color) override;
  STDMETHODIMP GetColorKey(COLORREF* color) override;

  // IMFGetService
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override;

  // IMFVideoDisplayControl
  STDMETHODIMP GetNativeVideoSize(SIZE* video, SIZE* aspect) override;
  STDMETHODIMP GetIdealVideoSize(SIZE* min, SIZE* max) override;
  STDMETHODIMP SetVideoPosition(const MFVideoNormalizedRect* source, const LPRECT dest) override;
  STDMETHODIMP GetVideoPosition(MFVideoNormalizedRect* source, LPRECT dest) override;
  STDMETHODIMP SetVideoWindow(HWND hwnd) override;
  STDMETHODIMP GetVideoWindow(HWND* hwnd) override;
  STDMETHODIMP RepaintVideo() override;
  STDMETHODIMP GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* time) override;
  STDMETHODIMP SetFullscreen(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetFullscreen(BOOL* full) override;

  // IQualProp
  STDMETHODIMP get_FramesDroppedInRenderer(int* frames) override;
  STDMETHODIMP get_FramesDrawn(int* frames) override;
  STDMETHODIMP get_AvgFrameRate(int* rate) override;
  STDMETHODIMP get_Jitter(int* jitter) override;
  STDMETHODIMP get_AvgSyncOffset(int* offset) override;
  STDMETHODIMP get_DevSyncOffset(int* offset) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // From the pin.
  void SetFormat(const FrameLayout& layout);
  HRESULT ReceiveSample(IMediaSample* sample);
  void EndOfStreamReached();
  void Flushing(bool begin);
  // A new stream begins (a seek): the end of the old one no longer counts.
  void NewSegmentStarted();
  // An end of stream that arrived while flushing.
  void EndOfStreamWhileFlushing();

protected:
  IPin* SeekingPeer() override { return pin_->Peer(); }
  HRESULT OnStop() override;
  HRESULT OnPause() override;
  HRESULT OnRun(REFERENCE_TIME start) override;

private:
  friend class BasicVideoControl;
  // Windowed (compatibility) mode of the VMRs, the mode IBasicVideo belongs to.
  bool InWindowedMode();
  static DWORD WINAPI ThreadMain(void* self);
  void RenderLoop();
  // Waits for the sample's time on the graph clock; false when it is too late or the wait
  // was cancelled (stop, flush).
  bool WaitForPresentationTime(IMediaSample* sample, bool* late);
  // Whether a frame that missed its time is shown all the same: the first one of a new
  // stream, and one now and then while every frame comes late, so that a clock that runs
  // ahead of the stream never leaves the picture frozen.
  bool ShowsLateFrame();
  // Draws the current picture into the window (or hdc); frameLock_ held by the caller.
  void DrawLocked(HDC hdc);
  // Where the picture goes inside the destination rectangle (aspect ratio mode applied).
  RECT PictureRectLocked(const RECT& dest) const;
  RECT DestRectLocked() const;
  bool PreservesAspect() const;
  HRESULT CopyCurrentImage(BITMAPINFOHEADER* header, BYTE** pixels, DWORD* size, LONGLONG* time);
  void NoteDrawn();

  RendererKind kind_;
  RendererInputPin* pin_;
  BasicVideoControl basicVideo_{this};

  // Frame hand-over from the upstream thread, guarded by pendingLock_ alone so that a
  // slow draw (which holds frameLock_) never holds up Receive. Lock order: frameLock_
  // before pendingLock_.
  dsk::CritSec pendingLock_;
  FrameLayout pendingLayout_;
  std::vector<uint8_t> pending_;
  bool pendingValid_ = false;
  REFERENCE_TIME pendingTime_ = 0;
  bool pendingFormat_ = false;  // pendingLayout_ changed since the renderer thread took it
  std::atomic<int> dropped_{0};
  // Late-frame policy (upstream thread, pendingLock_).
  bool showNextLate_ = true;
  ULONGLONG lastHandedTick_ = 0;

  // Picture state, guarded by frameLock_.
  dsk::CritSec frameLock_;
  FrameLayout layout_;
  std::vector<uint8_t> current_;  // bottom-up BGRA of the picture on screen
  int currentWidth_ = 0, currentHeight_ = 0;
  REFERENCE_TIME currentTime_ = 0;
  HWND window_ = nullptr;
  RECT source_{};  // in video pixels; empty: the whole picture
  RECT dest_{};    // in window client coordinates; empty: the client area
  bool destSet_ = false;
  DWORD aspectMode_ = 0;
  DWORD prefs_ = 0;
  std::atomic<DWORD> renderingMode_{0};  // read by QueryInterface without frameLock_
  DWORD streams_ = 1;
  COLORREF border_ = RGB(0, 0, 0);
  COLORREF colorKey_ = RGB(16, 0, 16);

  // Statistics (frameLock_).
  int drawn_ = 0;
  LARGE_INTEGER frequency_{};
  LONGLONG drawTicks_[32] = {};
  int drawIndex_ = 0;

  // Streaming.
  HANDLE wake_ = nullptr;     // auto reset: a frame is pending or the thread must quit
  HANDLE cancel_ = nullptr;   // manual reset: stop waiting for presentation times
  HANDLE thread_ = nullptr;
  volatile bool quit_ = false;
  bool eosPending_ = false;  // pendingLock_: end of stream met while paused
  // A splitter that seeks to the end may send its end of stream inside the seek's flush,
  // where it cannot be told from the end of the stream being flushed away. It counts
  // when nothing else has come a while after the run began (pendingLock_).
  bool endedInFlush_ = false;
  ULONGLONG completeDueTick_ = 0;  // 0: none
  // EC_COMPLETE for endedInFlush_ when its time has come; renderer thread.
  void CompleteIfDue();
  DWORD MsUntilCompletionCheck();
};

}  // namespace kplat
