// "Kestrel Capture n": the board's capture filter. Two passive analog inputs (from the
// crossbar), a live YUY2 "Capture" pin and a PCM "Audio" pin, both paced in real time from
// the moment the graph runs, plus the board's property set, decoder and proc amp.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

#include "board_ids.h"
#include "board_state.h"
#include "dshowkit/filter.h"
#include "dshowkit/source.h"
#include "test_pattern.h"

namespace kboard {

class CaptureFilter;

// Input fed by the crossbar; no data flows through it.
class AnalogInputPin : public dsk::InputPin {
public:
  AnalogInputPin(dsk::BaseFilter* filter, const wchar_t* name, const GUID& major, const GUID* category);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  STDMETHODIMP Receive(IMediaSample*) override { return S_OK; }

private:
  GUID major_;
};

// A pin that delivers only while the filter runs, timed from the moment it started running.
class LivePin : public dsk::SourcePin {
public:
  LivePin(CaptureFilter* filter, const wchar_t* name, const GUID* category = nullptr);

protected:
  // Waits until the filter runs; false when the thread is asked to stop. Calls OnNewRun
  // first when the filter started running again since the last call.
  bool WaitUntilRunning();
  virtual void OnNewRun() = 0;
  // 100 ns since the current run began.
  LONGLONG SinceRun() const;

  CaptureFilter* owner_;

private:
  LONG epoch_ = -1;
  LONGLONG startQpc_ = 0;
};

class VideoCapturePin : public LivePin, public IAMStreamConfig {
public:
  explicit VideoCapturePin(CaptureFilter* filter);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return LivePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return LivePin::Release(); }

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** mt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;
  void OnThreadStart() override;

  // The format the pin delivers (set through SetFormat).
  const dsk::MediaType& Format() const { return format_; }
  REFERENCE_TIME FrameTime() const { return avg_; }

private:
  void OnNewRun() override {
    frame_ = 0;
    first_ = true;
  }

  dsk::MediaType format_;
  std::atomic<REFERENCE_TIME> avg_{0};
  TestPattern pattern_;
  int64_t frame_ = 0;
  bool first_ = true;
};

class AudioCapturePin : public LivePin {
public:
  explicit AudioCapturePin(CaptureFilter* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT FillBuffer(IMediaSample* sample) override;

private:
  void OnNewRun() override { chunk_ = 0; }

  int64_t chunk_ = 0;
};

class CaptureFilter final : public dsk::BaseFilter,
                            public IKsPropertySet,
                            public IAMAnalogVideoDecoder,
                            public IAMVideoProcAmp,
                            public IAMFilterMiscFlags,
                            public IKestrelBoardFilter {
public:
  explicit CaptureFilter(int board);
  ~CaptureFilter() override;
  template <int N>
  static HRESULT Create(REFIID riid, void** ppv);

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // A live source: no data while paused.
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;

  // IKsPropertySet: the board property set.
  STDMETHODIMP Set(REFGUID set, DWORD id, void* instance, DWORD instanceLen, void* data, DWORD dataLen) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, void* instance, DWORD instanceLen, void* data, DWORD dataLen,
                   DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // IAMAnalogVideoDecoder
  STDMETHODIMP get_AvailableTVFormats(long* formats) override;
  STDMETHODIMP put_TVFormat(long format) override;
  STDMETHODIMP get_TVFormat(long* format) override;
  STDMETHODIMP get_HorizontalLocked(long* locked) override;
  STDMETHODIMP put_VCRHorizontalLocking(long locking) override;
  STDMETHODIMP get_VCRHorizontalLocking(long* locking) override;
  STDMETHODIMP get_NumberOfLines(long* lines) override;
  STDMETHODIMP put_OutputEnable(long enable) override;
  STDMETHODIMP get_OutputEnable(long* enable) override;

  // IAMVideoProcAmp
  STDMETHODIMP GetRange(long prop, long* min, long* max, long* step, long* def, long* flags) override;
  STDMETHODIMP Set(long prop, long value, long flags) override;
  STDMETHODIMP Get(long prop, long* value, long* flags) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  // IKestrelBoardFilter
  LONG STDMETHODCALLTYPE BoardIndex() override { return board_; }

  BoardRecord* Record() const { return Board(board_); }
  // Changes each time the graph starts running; the time it did (QueryPerformanceCounter).
  LONG RunEpoch() const { return runEpoch_; }
  bool IsRunning() const { return running_; }
  LONGLONG RunQpc() const { return runQpc_; }
  // Filled in by the video pin when its format changes.
  void PublishFormat(LONG width, LONG height, REFERENCE_TIME avg);
  REFERENCE_TIME VideoFrameTime() const;

protected:
  HRESULT OnRun(REFERENCE_TIME start) override;
  HRESULT OnStop() override;
  HRESULT OnPause() override;

private:
  int board_;
  VideoCapturePin* video_;
  AudioCapturePin* audio_;
  std::atomic<LONG> runEpoch_{0};
  std::atomic<LONGLONG> runQpc_{0};
  std::atomic<LONGLONG> stopQpc_{0};
  std::atomic<bool> running_{false};
  long tvFormat_ = AnalogVideo_NTSC_M;
  long vcrLocking_ = 0;
  long outputEnable_ = 1;
  long procAmp_[10][2] = {};   // value, flags per VideoProcAmp property
};

template <int N>
HRESULT CaptureFilter::Create(REFIID riid, void** ppv) {
  return dsk::CreateInstance<CaptureFilter>(riid, ppv, N);
}

// 100 ns ticks between two QueryPerformanceCounter readings.
LONGLONG QpcTo100ns(LONGLONG ticks);
LONGLONG QpcNow();

}  // namespace kboard
