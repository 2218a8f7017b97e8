// Delivers a decoder's output samples, end of stream and new segments on a thread of its own,
// in order, so that decoding runs ahead of a renderer that holds each sample until it is due
// (as many samples ahead as the output allocator has buffers).
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "dshowkit/pin.h"

namespace kcodecs {

class OutputQueue {
public:
  OutputQueue() = default;
  ~OutputQueue() { Stop(); }
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  // Starts the thread that delivers through pin (the pin outlives the queue's run).
  void Start(dsk::OutputPin* pin);
  // Drops what is queued and ends the thread; downstream must not block it (it is stopped).
  void Stop();
  void PushSample(IMediaSample* sample);
  void PushEndOfStream();
  void PushNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  // Drops what is queued and waits until no delivery is under way (call after downstream's
  // BeginFlush, so that a delivery under way returns).
  void Discard();
  // The first failure of a delivery since the last Start or Discard; S_OK otherwise.
  HRESULT Result() const { return result_; }
  bool Running() const { return running_; }

private:
  struct Item {
    enum Kind { sample, end_of_stream, segment } kind = sample;
    Microsoft::WRL::ComPtr<IMediaSample> media;
    REFERENCE_TIME start = 0, stop = 0;
    double rate = 1.0;
  };
  void Push(Item item);
  void Loop();

  dsk::OutputPin* pin_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::deque<Item> items_;
  bool quit_ = false, busy_ = false;
  std::atomic<bool> running_{false};
  std::atomic<HRESULT> result_{S_OK};
};

}  // namespace kcodecs
