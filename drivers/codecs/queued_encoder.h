// A copy-mode transform whose Receive only copies the input frame into a small pool of its
// own and returns; a thread of the filter runs Transform and delivers, in order. A stall of
// the coder or of downstream then no longer holds up the source's thread (a capture board
// with few buffers) until the pool (about half a second of frames, 128 MB at most) is full;
// then Receive waits, so no frame is ever dropped here. End of stream waits until every
// queued frame has gone out; a flush drops them; Stop first lets out what was queued
// (bounded in time), then drops the rest and ends the thread. Transform runs on that thread
// without the receive lock; a subclass's OnStop, after this one's, finds the thread ended.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "dshowkit/transform.h"

namespace kcodecs {

class QueuedEncoder : public dsk::TransformFilter {
public:
  explicit QueuedEncoder(const CLSID& clsid);
  ~QueuedEncoder() override;

  HRESULT Receive(IMediaSample* sample) override;
  void OnEndOfStream() override;
  void OnBeginFlush() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  // Frames the pool holds for the connected input (for tests and diagnostics).
  long PoolFrames() const { return poolFrames_; }

protected:
  HRESULT OnPause() override;
  HRESULT OnStop() override;

private:
  HRESULT OpenPool();
  void StartWorker();
  void EndWorker();
  void Loop();
  // Waits until the frames queued by now have gone out (or were dropped), at most ms.
  void LetOut(DWORD ms);

  Microsoft::WRL::ComPtr<IMemAllocator> pool_;
  long poolFrames_ = 0, poolBytes_ = 0;
  std::thread worker_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::deque<Microsoft::WRL::ComPtr<IMediaSample>> items_;
  uint64_t pushed_ = 0, handled_ = 0;
  bool quit_ = false, busy_ = false;
  std::atomic<HRESULT> result_{S_OK};
};

}  // namespace kcodecs
