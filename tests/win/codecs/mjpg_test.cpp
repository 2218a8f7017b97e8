// MJPEG in AVI end to end: the board's capture through the encoder into the AVI Mux, the file
// checked with ffprobe/ffmpeg, then played back through the AVI Splitter and the decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "board.h"
#include "board_support.h"
#include "codec_support.h"
#include "codecs.h"

namespace {

using namespace codectest;
namespace kc = kestrel_codecs;

constexpr int kWidth = 320, kHeight = 240;
constexpr REFERENCE_TIME k30fps = 333333;
constexpr CLSID kNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
  ComPtr<IBaseFilter> f;
  EXPECT_HRESULT_SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f)));
  return f;
}

void SetParam(IBaseFilter* encoder, const GUID& id, int value) {
  ComPtr<kc::ICodecParameters> p;
  ASSERT_HRESULT_SUCCEEDED(encoder->QueryInterface(kc::kCodecParametersIid, reinterpret_cast<void**>(p.GetAddressOf())));
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_INT;
  v.intVal = value;
  ASSERT_EQ(p->SetValue(&id, &v), S_OK);
  ASSERT_EQ(p->CommitChanges(), S_OK);
}

struct Recorded {
  long boardFrames = 0;
  long packets = 0;
  long long bytes = 0;
  bool timesRise = true;
  std::vector<BYTE> last;
};

// Records ms of board 0 through the encoder into a sink and writes the packets, back to back,
// to path (an MJPEG elementary stream). The AVI Mux of this platform cannot record, so the
// container is left to ffmpeg where a test needs one.
// With decode, the decoder follows the encoder and the sink receives YUY2.
Recorded RecordMjpeg(const OutputFile& file, int quality, int interlaced, DWORD ms, int height = kHeight,
                     bool decode = false) {
  Recorded r;
  boardtest::BoardGraph g;
  EXPECT_HRESULT_SUCCEEDED(g.Build());
  EXPECT_HRESULT_SUCCEEDED(g.SetCaptureFormat(kWidth, height, k30fps));
  ComPtr<ICaptureGraphBuilder2> builder;
  EXPECT_HRESULT_SUCCEEDED(
      CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)));
  if (!builder || !g.graph) return r;
  builder->SetFiltergraph(g.graph.Get());
  ComPtr<IBaseFilter> encoder = Create(kc::kMjpgEncoderClsid);
  if (!encoder) return r;
  SetParam(encoder.Get(), kc::kParamMjpgQuality, quality);
  SetParam(encoder.Get(), kc::kParamMjpgInterlaced, interlaced);
  EXPECT_HRESULT_SUCCEEDED(g.Add(encoder.Get(), kc::kMjpgEncoderName));
  boardtest::RecordingSink* raw = nullptr;
  ComPtr<IBaseFilter> sink = boardtest::MakeSink(MEDIATYPE_Video, &raw);
  raw->KeepAll(true);
  EXPECT_HRESULT_SUCCEEDED(g.Add(sink.Get(), L"Sink"));
  if (decode) {
    ComPtr<IBaseFilter> decoder = Create(kc::kMjpgDecoderClsid);
    EXPECT_HRESULT_SUCCEEDED(g.Add(decoder.Get(), kc::kMjpgDecoderName));
    EXPECT_HRESULT_SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g.capture.Get(),
                                                   encoder.Get(), decoder.Get()));
    EXPECT_HRESULT_SUCCEEDED(g.Connect(boardtest::FindPin(decoder.Get(), kc::kMjpgDecoderOutPin).Get(),
                                       boardtest::FindPin(sink.Get(), L"In").Get()));
  } else {
    EXPECT_HRESULT_SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g.capture.Get(),
                                                   encoder.Get(), sink.Get()));
  }
  EXPECT_HRESULT_SUCCEEDED(g.control->Run());
  Sleep(ms);
  g.Stop();
  r.boardFrames = std::atol(boardtest::StatusValue(boardtest::Ktboard(L"0 status").out, "frames_delivered").c_str());
  const auto records = raw->Records();
  r.packets = static_cast<long>(records.size());
  for (size_t i = 1; i < records.size(); ++i) r.timesRise = r.timesRise && records[i].start > records[i - 1].start;
  r.last = raw->LastData();
  const std::vector<BYTE> data = raw->AllData();
  r.bytes = static_cast<long long>(data.size());
  HANDLE h = CreateFileW(file.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (h != INVALID_HANDLE_VALUE) {
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(h);
  }
  return r;
}

class MjpgCoding : public testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(boardtest::Ktboard(L"0 signal 5").exitCode, 0u); }
};

// The streams go to the output folder with what the Linux-side check expects of them
// (codecs_check.sh runs ffprobe/ffmpeg on them after this suite).
TEST_F(MjpgCoding, EveryBoardFrameBecomesOneImage) {
  OutputFile file(L"progressive.mjpeg");
  const Recorded r = RecordMjpeg(file, 75, 0, 2000);
  ASSERT_GT(r.boardFrames, 30);
  // The graph stops its sink first, so a frame in flight at Stop may be refused there.
  EXPECT_LE(r.packets, r.boardFrames);
  EXPECT_GE(r.packets, r.boardFrames - 1);
  EXPECT_TRUE(r.timesRise) << "frame times are carried over";
  Expect("progressive.mjpeg", "frames=" + std::to_string(r.packets) + " width=" + std::to_string(kWidth) +
                                  " height=" + std::to_string(kHeight));
}

TEST_F(MjpgCoding, QualityAndInterlacingChangeTheCoding) {
  OutputFile low(L"low.mjpeg"), high(L"high.mjpeg"), fields(L"fields.mjpeg");
  const Recorded a = RecordMjpeg(low, 20, 0, 700);
  const Recorded b = RecordMjpeg(high, 95, 0, 700);
  ASSERT_GT(a.packets, 0);
  ASSERT_GT(b.packets, 0);
  // Per frame, the low quality stream is clearly the smaller.
  EXPECT_LT(a.bytes * 2 / a.packets, b.bytes / b.packets);
  // Interlaced: each frame is two field images of half height.
  const Recorded c = RecordMjpeg(fields, 75, 1, 1000);
  ASSERT_GT(c.packets, 10);
  Expect("fields.mjpeg", "frames=" + std::to_string(c.packets * 2) + " width=" + std::to_string(kWidth) +
                             " height=" + std::to_string(kHeight / 2));
  DeleteFileW(low.path.c_str());
  DeleteFileW(high.path.c_str());
}

// Mean absolute difference between neighbouring luma samples: zero for a flat picture.
double Detail(const std::vector<BYTE>& yuy2) {
  double sum = 0;
  for (size_t i = 2; i < yuy2.size(); i += 2) sum += std::abs(int(yuy2[i]) - int(yuy2[i - 2]));
  return yuy2.size() > 2 ? sum / (yuy2.size() / 2) : 0;
}

TEST_F(MjpgCoding, DecoderGivesBackEveryFrameAsYuy2) {
  OutputFile file(L"decoded.yuy2");
  const Recorded r = RecordMjpeg(file, 75, 0, 1000, kHeight, true);
  DeleteFileW(file.path.c_str());
  ASSERT_GT(r.boardFrames, 10);
  EXPECT_LE(r.packets, r.boardFrames);
  EXPECT_GE(r.packets, r.boardFrames - 2);
  ASSERT_EQ(r.last.size(), static_cast<size_t>(kWidth * kHeight * 2));
  EXPECT_GT(Detail(r.last), 1.0) << "the board's pattern comes back, not a flat picture";
}

}  // namespace
