// The audio renderers: one filter class behind the WaveOut and DirectSound renderer class
// identifiers. Samples are copied into a queue on the upstream thread and written to the
// sound device by a thread of the renderer's own, so that state changes, flushes and seeks
// never wait for the device.
//  - Samples with time stamps (playback) are played at their time on the graph clock; the
//    queue is short, so the upstream is held while it is full (also while paused).
//  - Samples without time stamps (a live preview) are played as they come, and never hold
//    the upstream: what does not fit into the live queue is dropped.
// The filter is also a reference clock that follows the sound it plays.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "audio_clock.h"
#include "audio_format.h"
#include "audio_output.h"
#include "audio_queue_control.h"
#include "dshowkit/filter.h"
#include "dshowkit/pin.h"
#include "dshowkit/seeking_passthrough.h"

namespace kplat {

class AudioRenderer;

class AudioInputPin : public dsk::InputPin {
public:
  explicit AudioInputPin(AudioRenderer* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE& mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

private:
  AudioRenderer* owner_;
};

class AudioRenderer : public dsk::BaseFilter,
                      public IBasicAudio,
                      public IAMFilterMiscFlags,
                      public IAMAudioRendererStats,
                      public IAudioQueueControl,
                      public dsk::SeekingPassThrough,
                      private ClockSource {
public:
  explicit AudioRenderer(const CLSID& clsid);
  ~AudioRenderer() override;

  // Instances under the WaveOut (CLSID_AudioRender) and DirectSound (CLSID_DSoundRender)
  // identifiers.
  static HRESULT CreateWaveOut(REFIID riid, void** ppv);
  static HRESULT CreateDirectSound(REFIID riid, void** ppv);

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMediaFilter
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;

  // IDispatch (IBasicAudio is a dual interface; no type information is offered)
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // IBasicAudio: hundredths of a decibel, volume -10000..0, balance -10000..10000.
  STDMETHODIMP put_Volume(long volume) override;
  STDMETHODIMP get_Volume(long* volume) override;
  STDMETHODIMP put_Balance(long balance) override;
  STDMETHODIMP get_Balance(long* balance) override;

  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // IAMAudioRendererStats
  STDMETHODIMP GetStatParam(DWORD param, DWORD* value1, DWORD* value2) override;

  // IAudioQueueControl
  STDMETHODIMP SetLiveQueueLimit(REFERENCE_TIME limit) override;
  STDMETHODIMP GetLiveQueueLimit(REFERENCE_TIME* limit) override;

  // From the pin.
  void SetFormat(const AudioFormat& format);
  HRESULT ReceiveSample(IMediaSample* sample);
  void EndOfStreamReached();
  void BeginFlushing();

protected:
  IPin* SeekingPeer() override { return pin_->Peer(); }
  HRESULT OnStop() override;
  HRESULT OnPause() override;
  HRESULT OnRun(REFERENCE_TIME start) override;

private:
  struct Block {
    std::vector<BYTE> data;
    bool timed = false;
    REFERENCE_TIME start = 0;  // stream time of the first frame
  };

  REFERENCE_TIME SourceTime() override { return output_.ClockTime(); }
  static DWORD WINAPI ThreadMain(void* self);
  void StreamLoop();
  // Writes what is due to the device; queueLock_ held. True when the end of the stream
  // has been played and is to be reported.
  bool PumpLocked();
  REFERENCE_TIME QueuedLocked() const;
  void DropQueueLocked();
  void ApplyVolume();

  AudioInputPin* pin_;
  AudioOutput output_;
  Microsoft::WRL::ComPtr<AudioClock> ownClock_;

  // Streaming state, guarded by queueLock_ (never held while waiting).
  dsk::CritSec queueLock_;
  AudioFormat format_;
  std::deque<Block> queue_;
  int64_t queuedFrames_ = 0;
  Microsoft::WRL::ComPtr<IReferenceClock> graphClock_;
  REFERENCE_TIME runStart_ = 0;
  bool running_ = false;
  bool stopped_ = true;
  bool endOfStream_ = false;
  bool completeSent_ = false;
  bool deviceStarted_ = false;  // sound has been written since the last start or flush
  REFERENCE_TIME liveLimit_;

  // Statistics (queueLock_).
  DWORD breaks_ = 0;
  DWORD discontinuities_ = 0;
  int64_t droppedFrames_ = 0;
  DWORD lastBufferMs_ = 0;

  // IBasicAudio (queueLock_).
  long volume_ = 0;
  long balance_ = 0;

  HANDLE wake_ = nullptr;   // auto reset: something for the stream thread to look at
  HANDLE space_ = nullptr;  // auto reset: the queue shrank, or waiting must end
  HANDLE thread_ = nullptr;
  std::atomic<bool> quit_{false};
};

}  // namespace kplat
