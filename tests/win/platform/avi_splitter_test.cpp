// The AVI Splitter of the test prefix (CLSID_AviSplitter) in real graphs: File Source (Async.)
// -> splitter -> recording sinks over files ffmpeg and our AVI Mux wrote (avi_split_media.sh),
// checked against ffprobe; and the filter mapper's choice for an AVI file source.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <string>

#include "codecs.h"
#include "demux_support.h"

namespace {

using namespace demuxtest;

class ComEnvironment : public ::testing::Environment {
public:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

constexpr DWORD kWaitMs = 15000;
const GUID kMjpg = {0x47504a4d, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

struct FileCase {
  const char* file;
  GUID videoSubtype;
  LONG width, height;
  bool cut;  // cut off mid-write: plays what its index (or the movi walk) still reaches
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

const FileCase kPlayCases[] = {
    {"yuy2_pcm.avi", MEDIASUBTYPE_YUY2, 160, 120, false},  // legacy idx1
    {"mjpeg_pcm.avi", kMjpg, 160, 120, false},             // legacy idx1
    {"own.avi", MEDIASUBTYPE_YUY2, 320, 240, false},       // OpenDML indexes
    {"mjpeg_cut.avi", kMjpg, 160, 120, true},              // no index: the movi walk
    {"own_cut.avi", MEDIASUBTYPE_YUY2, 320, 240, true},    // indexes of the last checkpoint
};

class PlayThrough : public ::testing::TestWithParam<FileCase> {};

// Pins and types as stored, one sample per chunk as ffprobe counts packets, times from zero,
// the duration, end of stream on both pins.
TEST_P(PlayThrough, DeliversEveryChunk) {
  const FileCase& c = GetParam();
  DemuxGraph g;
  ASSERT_TRUE(g.Build(CLSID_AviSplitter, MediaPath(c.file)));
  ASSERT_EQ(g.inputResult, S_OK);
  ASSERT_EQ(g.pinNames, (std::vector<std::wstring>{L"Stream 00", L"Stream 01"}));

  RecordingSink* video = g.Sink(L"Stream 00");
  RecordingSink* audio = g.Sink(L"Stream 01");
  const dsk::MediaType vt = video->Type();
  EXPECT_EQ(vt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(vt.subtype, c.videoSubtype);
  ASSERT_EQ(vt.formattype, FORMAT_VideoInfo);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(vt.pbFormat);
  EXPECT_EQ(vih->bmiHeader.biWidth, c.width);
  EXPECT_EQ(std::abs(vih->bmiHeader.biHeight), c.height);
  EXPECT_EQ(vih->bmiHeader.biCompression, c.videoSubtype.Data1);
  EXPECT_GT(vih->AvgTimePerFrame, 0);
  const dsk::MediaType at = audio->Type();
  EXPECT_EQ(at.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(at.subtype, MEDIASUBTYPE_PCM);
  ASSERT_EQ(at.formattype, FORMAT_WaveFormatEx);
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(at.pbFormat)->wBitsPerSample, 16);

  LONGLONG duration = 0;
  ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
  const double full = FactNumber(c.file, "duration");
  if (c.cut) {
    EXPECT_GT(Seconds(duration), full * 0.4);
    EXPECT_LT(Seconds(duration), full + 0.1);
  } else {
    EXPECT_NEAR(Seconds(duration), full, 0.05);
  }

  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitAllEnded(kWaitMs));
  const auto vs = video->Samples();
  const auto as = audio->Samples();
  const double vcount = FactNumber(c.file, "vcount"), acount = FactNumber(c.file, "acount");
  ASSERT_GT(vcount, 0);
  if (c.cut) {
    EXPECT_LE(vs.size(), vcount);
    EXPECT_GE(vs.size(), vcount * 0.5);
    EXPECT_LE(as.size(), acount);
    EXPECT_GE(as.size(), acount * 0.5);
  } else {
    EXPECT_EQ(vs.size(), vcount);
    EXPECT_EQ(as.size(), acount);
  }
  ASSERT_FALSE(vs.empty());
  ASSERT_FALSE(as.empty());
  EXPECT_TRUE(vs.front().sync);
  EXPECT_EQ(vs.front().start, 0);
  EXPECT_EQ(as.front().start, 0);
  for (size_t i = 1; i < vs.size(); ++i) {
    ASSERT_EQ(vs[i].start, vs[i - 1].stop) << "frame " << i;
  }
  for (size_t i = 1; i < as.size(); ++i) {
    ASSERT_EQ(as[i].start, as[i - 1].stop) << "chunk " << i;
  }
  EXPECT_NEAR(Seconds(vs.back().stop), Seconds(duration), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Files, PlayThrough, ::testing::ValuesIn(kPlayCases));

struct SeekCase {
  const char* file;
  bool running;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.file << (c.running ? " running" : " paused"); }

const SeekCase kSeekCases[] = {
    {"yuy2_pcm.avi", true}, {"mjpeg_pcm.avi", false}, {"own.avi", true}, {"own_cut.avi", false},
};

class Seek : public ::testing::TestWithParam<SeekCase> {};

// A seek while the sinks hold samples: flushed, a new segment, picture and sound from the
// target, to the end; and Stop after a seek returns at once.
TEST_P(Seek, JumpsAndStops) {
  const SeekCase& c = GetParam();
  DemuxGraph g;
  ASSERT_TRUE(g.Build(CLSID_AviSplitter, MediaPath(c.file), false));
  ASSERT_EQ(g.inputResult, S_OK);
  ASSERT_EQ(g.sinks.size(), 2u);
  ASSERT_TRUE(SUCCEEDED(c.running ? g.control->Run() : g.control->Pause()));
  for (DWORD waited = 0; g.sinks[0]->Arrived() + g.sinks[1]->Arrived() == 0; waited += 10) {
    ASSERT_LT(waited, kWaitMs);
    Sleep(10);
  }
  LONGLONG duration = 0;
  ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
  LONGLONG target = duration / 2;
  ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  for (auto& s : g.sinks) {
    EXPECT_GE(s->Flushes(), 1);
    s->SetGate(true);
  }
  if (!c.running) {
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  }
  ASSERT_TRUE(g.WaitAllEnded(kWaitMs));
  for (auto& s : g.sinks) {
    EXPECT_EQ(s->SegmentStart(), target);
    const auto got = s->Samples();
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.front().discontinuity);
    // Every frame is a key frame here: the picture and the sound start at the target.
    EXPECT_LE(got.front().start, 0);
    EXPECT_GT(got.front().stop, 0);
    EXPECT_NEAR(Seconds(got.back().stop), Seconds(duration - target), 0.05);
  }
  // The sound from the byte of the target, not from the start of its chunk.
  EXPECT_GE(g.Sink(L"Stream 01")->Samples().front().start, -10000);

  // Seek again while paused on held samples, then Stop: it must not wait on anything.
  for (auto& s : g.sinks) s->SetGate(false);
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  target = 0;
  ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  const DWORD before = GetTickCount();
  ASSERT_EQ(g.control->Stop(), S_OK);
  EXPECT_LT(GetTickCount() - before, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Files, Seek, ::testing::ValuesIn(kSeekCases));

// Seek while running, Stop, seek while stopped, run again: the rest of the file from there.
TEST(SeekStopped, RunsOnFromTheNewPlace) {
  DemuxGraph g;
  ASSERT_TRUE(g.Build(CLSID_AviSplitter, MediaPath("yuy2_pcm.avi")));
  ASSERT_EQ(g.inputResult, S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  Sleep(100);
  LONGLONG target = 10000000;
  ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(g.control->Stop(), S_OK);
  target = 30000000;
  ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(g.WaitAllEnded(kWaitMs));
  for (auto& s : g.sinks) {
    EXPECT_EQ(s->SegmentStart(), target);
    const auto got = s->Samples();
    ASSERT_FALSE(got.empty());
    EXPECT_NEAR(Seconds(got.front().start), 0.0, 0.05);
    EXPECT_NEAR(Seconds(got.back().stop), 1.0, 0.05);
  }
}

// Not an AVI, or an AVI with no stream: the connection is refused.
TEST(BadFile, RefusesTheConnection) {
  for (const char* file : {"random.avi", "header_only.avi"}) {
    DemuxGraph g;
    ASSERT_TRUE(g.Build(CLSID_AviSplitter, MediaPath(file))) << file;
    EXPECT_TRUE(FAILED(g.inputResult)) << file;
  }
}

// The filter mapper offers ours first for an AVI file source, so rendering the file picks it.
TEST(Registration, WinsForAviFiles) {
  ComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)), S_OK);
  const GUID types[2] = {MEDIATYPE_Stream, MEDIASUBTYPE_Avi};
  ComPtr<IEnumMoniker> found;
  ASSERT_EQ(mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr,
                                        FALSE, FALSE, 0, nullptr, nullptr, nullptr),
            S_OK);
  ComPtr<IMoniker> m;
  std::vector<std::wstring> clsids;
  while (found->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)), S_OK);
    VARIANT name, clsid, data;
    VariantInit(&name);
    VariantInit(&clsid);
    VariantInit(&data);
    bag->Read(L"FriendlyName", &name, nullptr);
    bag->Read(L"CLSID", &clsid, nullptr);
    bag->Read(L"FilterData", &data, nullptr);
    // REGFILTER2 version 2 data: version, then merit.
    DWORD merit = 0;
    if (data.vt == (VT_ARRAY | VT_UI1) && data.parray->rgsabound[0].cElements >= 8)
      merit = static_cast<const DWORD*>(data.parray->pvData)[1];
    std::wprintf(L"AVI parser: %ls %ls merit %08lx\n", name.vt == VT_BSTR ? name.bstrVal : L"?",
                 clsid.vt == VT_BSTR ? clsid.bstrVal : L"?", static_cast<unsigned long>(merit));
    clsids.push_back(clsid.vt == VT_BSTR ? clsid.bstrVal : L"");
    VariantClear(&name);
    VariantClear(&clsid);
    VariantClear(&data);
  }
  ASSERT_FALSE(clsids.empty());
  EXPECT_EQ(clsids.front(), L"{1B544C20-FD0B-11CE-8C63-00AA0044B51E}");

  // A whole render of the file: ours is the splitter, with sound, and a seek then Stop with
  // the audio renderer in the graph returns promptly.
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph->RenderFile(MediaPath("yuy2_pcm.avi").c_str(), nullptr)));
  ComPtr<IEnumFilters> filters;
  ASSERT_EQ(graph->EnumFilters(&filters), S_OK);
  ComPtr<IBaseFilter> f;
  bool ours = false;
  while (filters->Next(1, f.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    CLSID id{};
    if (SUCCEEDED(f->GetClassID(&id)) && id == CLSID_AviSplitter) {
      ComPtr<IPin> pin;
      ours = SUCCEEDED(f->FindPin(L"Stream 01", &pin));
    }
  }
  EXPECT_TRUE(ours);
  ComPtr<IMediaControl> control;
  ComPtr<IMediaSeeking> seeking;
  ASSERT_EQ(graph.As(&control), S_OK);
  ASSERT_EQ(graph.As(&seeking), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  Sleep(500);
  LONGLONG target = 20000000;
  ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
  Sleep(300);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  target = 10000000;
  ASSERT_TRUE(SUCCEEDED(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
  const DWORD before = GetTickCount();
  ASSERT_TRUE(SUCCEEDED(control->Stop()));
  EXPECT_LT(GetTickCount() - before, 3000u);
}

}  // namespace

namespace {

// An MJPEG file's picture stream reaches the MJPEG decoder through ours, as the program's
// playback connects it.
TEST(Registration, MjpegStreamReachesTheDecoder) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
  ComPtr<IBaseFilter> source, decoder;
  ASSERT_EQ(graph->AddSourceFilter(MediaPath("mjpeg_pcm.avi").c_str(), L"File Source", &source), S_OK);
  ASSERT_EQ(CoCreateInstance(kestrel_codecs::kMjpgDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)), S_OK);
  ASSERT_EQ(graph->AddFilter(decoder.Get(), L"MJPEG decoder"), S_OK);
  ComPtr<IPin> out, in;
  ASSERT_EQ(source->FindPin(L"Output", &out), S_OK);
  ASSERT_EQ(decoder->FindPin(kestrel_codecs::kMjpgDecoderInPin, &in), S_OK);
  EXPECT_EQ(graph->Connect(out.Get(), in.Get()), S_OK);
  ComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)), S_OK);
  ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
  ComPtr<IGraphBuilder> g2;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&g2)), S_OK);
  ComPtr<ICaptureGraphBuilder2> b2;
  ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&b2)), S_OK);
  ASSERT_EQ(b2->SetFiltergraph(g2.Get()), S_OK);
  ComPtr<IBaseFilter> s2, d2, r2;
  ASSERT_EQ(g2->AddSourceFilter(MediaPath("mjpeg_pcm.avi").c_str(), L"File Source", &s2), S_OK);
  ASSERT_EQ(CoCreateInstance(kestrel_codecs::kMjpgDecoderClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&d2)), S_OK);
  ASSERT_EQ(g2->AddFilter(d2.Get(), L"MJPEG decoder"), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_VideoMixingRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&r2)), S_OK);
  ASSERT_EQ(g2->AddFilter(r2.Get(), L"VMR"), S_OK);
  EXPECT_EQ(b2->RenderStream(nullptr, nullptr, s2.Get(), d2.Get(), r2.Get()), S_OK);
}

}  // namespace
