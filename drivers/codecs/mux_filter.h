// The part every multiplexer shares: a video and an audio input, the output file named through
// IFileSinkFilter and written by the filter itself, IConfigAviMux and IConfigInterleaving
// (accepted; the interleaving time sets how often the container is cut), renderer behaviour
// (EC_COMPLETE once every connected input has ended) and finishing the file when the graph stops.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <span>
#include <string>

#include "dshowkit/filter.h"
#include "dshowkit/pin.h"
#include "file_sink.h"

namespace kcodecs {

class MuxFilter;

class MuxInputPin final : public dsk::InputPin {
public:
  MuxInputPin(MuxFilter* owner, const wchar_t* name, bool video);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  bool Video() const { return video_; }
  bool Ended() const { return ended_; }
  void Reset() { ended_ = false; }

private:
  MuxFilter* owner_;
  bool video_;
  bool ended_ = false;
};

class MuxFilter : public dsk::BaseFilter,
                  public IFileSinkFilter,
                  public IConfigAviMux,
                  public IConfigInterleaving,
                  public IAMFilterMiscFlags {
public:
  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override;
  // IConfigAviMux
  STDMETHODIMP SetMasterStream(LONG stream) override;
  STDMETHODIMP GetMasterStream(LONG* stream) override;
  STDMETHODIMP SetOutputCompatibilityIndex(BOOL oldIndex) override;
  STDMETHODIMP GetOutputCompatibilityIndex(BOOL* oldIndex) override;
  // IConfigInterleaving
  STDMETHODIMP put_Mode(InterleavingMode mode) override;
  STDMETHODIMP get_Mode(InterleavingMode* mode) override;
  STDMETHODIMP put_Interleaving(const REFERENCE_TIME* interleave, const REFERENCE_TIME* preroll) override;
  STDMETHODIMP get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) override;
  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  // Called by the pins.
  HRESULT Deliver(bool video, IMediaSample* sample);
  void InputEnded();

protected:
  MuxFilter(const CLSID& clsid, const GUID& videoSubtype, const GUID& audioSubtype);

  // Container hooks, called with the mux lock held. Start: the file is open and both inputs'
  // types are known (a null type: that input is not connected).
  virtual bool Start(FileSink& file, const AM_MEDIA_TYPE* video, const AM_MEDIA_TYPE* audio,
                     uint32_t fragmentMs) = 0;
  // One sample; times in 100 ns units of stream time.
  virtual bool Write(bool video, std::span<const uint8_t> data, REFERENCE_TIME start, bool sync) = 0;
  virtual bool Finish() = 0;

  HRESULT OnPause() override;
  HRESULT OnStop() override;

  const GUID& VideoSubtype() const { return videoSubtype_; }
  const GUID& AudioSubtype() const { return audioSubtype_; }

private:
  friend class MuxInputPin;
  void FinishFile();
  void Fail(HRESULT hr);

  GUID videoSubtype_, audioSubtype_;
  MuxInputPin* video_;
  MuxInputPin* audio_;
  dsk::CritSec muxLock_;
  std::wstring fileName_;
  FileSink file_;
  bool writing_ = false;
  bool failed_ = false;
  bool completed_ = false;
  static constexpr REFERENCE_TIME kNoTime = INT64_MIN;
  REFERENCE_TIME lastTime_[2] = {kNoTime, kNoTime};
  LONG masterStream_ = -1;
  BOOL oldIndex_ = FALSE;
  InterleavingMode mode_ = INTERLEAVE_CAPTURE;
  REFERENCE_TIME interleave_ = 10000000, preroll_ = 0;
};

}  // namespace kcodecs
