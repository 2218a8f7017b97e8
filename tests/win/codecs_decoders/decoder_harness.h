// Graphs for the decoder suites: a source that pushes prepared samples (with a gate where the
// test can flush and jump, as a seek would), a sink that keeps what arrives, and the runs
// source -> filter [-> filter] -> sink on Wine's filter graph manager, without a clock.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dshowkit/media_type.h"

namespace dectest {

using Microsoft::WRL::ComPtr;

struct TestSample {
  std::vector<uint8_t> data;
  bool timed = true;
  REFERENCE_TIME start = 0, stop = 0;
  bool sync = false;
  bool discontinuity = false;
};

struct Received {
  std::vector<uint8_t> data;
  HRESULT timeResult = E_FAIL;
  REFERENCE_TIME start = 0, stop = 0;
  bool discontinuity = false;
  bool afterFlush = false;  // arrived after the test flushed
};

// How a run feeds its samples: all in order, or up to flushAt, then a flush and a new
// segment, then on from resumeAt (with a discontinuity).
struct FeedPlan {
  int flushAt = -1;
  int resumeAt = 0;
  DWORD sinkDelayMs = 0;  // the sink sleeps this long per sample (a slow renderer)
};

struct RunResult {
  HRESULT connect = E_FAIL;  // of the whole chain
  bool endOfStream = false;
  std::vector<Received> out;
  dsk::MediaType outType;  // the sink's connection type
  std::wstring outPinName;
};

// source(type, samples) -> filters[0] -> ... -> sink; filters are connected pin to pin
// directly by their first input and output pins. Waits for the sink's end of stream (at most
// timeoutMs) and stops the graph.
RunResult RunChain(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                   const std::vector<ComPtr<IBaseFilter>>& filters, const FeedPlan& plan = {},
                   DWORD timeoutMs = 30000);

ComPtr<IBaseFilter> Create(const CLSID& clsid);
ComPtr<IPin> FindPin(IBaseFilter* filter, const wchar_t* name);
// First pin of that direction.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION dir);
std::wstring PinName(IPin* pin);

// Starts a chain and stops it while the sink is still receiving; returns how long Stop took
// (ms), or -1 when the chain did not start.
long StopWhileStreaming(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                        const std::vector<ComPtr<IBaseFilter>>& filters, DWORD runMs);

// Runs the chain (with a slowish sink) for firstRunMs, stops it, and runs it again from the
// start to the end; the result holds the second run only.
RunResult RunAfterStop(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                       const std::vector<ComPtr<IBaseFilter>>& filters, DWORD firstRunMs);

// Seeking through the last filter's output pin, as a renderer's calls arrive: the duration
// and a SetPositions, which must reach the source's pin.
struct SeekResult {
  HRESULT durationResult = E_FAIL, setResult = E_FAIL;
  LONGLONG duration = 0, sourceSaw = -1;
};
SeekResult SeekThroughChain(const dsk::MediaType& type, const std::vector<TestSample>& samples,
                            const std::vector<ComPtr<IBaseFilter>>& filters, LONGLONG to);

// The folder the native fixture writes (Windows path with a trailing backslash).
std::wstring FixtureDir();
std::vector<uint8_t> ReadFileBytes(const std::wstring& path);

// Luma PSNR of two YUY2 pictures of equal size; 99 when identical.
double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t bytes);

}  // namespace dectest
