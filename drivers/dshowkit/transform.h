// A one-input, one-output transform filter. Copy mode delivers a new sample from the output
// allocator (Transform); in-place mode changes the input sample and passes it on
// (TransformInPlace), so input and output carry the same media type; samples of a read-only
// upstream allocator are copied into an output buffer first.
#pragma once

#include "filter.h"
#include "pin.h"
#include "seeking.h"

namespace dsk {

class TransformFilter;

class TransformInputPin : public InputPin {
public:
  TransformInputPin(TransformFilter* filter, const wchar_t* name);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, MediaType& mt) override;
  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
  TransformFilter* owner_;
};

// Seeking on the output goes to the pin upstream of the input.
class TransformOutputPin : public OutputPin, public UpstreamSeeking {
public:
  TransformOutputPin(TransformFilter* filter, const wchar_t* name);
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT CompleteConnect(IPin* peer) override;

protected:
  IPin* SeekingUpstream() override;

private:
  TransformFilter* owner_;
};

class TransformFilter : public BaseFilter {
public:
  TransformFilter(const CLSID& clsid, bool inPlace, const wchar_t* inName = L"XForm In",
                  const wchar_t* outName = L"XForm Out");

  TransformInputPin* Input() { return input_; }
  TransformOutputPin* Output() { return output_; }

  // Overridables; the filter lock is held unless noted.
  // S_OK when the input can take mt.
  virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) = 0;
  // S_OK when out can be produced from in. Default: in-place needs them equal; copy mode
  // accepts the types GetOutputType offers.
  virtual HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out);
  // Output types for the connected input; default: the input type itself.
  virtual HRESULT GetOutputType(int index, MediaType& mt);
  // Default: one buffer (two in copy mode) of the output type's sample size.
  virtual HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request);
  // Streaming thread, receive lock held. Copy mode: fill out from in (its properties are
  // already copied); S_FALSE drops the sample. In-place: change sample; S_FALSE drops it.
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out);
  virtual HRESULT TransformInPlace(IMediaSample* sample);
  // Connection hooks of either pin.
  virtual HRESULT OnConnect(PIN_DIRECTION) { return S_OK; }
  virtual void OnDisconnect(PIN_DIRECTION) {}
  // Streaming hooks (receive lock held): before the transform and on end of stream / flush.
  virtual void OnEndOfStream() {}
  virtual void OnBeginFlush() {}

  bool InPlace() const { return inPlace_; }
  CritSec& ReceiveLock() { return receiveLock_; }

  // Streaming thread: one input sample. Overridable to handle samples with no output.
  virtual HRESULT Receive(IMediaSample* sample);

  // Stop refuses new samples first and decommits the output only after the Receive under
  // way is done. True from the start of Stop until the filter is stopped: a Receive that
  // sees it (or fails to get an output buffer then) answers VFW_E_WRONG_STATE.
  STDMETHODIMP Stop() override;
  bool Stopping() const { return stopping_; }

protected:
  HRESULT OnStop() override;
  std::atomic<bool> stopping_{false};

  bool inPlace_;
  CritSec receiveLock_;
  TransformInputPin* input_;
  TransformOutputPin* output_;
};

// Copies times, sync point, discontinuity, preroll and media times from in to out.
void CopySampleProperties(IMediaSample* in, IMediaSample* out);

}  // namespace dsk
