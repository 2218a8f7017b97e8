// The video encoders take a frame into a queue of their own and return at once; a thread of
// the encoder codes and delivers. A downstream that stalls must not hold up the source while
// the queue has room, a full queue must hold the source up (not drop frames), and every frame
// must come out in order before the end of stream.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>
#include <wrl/client.h>

#include <atomic>
#include <thread>
#include <vector>

#include "codecs.h"
#include "dshowkit/filter.h"
#include "dshowkit/media_type.h"
#include "dshowkit/pin.h"

namespace {

using Microsoft::WRL::ComPtr;
namespace kc = kestrel_codecs;

constexpr int kWidth = 320, kHeight = 240;
constexpr REFERENCE_TIME kFrame = 333667;  // 29.97 fps: the queue holds about 15 frames

// The test's thread is the streaming thread: Push delivers one frame and says how it went.
class PushSource : public dsk::BaseFilter {
public:
  class Pin : public dsk::OutputPin {
  public:
    explicit Pin(PushSource* f) : OutputPin(f, L"Out") {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
      return mt.subtype == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
      if (i != 0) return VFW_S_NO_MORE_ITEMS;
      mt = dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), kWidth, kHeight, 16, kFrame);
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override {
      return dsk::RequestBuffers(alloc, request, 2, kWidth * kHeight * 2);
    }
  };
  PushSource() : BaseFilter(GUID_NULL) { pin_ = static_cast<Pin*>(AddPin(new Pin(this))); }

  HRESULT Push(int index) {
    ComPtr<IMediaSample> s;
    HRESULT hr = pin_->GetDeliveryBuffer(&s);
    if (FAILED(hr)) return hr;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    for (int k = 0; k < kWidth * kHeight * 2; k += 2) {
      p[k] = static_cast<BYTE>(16 + (k / 2 + index * 7) % 200);
      p[k + 1] = 128;
    }
    REFERENCE_TIME start = index * kFrame, stop = start + kFrame;
    s->SetTime(&start, &stop);
    s->SetSyncPoint(TRUE);
    s->SetActualDataLength(kWidth * kHeight * 2);
    return pin_->Deliver(s.Get());
  }
  HRESULT EndOfStream() { return pin_->DeliverEndOfStream(); }

private:
  Pin* pin_;
};

// Keeps the start time of each sample; its first Receive waits until released (or stopped).
class StallSink : public dsk::BaseFilter {
public:
  class Pin : public dsk::InputPin {
  public:
    explicit Pin(StallSink* s) : InputPin(s, L"In"), sink_(s) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
      return mt.majortype == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP Receive(IMediaSample* s) override {
      HRESULT hr = CheckStreaming();
      if (hr != S_OK) return hr;
      if (!sink_->stalled_.exchange(true)) {
        sink_->inStall_ = true;
        WaitForSingleObject(sink_->release_, sink_->stallMs_);
        sink_->inStall_ = false;
        if (sink_->State() == State_Stopped) return VFW_E_WRONG_STATE;
        if (IsFlushing()) return S_FALSE;
      }
      REFERENCE_TIME start = -1, stop = -1;
      s->GetTime(&start, &stop);
      dsk::AutoLock lock(sink_->data_);
      sink_->starts_.push_back(start);
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      HRESULT hr = InputPin::EndOfStream();
      {
        dsk::AutoLock lock(sink_->data_);
        sink_->framesAtEnd_ = static_cast<long>(sink_->starts_.size());
      }
      SetEvent(sink_->eos_);
      return hr;
    }
    STDMETHODIMP BeginFlush() override {
      HRESULT hr = InputPin::BeginFlush();
      SetEvent(sink_->release_);  // a flushed sink gives back what it holds
      return hr;
    }
    HRESULT Inactive() override {
      SetEvent(sink_->release_);  // a stopped sink holds nothing up
      return InputPin::Inactive();
    }

  private:
    StallSink* sink_;
  };

  explicit StallSink(DWORD stallMs) : BaseFilter(GUID_NULL), stallMs_(stallMs) {
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    eos_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AddPin(new Pin(this));
  }
  ~StallSink() override {
    CloseHandle(release_);
    CloseHandle(eos_);
  }
  std::vector<REFERENCE_TIME> Starts() {
    dsk::AutoLock lock(data_);
    return starts_;
  }

  dsk::CritSec data_;
  std::vector<REFERENCE_TIME> starts_;
  long framesAtEnd_ = -1;
  std::atomic<bool> stalled_{false}, inStall_{false};
  HANDLE release_, eos_;
  DWORD stallMs_;
};

template <class T, class... A>
ComPtr<IBaseFilter> Wrap(T** raw, A&&... args) {
  T* t = new T(std::forward<A>(args)...);
  ComPtr<IBaseFilter> f;
  t->QueryInterface(IID_PPV_ARGS(&f));
  *raw = t;
  return f;
}

ComPtr<IPin> FirstPin(IBaseFilter* f, PIN_DIRECTION dir) {
  ComPtr<IEnumPins> e;
  ComPtr<IPin> pin;
  if (FAILED(f->EnumPins(&e))) return nullptr;
  while (e->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir) return pin;
    pin.Reset();
  }
  return nullptr;
}

struct Encoder {
  const char* name;
  const CLSID* clsid;
};

const Encoder kEncoders[] = {
    {"mjpg", &kc::kMjpgEncoderClsid},
    {"mpeg2", &kc::kMpeg2EncoderClsid},
    {"avc", &kc::kAvcEncoderClsid},
};

class QueuedEncoderTest : public testing::TestWithParam<Encoder> {
protected:
  void Build(DWORD stallMs) {
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph_)));
    ASSERT_HRESULT_SUCCEEDED(
        CoCreateInstance(*GetParam().clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&encoder_)));
    sourceFilter_ = Wrap(&source_);
    sinkFilter_ = Wrap(&sink_, stallMs);
    graph_->AddFilter(sourceFilter_.Get(), L"Source");
    graph_->AddFilter(encoder_.Get(), L"Encoder");
    graph_->AddFilter(sinkFilter_.Get(), L"Sink");
    ASSERT_HRESULT_SUCCEEDED(graph_->ConnectDirect(FirstPin(sourceFilter_.Get(), PINDIR_OUTPUT).Get(),
                                                   FirstPin(encoder_.Get(), PINDIR_INPUT).Get(), nullptr));
    ASSERT_HRESULT_SUCCEEDED(graph_->ConnectDirect(FirstPin(encoder_.Get(), PINDIR_OUTPUT).Get(),
                                                   FirstPin(sinkFilter_.Get(), PINDIR_INPUT).Get(), nullptr));
    ComPtr<IMediaFilter> mf;
    ASSERT_HRESULT_SUCCEEDED(graph_.As(&mf));
    mf->SetSyncSource(nullptr);
    ASSERT_HRESULT_SUCCEEDED(graph_.As(&control_));
    ASSERT_HRESULT_SUCCEEDED(control_->Run());
  }
  void TearDown() override {
    if (control_) control_->Stop();
  }
  // Every frame first..first+count-1 came out once, in order, before the end of stream.
  void ExpectAllInOrder(int count, int first = 0) {
    ASSERT_EQ(WaitForSingleObject(sink_->eos_, 20000), WAIT_OBJECT_0) << "no end of stream";
    const std::vector<REFERENCE_TIME> starts = sink_->Starts();
    ASSERT_EQ(static_cast<int>(starts.size()), count);
    EXPECT_EQ(sink_->framesAtEnd_, count) << "the end of stream overtook frames";
    for (int i = 0; i < count; ++i) EXPECT_EQ(starts[i], (first + i) * kFrame) << "frame " << i;
  }

  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IBaseFilter> encoder_, sourceFilter_, sinkFilter_;
  PushSource* source_ = nullptr;
  StallSink* sink_ = nullptr;
};

// Downstream stalls 300 ms on the first frame: the source's frames are all taken meanwhile,
// and all come out afterwards.
TEST_P(QueuedEncoderTest, StallDownstreamDoesNotHoldUpSource) {
  Build(300);
  constexpr int kFrames = 8;
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(source_->Push(i), S_OK) << "frame " << i;
  // Still inside the stall (or it never began): the pushes did not wait for it.
  EXPECT_TRUE(sink_->Starts().empty()) << "the source waited for the stalled downstream";
  ASSERT_EQ(source_->EndOfStream(), S_OK);
  ExpectAllInOrder(kFrames);
}

// A downstream held up for good fills the queue; then the source waits, and once downstream
// goes on every frame arrives: none is dropped.
TEST_P(QueuedEncoderTest, FullQueueHoldsUpSourceAndDropsNothing) {
  Build(INFINITE);
  constexpr int kFrames = 40;  // more than half a second of frames
  std::atomic<int> pushed{0};
  std::atomic<HRESULT> failure{S_OK};
  std::thread pusher([&] {
    for (int i = 0; i < kFrames; ++i) {
      const HRESULT hr = source_->Push(i);
      if (hr != S_OK) {
        failure = hr;
        return;
      }
      ++pushed;
    }
    source_->EndOfStream();
  });
  Sleep(500);
  const int early = pushed;
  EXPECT_GT(early, 2);
  EXPECT_LT(early, kFrames) << "a full queue did not hold the source up";
  SetEvent(sink_->release_);
  pusher.join();
  EXPECT_EQ(failure.load(), S_OK);
  ExpectAllInOrder(kFrames);
}

// Stop with frames queued behind a stalled downstream ends at once, and the encoder then
// refuses frames as a stopped filter.
TEST_P(QueuedEncoderTest, StopWithQueuedFramesEnds) {
  Build(INFINITE);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(source_->Push(i), S_OK);
  ASSERT_HRESULT_SUCCEEDED(control_->Stop());
  ComPtr<IMemInputPin> input;
  ASSERT_HRESULT_SUCCEEDED(FirstPin(encoder_.Get(), PINDIR_INPUT).As(&input));
  EXPECT_EQ(source_->Push(6), VFW_E_NOT_COMMITTED);  // the source's own buffers are gone
  // A sample handed over anyway (e.g. by a source that has not stopped yet) is refused.
  ComPtr<IMemAllocator> alloc;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&alloc)));
  ALLOCATOR_PROPERTIES want = {1, kWidth * kHeight * 2, 1, 0}, got = {};
  ASSERT_HRESULT_SUCCEEDED(alloc->SetProperties(&want, &got));
  ASSERT_HRESULT_SUCCEEDED(alloc->Commit());
  ComPtr<IMediaSample> s;
  ASSERT_HRESULT_SUCCEEDED(alloc->GetBuffer(&s, nullptr, nullptr, 0));
  s->SetActualDataLength(kWidth * kHeight * 2);
  EXPECT_EQ(input->Receive(s.Get()), VFW_E_WRONG_STATE);
  s.Reset();
  alloc->Decommit();
  // The next run takes frames again and ends them as before.
  ResetEvent(sink_->eos_);
  SetEvent(sink_->release_);
  {
    dsk::AutoLock lock(sink_->data_);
    sink_->starts_.clear();
  }
  ASSERT_HRESULT_SUCCEEDED(control_->Run());
  for (int i = 0; i < 5; ++i) ASSERT_EQ(source_->Push(i), S_OK);
  ASSERT_EQ(source_->EndOfStream(), S_OK);
  ExpectAllInOrder(5);
}

// A flush drops the frames queued behind a stalled downstream; frames after it come out alone.
TEST_P(QueuedEncoderTest, FlushDropsQueuedFrames) {
  Build(INFINITE);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(source_->Push(i), S_OK);
  ComPtr<IPin> input = FirstPin(encoder_.Get(), PINDIR_INPUT);
  ASSERT_HRESULT_SUCCEEDED(input->BeginFlush());
  ASSERT_HRESULT_SUCCEEDED(input->EndFlush());
  for (int i = 10; i < 15; ++i) ASSERT_EQ(source_->Push(i), S_OK);
  ASSERT_EQ(source_->EndOfStream(), S_OK);
  ExpectAllInOrder(5, 10);
}

INSTANTIATE_TEST_SUITE_P(Encoders, QueuedEncoderTest, testing::ValuesIn(kEncoders),
                         [](const testing::TestParamInfo<Encoder>& i) { return std::string(i.param.name); });

}  // namespace
