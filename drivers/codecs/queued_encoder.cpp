#include "queued_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using Microsoft::WRL::ComPtr;

namespace kcodecs {
namespace {

constexpr REFERENCE_TIME kQueueTime = 5000000;  // half a second of frames
constexpr LONGLONG kQueueBytes = 128ll << 20;
constexpr long kLeastFrames = 3, kMostFrames = 64;
constexpr DWORD kLetOutMs = 3000;  // Stop waits this long for queued frames at most

}  // namespace

QueuedEncoder::QueuedEncoder(const CLSID& clsid) : TransformFilter(clsid, false) {}

QueuedEncoder::~QueuedEncoder() { EndWorker(); }

HRESULT QueuedEncoder::OpenPool() {
  const dsk::MediaType& mt = input_->CurrentMediaType();
  long bytes = static_cast<long>(mt.lSampleSize);
  REFERENCE_TIME frameTime = 0;
  dsk::VideoFormat vf;
  if (dsk::GetVideoFormat(mt, vf) && vf.width > 0) {
    const long h = vf.height < 0 ? -vf.height : vf.height;
    bytes = std::max(bytes, static_cast<long>(vf.width * h * ((vf.bitCount + 7) / 8)));
    frameTime = vf.avgTimePerFrame;
  }
  if (bytes <= 0) bytes = 1 << 20;
  long frames = frameTime > 0 ? static_cast<long>(kQueueTime / frameTime) : 15;
  frames = std::min<long>(frames, static_cast<long>(kQueueBytes / bytes));
  frames = std::clamp(frames, kLeastFrames, kMostFrames);
  if (!pool_ || frames != poolFrames_ || bytes != poolBytes_) {
    pool_.Reset();
    ComPtr<IMemAllocator> pool;
    HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pool));
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES want = {frames, bytes, 16, 0}, got = {};
    hr = pool->SetProperties(&want, &got);
    if (FAILED(hr)) return hr;
    if (got.cBuffers < kLeastFrames || got.cbBuffer < bytes) return E_OUTOFMEMORY;
    pool_ = pool;
    poolFrames_ = got.cBuffers;
    poolBytes_ = bytes;
  }
  return pool_->Commit();
}

void QueuedEncoder::StartWorker() {
  if (worker_.joinable()) return;
  {
    std::lock_guard<std::mutex> g(m_);
    items_.clear();
    quit_ = false;
    busy_ = false;
  }
  result_ = S_OK;
  worker_ = std::thread(&QueuedEncoder::Loop, this);
}

void QueuedEncoder::EndWorker() {
  {
    std::lock_guard<std::mutex> g(m_);
    quit_ = true;
    handled_ += items_.size();
    items_.clear();
  }
  wake_.notify_all();
  done_.notify_all();
  if (worker_.joinable()) worker_.join();
}

HRESULT QueuedEncoder::OnPause() {
  if (!input_->IsConnected() || !output_->IsConnected()) return S_OK;
  HRESULT hr = OpenPool();
  if (FAILED(hr)) return hr;
  StartWorker();
  return S_OK;
}

STDMETHODIMP QueuedEncoder::Pause() {
  // Running to paused: the frames already taken go out while downstream still takes them.
  if (State() == State_Running) LetOut(kLetOutMs);
  return TransformFilter::Pause();
}

STDMETHODIMP QueuedEncoder::Stop() {
  if (State() != State_Stopped) LetOut(kLetOutMs);
  return TransformFilter::Stop();
}

HRESULT QueuedEncoder::OnStop() {
  // The output allocator is decommitted now, so a delivery under way returns; a Receive
  // waiting for room in the pool wakes on its decommit.
  {
    std::lock_guard<std::mutex> g(m_);
    quit_ = true;
  }
  wake_.notify_all();
  done_.notify_all();
  if (pool_) pool_->Decommit();
  HRESULT hr = TransformFilter::OnStop();
  EndWorker();
  return hr;
}

HRESULT QueuedEncoder::Receive(IMediaSample* sample) {
  dsk::AutoLock lock(receiveLock_);
  if (stopping_) return VFW_E_WRONG_STATE;
  HRESULT hr = input_->CheckStreaming();
  if (hr != S_OK) return hr;
  if (!output_->IsConnected()) return S_OK;
  hr = result_;
  if (FAILED(hr)) return hr;
  if (!pool_ || !worker_.joinable()) return VFW_E_WRONG_STATE;
  const long n = sample->GetActualDataLength();
  if (n > poolBytes_) return E_FAIL;  // larger than the connected format's frame
  ComPtr<IMediaSample> copy;
  hr = pool_->GetBuffer(&copy, nullptr, nullptr, 0);  // waits while the pool is full
  if (FAILED(hr)) {
    if (stopping_ || State() == State_Stopped) return VFW_E_WRONG_STATE;
    return input_->IsFlushing() ? S_FALSE : hr;
  }
  BYTE *src = nullptr, *dst = nullptr;
  if (FAILED(sample->GetPointer(&src)) || FAILED(copy->GetPointer(&dst))) return E_UNEXPECTED;
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
  copy->SetActualDataLength(std::max(0L, n));
  dsk::CopySampleProperties(sample, copy.Get());
  {
    std::lock_guard<std::mutex> g(m_);
    if (quit_) return VFW_E_WRONG_STATE;
    items_.push_back(std::move(copy));
    ++pushed_;
  }
  wake_.notify_one();
  return S_OK;
}

void QueuedEncoder::OnEndOfStream() {
  // Every frame taken before the end of stream goes out before it.
  std::unique_lock<std::mutex> g(m_);
  done_.wait(g, [&] { return quit_ || (items_.empty() && !busy_); });
}

void QueuedEncoder::OnBeginFlush() {
  std::unique_lock<std::mutex> g(m_);
  handled_ += items_.size();
  items_.clear();
  done_.wait(g, [&] { return quit_ || !busy_; });
  result_ = S_OK;
  done_.notify_all();
}

void QueuedEncoder::LetOut(DWORD ms) {
  std::unique_lock<std::mutex> g(m_);
  const uint64_t target = pushed_;
  done_.wait_for(g, std::chrono::milliseconds(ms), [&] { return quit_ || handled_ >= target; });
}

void QueuedEncoder::Loop() {
  for (;;) {
    ComPtr<IMediaSample> in;
    {
      std::unique_lock<std::mutex> g(m_);
      wake_.wait(g, [&] { return quit_ || !items_.empty(); });
      if (quit_) return;
      in = std::move(items_.front());
      items_.pop_front();
      busy_ = true;
    }
    HRESULT hr = S_OK;
    // After a failure the rest is dropped until the next run or flush.
    if (result_ == S_OK) {
      ComPtr<IMediaSample> out;
      hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
      if (SUCCEEDED(hr)) {
        dsk::CopySampleProperties(in.Get(), out.Get());
        hr = Transform(in.Get(), out.Get());
        if (hr == S_OK) hr = output_->Deliver(out.Get());
        else if (hr == S_FALSE) hr = S_OK;
      }
      // Refusals while stopping or flushing are not faults of the stream.
      if (FAILED(hr) && !stopping_ && State() != State_Stopped && !input_->IsFlushing()) {
        HRESULT ok = S_OK;
        result_.compare_exchange_strong(ok, hr);
      }
    }
    in.Reset();  // the frame's buffer is free for the next Receive
    {
      std::lock_guard<std::mutex> g(m_);
      busy_ = false;
      ++handled_;
    }
    done_.notify_all();
  }
}

}  // namespace kcodecs
