// Helpers of the demultiplexer suite: a recording sink filter, the file-source -> demultiplexer
// graph with one sink per output pin, and the facts ffprobe found in the test files.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <string>
#include <vector>

#include "dshowkit/filter.h"
#include "dshowkit/pin.h"
#include "dshowkit/seeking_passthrough.h"

namespace demuxtest {

using Microsoft::WRL::ComPtr;

struct Received {
  bool timed = false;
  REFERENCE_TIME start = 0, stop = 0;
  long size = 0;
  bool sync = false, discontinuity = false;
  long order = 0;  // arrival order over every sink of the process
};

class RecordingSink;

class SinkPin : public dsk::InputPin {
public:
  explicit SinkPin(RecordingSink* owner);
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
  RecordingSink* owner_;
};

// A renderer that keeps what it receives. While its gate is closed, Receive blocks (as a
// renderer waiting for a sample's time does) until the gate opens or a flush begins.
class RecordingSink : public dsk::BaseFilter, public dsk::SeekingPassThrough {
public:
  RecordingSink();
  ~RecordingSink() override;
  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  void SetGate(bool open);
  // Waits until the stream ended (true) or ms passed.
  bool WaitEnd(DWORD ms) const { return WaitForSingleObject(ended_, ms) == WAIT_OBJECT_0; }
  // Waits until at least n samples arrived since the last flush.
  bool WaitSamples(size_t n, DWORD ms);

  // Since the last flush.
  std::vector<Received> Samples();
  long long Bytes();
  REFERENCE_TIME SegmentStart();
  int Flushes();
  // Samples that reached Receive (held at the gate or kept).
  long Arrived() const { return arrived_; }
  bool Ended() const { return WaitEnd(0); }
  dsk::MediaType Type();
  IPin* Input();

private:
  friend class SinkPin;
  IPin* SeekingPeer() override;

  SinkPin* pin_;
  dsk::CritSec data_;
  std::vector<Received> samples_;
  long long bytes_ = 0;
  REFERENCE_TIME segmentStart_ = -1;
  int flushes_ = 0;
  std::atomic<long> arrived_{0};
  HANDLE gate_, flushing_, ended_;
};

// File Source (Async.) -> demultiplexer, and a sink on every output pin.
struct DemuxGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> source, demux;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaSeeking> seeking;
  std::vector<std::wstring> pinNames;          // outputs, in order
  std::vector<ComPtr<RecordingSink>> sinks;    // one per output
  HRESULT inputResult = E_FAIL;                // of connecting the file source to the demultiplexer

  // False on any failure but the input connection (see inputResult).
  bool Build(const CLSID& demuxClsid, const std::wstring& path, bool gateOpen = true);
  RecordingSink* Sink(const std::wstring& pinName);
  bool WaitAllEnded(DWORD ms);
  ~DemuxGraph();
};

// Path of a test file (Windows form).
std::wstring MediaPath(const std::string& name);
// A value ffprobe found for the file ("" when absent).
std::string Fact(const std::string& file, const std::string& key);
double FactNumber(const std::string& file, const std::string& key);

inline double Seconds(REFERENCE_TIME t) { return double(t) / 1e7; }

}  // namespace demuxtest
