// The base of pull demultiplexers: an input pin that pulls the file through the file source's
// IAsyncReader, output pins made once the file is parsed, one delivery thread that pushes the
// samples in file/time order, and IMediaSeeking on the filter and on every output pin.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "filter.h"
#include "pin.h"

namespace dsk {

// 64-bit random reads through IAsyncReader::SyncRead, clamped to the file's length.
class AsyncSource {
public:
  explicit AsyncSource(IAsyncReader* reader);
  // Copies up to size bytes from offset; got is the count (0 at the end). False on an I/O error.
  bool Read(uint64_t offset, uint8_t* data, size_t size, size_t& got);
  uint64_t Size() const { return size_; }

private:
  Microsoft::WRL::ComPtr<IAsyncReader> reader_;
  uint64_t size_ = 0;
};

// One elementary stream of a parsed file.
struct DemuxStream {
  std::wstring pinName;
  MediaType type;
  long bufferSize = 65536;
  long buffers = 16;
};

// One piece of a stream for delivery. Times are in 100 ns from the file's start.
struct DemuxSample {
  int stream = -1;
  std::vector<uint8_t> data;
  bool timed = false;
  REFERENCE_TIME start = 0;
  bool hasStop = false;
  REFERENCE_TIME stop = 0;
  bool sync = false;
};

enum class DemuxRead { sample, end, failed };

class PullDemux;

class DemuxInputPin : public BasePin {
public:
  explicit DemuxInputPin(PullDemux* filter);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CompleteConnect(IPin* peer) override;
  HRESULT BreakConnect() override;

private:
  PullDemux* owner_;
};

class DemuxOutputPin : public OutputPin, public IMediaSeeking {
public:
  DemuxOutputPin(PullDemux* filter, const wchar_t* name);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;

  void Assign(const DemuxStream& stream);

  // IMediaSeeking: the filter's.
  STDMETHODIMP GetCapabilities(DWORD* caps) override;
  STDMETHODIMP CheckCapabilities(DWORD* caps) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

private:
  IMediaSeeking* Seeking();
  DemuxStream stream_;
};

class PullDemux : public BaseFilter, public IMediaSeeking {
public:
  explicit PullDemux(const CLSID& clsid);
  ~PullDemux() override;

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Stop() override;

  int PinCount() override;
  BasePin* PinAt(int index) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* caps) override;
  STDMETHODIMP CheckCapabilities(DWORD* caps) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  // From the input pin, filter lock held.
  HRESULT ConnectInput(IPin* peer);
  void DisconnectInput();

protected:
  // Parses the file: the streams to offer (at most one pin each) and the duration. A failure
  // refuses the connection.
  virtual HRESULT OpenFile(AsyncSource& source, std::vector<DemuxStream>& streams, REFERENCE_TIME& duration) = 0;
  virtual void CloseFile() = 0;
  // Delivery thread: position the reading at the sync point at or before the time, then
  // hand out samples in order.
  virtual bool StartAt(REFERENCE_TIME position) = 0;
  virtual DemuxRead ReadNext(DemuxSample& sample) = 0;
  // Filter lock held, stopped: the duration may change after parameters took effect.
  void SetDuration(REFERENCE_TIME d);
  HRESULT OnPause() override;

private:
  static DWORD WINAPI ThreadProc(void* self);
  void Deliver();
  bool DeliverOne(int pin, const DemuxSample& s, REFERENCE_TIME base, bool& first, bool& refused);
  bool StartThread();
  void StopThread();
  DemuxOutputPin* OutputFor(int stream);

  DemuxInputPin* input_ = nullptr;
  std::vector<DemuxOutputPin*> outputs_;   // every pin ever made; the first outputCount_ are live
  int outputCount_ = 0;
  AsyncSource* source_ = nullptr;

  CritSec seekLock_;
  HANDLE thread_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  std::atomic<REFERENCE_TIME> duration_{0};
  std::atomic<REFERENCE_TIME> position_{0};
  std::atomic<REFERENCE_TIME> stopPosition_{0};
  std::atomic<bool> stopSet_{false};
  std::atomic<REFERENCE_TIME> playedTime_{0};  // stream time played since the last start or seek
};

}  // namespace dsk
