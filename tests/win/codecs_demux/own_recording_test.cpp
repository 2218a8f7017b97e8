// Our own recordings: a two-second YUY2 + PCM clip through our encoders and multiplexers
// (MPEG-2 + Layer II program stream, H.264 + AAC fragmented MP4), then back through the
// demultiplexers, whole, cut off and after a jump.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "codecs.h"
#include "demux_support.h"
#include "dshowkit/source.h"

namespace {

using namespace demuxtest;
namespace kc = kestrel_codecs;

// Builds a test clip in memory, records it to disk through a filter graph, and plays the file back
// through DemuxGraph with recording sinks. ClipSource feeds raw pictures and sound to two
// encoders, which meet in a multiplexer that writes the file itself. Record returns the path only
// after the graph reports completion, so playback works on a finished recording. The test then
// plays the file whole, as a copy shortened to 70 percent, and from its middle. The byte total of
// the whole playback is the yardstick for the shortened one.
constexpr LONG kW = 320, kH = 240;
constexpr int kFrames = 50;
// In 100 ns units: 400000 is 40 ms, so 50 frames last 2.0 s. kRate / 25 matches this rate, giving
// 1920 sample frames of sound per picture; changing one without the other lets the two streams
// drift apart.
constexpr REFERENCE_TIME kFrame = 400000;
constexpr int kRate = 48000, kChunk = kRate / 25;  // one frame's worth of sound

const CLSID kClipClsid = {0x7d3a9b21, 0x55e0, 0x4c8f, {0xa1, 0x6e, 0x0b, 0x93, 0x27, 0xc4, 0x5d, 0x80}};

// Moving bars and a tone, each pin ending after the clip.
class ClipSource : public dsk::BaseFilter {
public:
  // One class serves both streams. The audio flag picks the name, type, buffer size and content,
  // while the frame counter and time stamps work alike for both, so the two pins end at the same
  // clip time.
  class Pin : public dsk::SourcePin {
  public:
    Pin(ClipSource* f, bool audio) : SourcePin(f, audio ? L"Audio" : L"Video"), audio_(audio) {}
    dsk::MediaType Type() const {
      return audio_ ? dsk::MakePcmType(kRate, 16, 2)
                    : dsk::MakeVideoInfoType(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), kW, kH, 16, kFrame);
    }
    // Sound takes 1920 * 4 = 7680 bytes (two 16-bit channels), a picture 320 * 240 * 2 = 153600.
    // FillBuffer writes exactly this much, so the buffer request and the sample length both come
    // from here.
    long Bytes() const { return audio_ ? kChunk * 4 : kW * kH * 2; }
    // Only the exact type is accepted, because FillBuffer writes one fixed layout and could not
    // follow a different size or stride.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override {
      return dsk::MediaTypesEqual(mt, Type()) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, dsk::MediaType& mt) override {
      if (i != 0) return VFW_S_NO_MORE_ITEMS;
      mt = Type();
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES& req) override {
      return dsk::RequestBuffers(a, req, 4, Bytes());
    }
    // Restarts the clip with each streaming thread; otherwise a second run would find n_ at
    // kFrames and end at once.
    void OnThreadStart() override { n_ = 0; }
    HRESULT FillBuffer(IMediaSample* s) override {
      if (n_ == kFrames) return S_FALSE;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      if (audio_) {
        auto* pcm = reinterpret_cast<int16_t*>(p);
        // n_ * kChunk + i is the sample's index in the whole clip, so the sine continues across
        // buffers: buffer 1 starts at index 1920, not at phase zero. Both channels get the same
        // value.
        for (int i = 0; i < kChunk; ++i)
          pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * 3.14159265 * 440 * (n_ * kChunk + i) / kRate));
      } else {
        for (LONG y = 0; y < kH; ++y)
          for (LONG x = 0; x < kW; ++x) {
            BYTE* px = p + (y * kW + x) * 2;
            // The first byte of each YUY2 pixel is luma. Bars are 20 pixels wide and shift by 4
            // per frame: at x = 0, frame 0 gives 40 and frame 5 gives 20 / 20 = 1, hence 200.
            px[0] = static_cast<BYTE>(((x + n_ * 4) / 20) % 2 ? 200 : 40);
            // The second byte is U on even pixels and V on odd ones. Both rise by 8 every 30
            // lines, from 128 at the top to 184 at the bottom.
            px[1] = static_cast<BYTE>(128 + (y / 30) * 8);
          }
      }
      // Times follow from the counter, so neighbouring samples meet without a gap; the last, n_ =
      // 49, runs from 1.96 s to 2.0 s.
      REFERENCE_TIME a = n_ * kFrame, b = a + kFrame;
      s->SetTime(&a, &b);
      s->SetSyncPoint(TRUE);
      s->SetActualDataLength(Bytes());
      ++n_;
      return S_OK;
    }

  private:
    bool audio_;
    int n_ = 0;
  };
  ClipSource() : BaseFilter(kClipClsid) {
    AddPin(new Pin(this, false));
    AddPin(new Pin(this, true));
  }
};

// Tries the name as a pin identifier first, then compares it with the display names, since a
// filter may use different strings for the two. Returns null when neither matches, which Record
// checks before connecting.
ComPtr<IPin> PinNamed(IBaseFilter* f, const wchar_t* name) {
  ComPtr<IPin> pin;
  f->FindPin(name, &pin);
  if (pin) return pin;
  ComPtr<IEnumPins> pins;
  f->EnumPins(&pins);
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_INFO info;
    pin->QueryPinInfo(&info);
    // QueryPinInfo hands back a counted reference to the filter; without this release each pin
    // looked at would keep its filter alive.
    if (info.pFilter) info.pFilter->Release();
    if (std::wstring(info.achName) == name) return pin;
  }
  return nullptr;
}

// Polls the graph's event queue, emptying it on each pass before sleeping 10 ms. An abort event
// ends the wait early with false, as does running out of time.
bool WaitComplete(IGraphBuilder* graph, DWORD ms) {
  ComPtr<IMediaEvent> events;
  if (FAILED(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())))) return false;
  for (DWORD waited = 0; waited < ms; waited += 10) {
    long code = 0;
    LONG_PTR a = 0, b = 0;
    while (events->GetEvent(&code, &a, &b, 0) == S_OK) {
      // Event parameters can own memory, so they are freed for every event, including those
      // ignored here. The code itself is a plain number and stays usable afterwards.
      events->FreeEventParams(code, a, b);
      if (code == EC_COMPLETE) return true;
      if (code == EC_ERRORABORT || code == EC_USERABORT) return false;
    }
    Sleep(10);
  }
  return false;
}

struct Format {
  const char* name;
  const CLSID* videoEncoder;
  const CLSID* audioEncoder;
  const CLSID* mux;
  const CLSID* demux;
  const char* file;
  // True where each picture must come back as one sample with its exact start time. It also
  // selects the extension of the shortened copy.
  bool oneSamplePerFrame;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

const Format kFormats[] = {
    {"mpeg", &kc::kMpeg2EncoderClsid, &kc::kLayer2EncoderClsid, &kc::kMpegMuxClsid, &kc::kMpegDemuxClsid, "own.mpg", false},
    {"mp4", &kc::kAvcEncoderClsid, &kc::kAacEncoderClsid, &kc::kMp4MuxClsid, &kc::kMp4DemuxClsid, "own.mp4", true},
};

// Records the clip; empty on failure.
std::wstring Record(const Format& f) {
  const std::wstring path = MediaPath(f.file);
  // Removes the result of an earlier run, so that an old recording is not left to pass for a new
  // one. The result is ignored because there may be no such file.
  DeleteFileW(path.c_str());
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)))) return L"";
  ComPtr<IBaseFilter> source, venc, aenc, mux;
  if (FAILED(dsk::CreateInstance<ClipSource>(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf())))) return L"";
  if (FAILED(CoCreateInstance(*f.videoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&venc))) ||
      FAILED(CoCreateInstance(*f.audioEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&aenc))) ||
      FAILED(CoCreateInstance(*f.mux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux))))
    return L"";
  graph->AddFilter(source.Get(), L"Clip");
  graph->AddFilter(venc.Get(), L"Video Encoder");
  graph->AddFilter(aenc.Get(), L"Audio Encoder");
  graph->AddFilter(mux.Get(), L"Multiplexer");
  ComPtr<IFileSinkFilter> sink;
  // The multiplexer is also the file writer, so it gets the path directly and nothing is connected
  // behind it.
  if (FAILED(mux.As(&sink)) || FAILED(sink->SetFileName(path.c_str(), nullptr))) return L"";
  const std::pair<IPin*, IPin*> links[] = {
      {PinNamed(source.Get(), L"Video").Get(), PinNamed(venc.Get(), kc::kEncoderInPin).Get()},
      {PinNamed(source.Get(), L"Audio").Get(), PinNamed(aenc.Get(), kc::kEncoderInPin).Get()},
      {PinNamed(venc.Get(), kc::kEncoderOutPin).Get(), PinNamed(mux.Get(), L"Video In").Get()},
      {PinNamed(aenc.Get(), kc::kEncoderOutPin).Get(), PinNamed(mux.Get(), L"Audio In").Get()},
  };
  for (const auto& [out, in] : links) {
    // ConnectDirect adds no converters in between, so a type the next filter refuses fails the
    // recording. Each encoder's input is linked before its output, so its output type can be
    // settled from a known input.
    if (!out || !in || FAILED(graph->ConnectDirect(out, in, nullptr))) return L"";
  }
  ComPtr<IMediaControl> control;
  graph.As(&control);
  if (FAILED(control->Run())) return L"";
  const bool done = WaitComplete(graph.Get(), 30000);
  // Stops the graph after a timeout or abort too, before the caller gets to open the file.
  control->Stop();
  return done ? path : L"";
}

class OwnRecording : public ::testing::TestWithParam<Format> {};

TEST_P(OwnRecording, PlaysWholeCutAndFromTheMiddle) {
  const Format& f = GetParam();
  const std::wstring path = Record(f);
  ASSERT_FALSE(path.empty()) << "recording failed";

  long long full = 0;
  {
    DemuxGraph g;
    ASSERT_TRUE(g.Build(*f.demux, path));
    ASSERT_EQ(g.inputResult, S_OK);
    ASSERT_EQ(g.pinNames, (std::vector<std::wstring>{L"Video", L"Audio"}));
    LONGLONG duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(Seconds(duration), 2.0, 0.1);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.WaitAllEnded(15000));
    const auto vs = g.Sink(L"Video")->Samples();
    const auto as = g.Sink(L"Audio")->Samples();
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(as.empty());
    EXPECT_TRUE(vs.front().sync);
    EXPECT_NEAR(Seconds(vs.front().start), 0.0, 0.05);
    EXPECT_NEAR(Seconds(as.front().start), 0.0, 0.05);
    if (f.oneSamplePerFrame) {
      EXPECT_EQ(vs.size(), static_cast<size_t>(kFrames));
      // Exact equality also requires samples to arrive in display order: sample 10 must start at
      // 4000000.
      for (size_t i = 0; i < vs.size(); ++i) EXPECT_EQ(vs[i].start, static_cast<REFERENCE_TIME>(i) * kFrame);
    }
    // The last sound lies within a frame or two of the last picture.
    auto lastTimed = [](const std::vector<Received>& v) {
      // Searches from the back because the final samples may carry no time; with no timed sample
      // at all the result is 0.
      for (auto it = v.rbegin(); it != v.rend(); ++it)
        if (it->timed) return it->start;
      return REFERENCE_TIME{0};
    };
    EXPECT_NEAR(Seconds(lastTimed(as)), Seconds(lastTimed(vs)), 0.15);
    full = g.Sink(L"Video")->Bytes() + g.Sink(L"Audio")->Bytes();
  }
  {
    // A recording cut off by a crash plays up to where it ends.
    const std::wstring cut = path + L".cut" + (f.oneSamplePerFrame ? L".mp4" : L".mpg");
    HANDLE in = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    std::vector<char> bytes(GetFileSize(in, nullptr));
    DWORD got = 0;
    ReadFile(in, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(in);
    HANDLE out = CreateFileW(cut.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    // Multiplying before dividing keeps the fraction: 1000003 bytes give 700002. The cut falls
    // wherever that lands, with no regard to packet or fragment borders.
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size() * 7 / 10), &put, nullptr);
    CloseHandle(out);
    DemuxGraph g;
    ASSERT_TRUE(g.Build(*f.demux, cut));
    ASSERT_EQ(g.inputResult, S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.WaitAllEnded(15000));
    const long long kept = g.Sink(L"Video")->Bytes() + g.Sink(L"Audio")->Bytes();
    // The lower bound is well under the 70 percent kept, leaving room for an incomplete last piece
    // that cannot be played.
    EXPECT_GT(kept, full / 3);
    EXPECT_LT(kept, full);
    EXPECT_FALSE(g.Sink(L"Video")->Samples().empty());
    EXPECT_FALSE(g.Sink(L"Audio")->Samples().empty());
    g.control->Stop();
    // g lives until the end of the block, so its references are dropped by hand first; a source
    // filter still holding the file open could make the deletion fail.
    g.graph.Reset();
    g.source.Reset();
    g.demux.Reset();
    g.seeking.Reset();
    g.control.Reset();
    g.sinks.clear();
    DeleteFileW(cut.c_str());
  }
  {
    // From the middle, while running.
    DemuxGraph g;
    ASSERT_TRUE(g.Build(*f.demux, path));
    ASSERT_EQ(g.control->Run(), S_OK);
    LONGLONG target = 10000000;
    // The jump comes straight after Run, with samples possibly delivered already. The sinks report
    // only what came since the last flush, so the checks below see the samples after the jump.
    ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_TRUE(g.WaitAllEnded(15000));
    const auto vs = g.Sink(L"Video")->Samples();
    const auto as = g.Sink(L"Audio")->Samples();
    ASSERT_FALSE(vs.empty());
    ASSERT_FALSE(as.empty());
    EXPECT_TRUE(vs.front().sync);
    auto firstTimed = std::find_if(vs.begin(), vs.end(), [](const Received& r) { return r.timed; });
    ASSERT_NE(firstTimed, vs.end());
    // Times after the jump count from the target, here 1 s into the clip. A picture from 0.96 s
    // would read -0.04, and one from the very start -1.0, still within the bound.
    EXPECT_LE(Seconds(firstTimed->start), 0.05);
    EXPECT_GE(Seconds(firstTimed->start), -1.05);
    EXPECT_LE(Seconds(as.front().start), 0.001);
    EXPECT_GE(Seconds(as.front().start), -0.25);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnRecording, ::testing::ValuesIn(kFormats));

}  // namespace
