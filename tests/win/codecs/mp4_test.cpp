// MP4 recording as the recording wires it: the board's video through the AVC/H.264 encoder and
// its sound through the AAC encoder into the MP4 multiplexer, which writes the file itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "board.h"
#include "board_support.h"
#include "codec_support.h"
#include "codecs.h"

namespace {

using namespace codectest;
namespace kc = kestrel_codecs;

constexpr int kWidth = 640, kHeight = 360;
constexpr REFERENCE_TIME k30fps = 333333;

ComPtr<IBaseFilter> Create(const CLSID& clsid) {
  ComPtr<IBaseFilter> f;
  EXPECT_HRESULT_SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&f)));
  return f;
}

class Mp4Recording : public testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(boardtest::Ktboard(L"0 signal 5").exitCode, 0u); }
};

TEST_F(Mp4Recording, WritesEveryFrameWithSoundAndAFileCutOffMidwayPlays) {
  OutputFile file(L"rec.mp4"), cut(L"cut.mp4");
  boardtest::BoardGraph g;
  ASSERT_HRESULT_SUCCEEDED(g.Build());
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(kWidth, kHeight, k30fps));
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)));
  builder->SetFiltergraph(g.graph.Get());
  ComPtr<IBaseFilter> video = Create(kc::kAvcEncoderClsid), audio = Create(kc::kAacEncoderClsid);
  ComPtr<IBaseFilter> mux = Create(kc::kMp4MuxClsid);
  ASSERT_TRUE(video && audio && mux);
  ASSERT_HRESULT_SUCCEEDED(g.Add(audio.Get(), kc::kAacEncoderName));
  ASSERT_HRESULT_SUCCEEDED(g.Add(video.Get(), kc::kAvcEncoderName));
  ASSERT_HRESULT_SUCCEEDED(g.Add(mux.Get(), kc::kMp4MuxName));

  // The recording's calls on every multiplexer.
  ComPtr<IConfigAviMux> aviMux;
  ASSERT_HRESULT_SUCCEEDED(mux.As(&aviMux));
  EXPECT_HRESULT_SUCCEEDED(aviMux->SetMasterStream(1));
  EXPECT_HRESULT_SUCCEEDED(aviMux->SetOutputCompatibilityIndex(FALSE));
  ComPtr<IConfigInterleaving> interleaving;
  ASSERT_HRESULT_SUCCEEDED(mux.As(&interleaving));
  EXPECT_HRESULT_SUCCEEDED(interleaving->put_Mode(INTERLEAVE_CAPTURE));
  const REFERENCE_TIME interleave = 500 * 10000, preroll = 0;
  EXPECT_HRESULT_SUCCEEDED(interleaving->put_Interleaving(&interleave, &preroll));
  ComPtr<IFileSinkFilter> sink;
  ASSERT_HRESULT_SUCCEEDED(mux.As(&sink));
  ASSERT_HRESULT_SUCCEEDED(sink->SetFileName(file.path.c_str(), nullptr));
  ComPtr<IAMFilterMiscFlags> flags;
  ASSERT_HRESULT_SUCCEEDED(mux.As(&flags));
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));

  ASSERT_HRESULT_SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, g.capture.Get(),
                                                 video.Get(), mux.Get()));
  ASSERT_HRESULT_SUCCEEDED(builder->RenderStream(nullptr, &MEDIATYPE_Audio, g.capture.Get(), audio.Get(), mux.Get()));
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  Sleep(2500);
  // What a killed process would leave behind: the file as it stands mid-recording.
  ASSERT_TRUE(CopyFileW(file.path.c_str(), cut.path.c_str(), FALSE));
  Sleep(1000);
  g.Stop();
  const long boardFrames =
      std::atol(boardtest::StatusValue(boardtest::Ktboard(L"0 status").out, "frames_delivered").c_str());
  ASSERT_GT(boardFrames, 60);

  // The graph stops the multiplexer first, so a frame in flight at Stop may miss the file.
  Expect("rec.mp4", "minframes=" + std::to_string(boardFrames - 2) + " maxframes=" + std::to_string(boardFrames) +
                        " width=" + std::to_string(kWidth) + " height=" + std::to_string(kHeight) +
                        " syncsec=0.05");
  // Fragments of half a second: the copy at 2.5 s holds at least the first 1.5 s.
  Expect("cut.mp4", "minframes=45 width=" + std::to_string(kWidth));
}

TEST(Mp4Multiplexer, RefusesToRunWithoutAFileAndKeepsTheNameWhileRunning) {
  ComPtr<IBaseFilter> mux = Create(kc::kMp4MuxClsid);
  ComPtr<IFileSinkFilter> sink;
  ASSERT_HRESULT_SUCCEEDED(mux.As(&sink));
  LPOLESTR name = nullptr;
  EXPECT_HRESULT_FAILED(sink->GetCurFile(&name, nullptr));
  EXPECT_EQ(sink->SetFileName(L"", nullptr), E_INVALIDARG);
  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
  ASSERT_HRESULT_SUCCEEDED(sink->SetFileName(L"C:\\a.mp4", nullptr));
  ASSERT_HRESULT_SUCCEEDED(sink->GetCurFile(&name, nullptr));
  EXPECT_STREQ(name, L"C:\\a.mp4");
  CoTaskMemFree(name);
  // Nothing connected: pausing has nothing to write.
  EXPECT_HRESULT_FAILED(mux->Pause());
}

}  // namespace
