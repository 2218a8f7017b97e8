// Base of the stream decoders: one compressed input, one uncompressed output, where one input
// sample gives any number of output samples (none while a decoder fills its reorder delay,
// several at the end of the stream). Flushing, a new segment, a discontinuity and stopping
// all reset the decoder, so that decoding starts again cleanly at the next sync point.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstddef>
#include <cstdint>

#include "dshowkit/filter.h"
#include "dshowkit/pin.h"
#include "output_queue.h"
#include "dshowkit/seeking_passthrough.h"

namespace kcodecs {

class DecoderFilter;

class DecoderInputPin final : public dsk::InputPin {
public:
  DecoderInputPin(DecoderFilter* filter, const wchar_t* name);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CompleteConnect(IPin* peer) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT Active() override;

private:
  DecoderFilter* owner_;
};

// Seeking calls from downstream go on to the demultiplexer.
class DecoderOutputPin final : public dsk::OutputPin, public dsk::SeekingPassThrough {
public:
  DecoderOutputPin(DecoderFilter* filter, const wchar_t* name);
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return OutputPin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return OutputPin::Release(); }
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

protected:
  IPin* SeekingPeer() override;

private:
  DecoderFilter* owner_;
};

// Times of one input sample. hasStart false: the sample carried no time.
struct InputTimes {
  bool hasStart = false, hasStop = false;
  REFERENCE_TIME start = 0, stop = 0;
  bool syncPoint = false;
};

class DecoderFilter : public dsk::BaseFilter {
public:
  DecoderFilter(const CLSID& clsid, const wchar_t* inName, const wchar_t* outName);

  DecoderInputPin* Input() { return input_; }
  DecoderOutputPin* Output() { return output_; }
  dsk::CritSec& ReceiveLock() { return receiveLock_; }

  // Connection, filter lock held.
  // S_OK when the input pin can take mt.
  virtual HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) = 0;
  // The input connected with mt (already accepted): read the format and open the decoder;
  // a failure refuses the connection.
  virtual HRESULT SetInputType(const AM_MEDIA_TYPE& mt) = 0;
  // Output types for the connected input, best first; VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetOutputType(int index, dsk::MediaType& mt) = 0;
  // S_OK when the output can be given as mt. Default: the major type, subtype and format type
  // of an offered type, with the same sample layout (frame size or audio format).
  virtual HRESULT CheckOutputType(const AM_MEDIA_TYPE& mt);
  // Bytes of the largest output sample, and how many buffers the output needs.
  virtual long OutputBufferSize() = 0;
  virtual long OutputBufferCount() { return 3; }

  // Streaming, receive lock held.
  // One input sample's bytes. Call DeliverOutput for what it completes.
  virtual void Decode(const uint8_t* data, size_t size, const InputTimes& times) = 0;
  // End of the stream: deliver what the decoder still holds.
  virtual void Drain() = 0;
  // Forget everything held; the next output starts at a sync point.
  virtual void Reset() = 0;

protected:
  // Copies bytes into an output sample with the times and queues it (streaming thread).
  // Stops delivering, quietly, once the downstream pin failed or the input is flushing.
  void DeliverOutput(const uint8_t* data, size_t bytes, REFERENCE_TIME start, REFERENCE_TIME stop);
  // False once delivery failed, the input is flushing or the filter stopped.
  bool Delivering() const;
  HRESULT OnStop() override;
  // Start of the current segment in stream time: above 0 after a jump into the file.
  REFERENCE_TIME SegmentStart() const { return segmentStart_; }

private:
  friend class DecoderInputPin;
  friend class DecoderOutputPin;
  HRESULT ReceiveSample(IMediaSample* sample);
  void ResetAll();

  dsk::CritSec receiveLock_;
  DecoderInputPin* input_;
  DecoderOutputPin* output_;
  OutputQueue queue_;
  HRESULT deliverResult_ = S_OK;  // of getting output buffers
  bool discontinuity_ = true;  // the next output sample follows a reset
  bool decodedSinceReset_ = false;
  REFERENCE_TIME segmentStart_ = 0;
};

}  // namespace kcodecs
