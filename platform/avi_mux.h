// The AVI Mux stand-in: any number of video and audio inputs (one free input pin at all
// times), an "AVI Out" pin that writes through the downstream pin's IStream, and
// IConfigAviMux / IConfigInterleaving.
//
// Interleaving modes: INTERLEAVE_NONE and INTERLEAVE_CAPTURE write chunks as they arrive
// (CAPTURE marks the file interleaved); INTERLEAVE_FULL groups the streams' chunks in
// blocks of the interleave time, audio ahead by the preroll; INTERLEAVE_NONE_BUFFERED
// orders chunks by their times. Buffered chunks are copies, so the mux never keeps an
// upstream buffer; when the buffer passes 256 MB the oldest chunks are written anyway.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <deque>
#include <vector>

#include "avi_writer.h"
#include "dshowkit/filter.h"
#include "dshowkit/pin.h"

namespace kplat {

class AviMux;

class AviMuxInputPin : public dsk::InputPin {
public:
  AviMuxInputPin(AviMux* filter, const wchar_t* name, int number);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CompleteConnect(IPin* peer) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  int Number() const { return number_; }

private:
  AviMux* owner_;
  int number_;
};

class AviMuxOutputPin : public dsk::OutputPin {
public:
  explicit AviMuxOutputPin(AviMux* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT BreakConnect() override;
  IStream* Stream() const { return stream_.Get(); }

private:
  Microsoft::WRL::ComPtr<IStream> stream_;
};

class AviMux : public dsk::BaseFilter, public IConfigAviMux, public IConfigInterleaving {
public:
  AviMux();
  static HRESULT Create(REFIID riid, void** ppv);
  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IConfigAviMux
  STDMETHODIMP SetMasterStream(LONG stream) override;
  STDMETHODIMP GetMasterStream(LONG* stream) override;
  STDMETHODIMP SetOutputCompatibilityIndex(BOOL on) override;
  STDMETHODIMP GetOutputCompatibilityIndex(BOOL* on) override;
  // IConfigInterleaving
  STDMETHODIMP put_Mode(InterleavingMode mode) override;
  STDMETHODIMP get_Mode(InterleavingMode* mode) override;
  STDMETHODIMP put_Interleaving(const REFERENCE_TIME* interleave, const REFERENCE_TIME* preroll) override;
  STDMETHODIMP get_Interleaving(REFERENCE_TIME* interleave, REFERENCE_TIME* preroll) override;

  // From the pins.
  void InputConnected();
  HRESULT Accept(AviMuxInputPin* pin, IMediaSample* sample);
  void InputEnded(AviMuxInputPin* pin);

protected:
  HRESULT OnPause() override;
  HRESULT OnStop() override;

private:
  struct Chunk {
    int stream;
    REFERENCE_TIME time;  // for ordering
    bool key;
    std::vector<BYTE> data;
  };
  struct Input {
    AviMuxInputPin* pin;
    int stream;  // in the file, -1: not written
    bool audio;
    DWORD bytesPerSec;
    REFERENCE_TIME frame;
    LONGLONG units = 0;  // frames or bytes so far
    bool ended = false;
    REFERENCE_TIME last = 0;  // time of the last queued chunk
    REFERENCE_TIME first = 0;  // time of the first chunk
    bool timed = true;  // every chunk came with a time
    LONGLONG lastUnits = 0;  // units of the last chunk
  };

  AviMuxInputPin* FreeInput();
  Input* InputOf(AviMuxInputPin* pin);
  std::vector<uint64_t> FrameTimesOnMaster(int master) const;
  HRESULT WriteReady(bool all);
  REFERENCE_TIME OrderKey(const Chunk& c) const;
  HRESULT Write(const Chunk& c);
  HRESULT WriteNow(int stream, const BYTE* data, uint32_t size, bool key);

  AviMuxOutputPin* out_;
  std::vector<AviMuxInputPin*> ins_;

  dsk::CritSec muxLock_;  // the writer, the buffer and the inputs' counters
  AviWriter writer_;
  std::vector<Input> streams_;
  std::deque<Chunk> buffer_;
  size_t bufferBytes_ = 0;
  bool running_ = false;
  HRESULT error_ = S_OK;
  DWORD lastCheckpoint_ = 0;

  LONG master_ = -1;
  BOOL compat_ = TRUE;
  InterleavingMode mode_ = INTERLEAVE_CAPTURE;
  REFERENCE_TIME interleave_ = 10000000;
  REFERENCE_TIME preroll_ = 0;
};

}  // namespace kplat
