#include "output_queue.h"

#include <utility>

namespace kcodecs {

void OutputQueue::Start(dsk::OutputPin* pin) {
  Stop();
  pin_ = pin;
  {
    std::lock_guard<std::mutex> g(lock_);
    items_.clear();  // anything pushed while stopped belongs to the last run
    quit_ = false;
  }
  result_ = S_OK;
  running_ = true;
  thread_ = std::thread(&OutputQueue::Loop, this);
}

void OutputQueue::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    quit_ = true;
    items_.clear();
  }
  wake_.notify_all();
  thread_.join();
  running_ = false;
}

void OutputQueue::Push(Item item) {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (quit_) return;  // stopping: nothing more goes out
    items_.push_back(std::move(item));
  }
  wake_.notify_one();
}

void OutputQueue::PushSample(IMediaSample* sample) {
  Item i;
  i.media = sample;
  Push(std::move(i));
}

void OutputQueue::PushEndOfStream() {
  Item i;
  i.kind = Item::end_of_stream;
  Push(std::move(i));
}

void OutputQueue::PushNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  Item i;
  i.kind = Item::segment;
  i.start = start;
  i.stop = stop;
  i.rate = rate;
  Push(std::move(i));
}

void OutputQueue::Discard() {
  std::unique_lock<std::mutex> g(lock_);
  items_.clear();
  idle_.wait(g, [&] { return !busy_; });
  result_ = S_OK;
}

void OutputQueue::Loop() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> g(lock_);
      wake_.wait(g, [&] { return quit_ || !items_.empty(); });
      if (quit_) return;
      item = std::move(items_.front());
      items_.pop_front();
      busy_ = true;
    }
    HRESULT hr = S_OK;
    switch (item.kind) {
    case Item::sample:
      // After a failure the rest is dropped until the next start or flush.
      if (result_ == S_OK) hr = pin_->Deliver(item.media.Get());
      break;
    case Item::end_of_stream: pin_->DeliverEndOfStream(); break;
    case Item::segment: pin_->DeliverNewSegment(item.start, item.stop, item.rate); break;
    }
    item.media.Reset();
    {
      std::lock_guard<std::mutex> g(lock_);
      // S_FALSE: downstream wants no more for now (flushing, or at its end); not a failure.
      if (FAILED(hr) && result_ == S_OK) result_ = hr;
      busy_ = false;
    }
    idle_.notify_all();
  }
}

}  // namespace kcodecs
