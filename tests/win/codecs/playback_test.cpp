// Playback of an MJPEG AVI (made by ffmpeg from the recorded stream) through the AVI Splitter
// and the decoder, as the playback graph wires it. Runs after codecs_check.sh.
#include <gtest/gtest.h>

#include <cstdlib>

#include "board_support.h"
#include "codec_support.h"
#include "codecs.h"

namespace {

using namespace codectest;
namespace kc = kestrel_codecs;

TEST(MjpgPlayback, AnAviPlaysThroughTheDecoderToTheEnd) {
  const std::wstring avi = OutputDir() + L"progressive.avi";
  // The recording suite stored these figures under the elementary stream's name, not the AVI's.
  // atol gives 0 for text without a number, so the assertion below stops the test when there is no
  // usable count.
  const long frames = std::atol(Expected("progressive.mjpeg", "frames").c_str());
  const int width = std::atoi(Expected("progressive.mjpeg", "width").c_str());
  const int height = std::atoi(Expected("progressive.mjpeg", "height").c_str());
  ASSERT_GT(frames, 0) << "the recording suite ran first";

  ComPtr<IGraphBuilder> graph;
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
  ComPtr<IBaseFilter> source;
  ASSERT_HRESULT_SUCCEEDED(graph->AddSourceFilter(avi.c_str(), L"File Reader", &source));
  ComPtr<IBaseFilter> decoder;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(kc::kMjpgDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)));
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(decoder.Get(), L"MainConcept MJPEG decoder"));
  boardtest::RecordingSink* raw = nullptr;
  ComPtr<IBaseFilter> sink = boardtest::MakeSink(MEDIATYPE_Video, &raw);
  // Only the number of records and the last picture are checked, so the sink need not keep every
  // decoded frame.
  raw->KeepAll(false);
  ASSERT_HRESULT_SUCCEEDED(graph->AddFilter(sink.Get(), L"Sink"));
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)));
  builder->SetFiltergraph(graph.Get());
  // The file reader puts out a plain byte stream, so RenderStream has to find and insert the
  // splitter itself between source and decoder. No category or media type is given, as the source
  // is no capture filter.
  ASSERT_HRESULT_SUCCEEDED(builder->RenderStream(nullptr, nullptr, source.Get(), decoder.Get(), sink.Get()));
  ComPtr<IMediaFilter> mf;
  ASSERT_HRESULT_SUCCEEDED(graph.As(&mf));
  // Without a clock nothing waits for its presentation time, so the file runs through as fast as
  // it decodes. This has to be set while the graph is stopped.
  mf->SetSyncSource(nullptr);
  ComPtr<IMediaControl> control;
  ASSERT_HRESULT_SUCCEEDED(graph.As(&control));
  ASSERT_HRESULT_SUCCEEDED(control->Run());
  EXPECT_TRUE(WaitForComplete(graph.Get(), 20000));
  control->Stop();
  // The count must match exactly, since playback ran to its end and no frame was cut off by Stop.
  EXPECT_EQ(static_cast<long>(raw->Records().size()), frames);
  // YUY2 takes two bytes a pixel: 320 by 240 gives 153600 bytes.
  EXPECT_EQ(raw->LastData().size(), static_cast<size_t>(width * height * 2));
}

}  // namespace
