// Recording as the program wires it: the board's video and sound through the encoders into a
// multiplexer that writes the file itself (MP4: AVC/H.264 and AAC; MPEG: MPEG-2 and Layer II).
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

struct Format {
  const char* name;
  const CLSID* video;
  const CLSID* audio;
  const CLSID* mux;
  const wchar_t* file;
  const wchar_t* cutFile;
};

const Format kFormats[] = {
    {"mp4", &kc::kAvcEncoderClsid, &kc::kAacEncoderClsid, &kc::kMp4MuxClsid, L"rec.mp4", L"cut.mp4"},
    {"mpeg", &kc::kMpeg2EncoderClsid, &kc::kLayer2EncoderClsid, &kc::kMpegMuxClsid, L"rec.mpg", L"cut.mpg"},
};

class Recording : public testing::TestWithParam<Format> {
protected:
  void SetUp() override { ASSERT_EQ(boardtest::Ktboard(L"0 signal 5").exitCode, 0u); }
};

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST_P(Recording, WritesEveryFrameWithSoundAndAFileCutOffMidwayPlays) {
  const Format& f = GetParam();
  OutputFile file(f.file), cut(f.cutFile);
  boardtest::BoardGraph g;
  ASSERT_HRESULT_SUCCEEDED(g.Build());
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(kWidth, kHeight, k30fps));
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)));
  builder->SetFiltergraph(g.graph.Get());
  ComPtr<IBaseFilter> video = Create(*f.video), audio = Create(*f.audio), mux = Create(*f.mux);
  ASSERT_TRUE(video && audio && mux);
  ASSERT_HRESULT_SUCCEEDED(g.Add(audio.Get(), L"Audio Encoder"));
  ASSERT_HRESULT_SUCCEEDED(g.Add(video.Get(), L"Video Encoder"));
  ASSERT_HRESULT_SUCCEEDED(g.Add(mux.Get(), L"Multiplexer"));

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

  // The graph stops the multiplexer first, so a frame in flight at Stop may miss the file. Sound
  // starts with the picture within a frame; at the end the audio encoder's unfinished frame is
  // lost at Stop.
  Expect(Narrow(f.file), "minframes=" + std::to_string(boardFrames - 2) + " maxframes=" + std::to_string(boardFrames) +
                        " width=" + std::to_string(kWidth) + " height=" + std::to_string(kHeight) +
                        " startsec=0.034 syncsec=0.1");
  // Fragments of half a second: the copy at 2.5 s holds at least the first 1.5 s.
  // A program stream cut mid-pack ends in a damaged picture; an MP4 ends at its last fragment.
  Expect(Narrow(f.cutFile), "minframes=45 width=" + std::to_string(kWidth) +
                                (std::string(f.name) == "mpeg" ? " errorsok=1" : ""));
}

INSTANTIATE_TEST_SUITE_P(Formats, Recording, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

TEST(Multiplexer, RefusesToRunWithoutInputsAndKeepsTheFileName) {
  for (const Format& f : kFormats) {
  ComPtr<IBaseFilter> mux = Create(*f.mux);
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
}

}  // namespace
