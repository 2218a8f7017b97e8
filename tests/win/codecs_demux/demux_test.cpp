// The MPEG and MP4 demultiplexers in real graphs: File Source (Async.) -> demultiplexer ->
// recording sinks, over files ffmpeg made (make_media.sh) and ffprobe measured.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "codec_types.h"
#include "codecs.h"
#include "demux_support.h"

namespace {

using namespace demuxtest;
namespace kc = kestrel_codecs;

class ComEnvironment : public ::testing::Environment {
public:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void TearDown() override { CoUninitialize(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

constexpr DWORD kWaitMs = 15000;

struct FileCase {
  const char* file;
  const CLSID* demux;
  GUID videoSubtype;
  const wchar_t* audioPin;  // null: no sound in the file
  GUID audioSubtype;
  int lpcmHeader;           // ffprobe counts 3 header bytes in every LPCM packet
  bool exactCounts;         // one sample per access unit (MP4)
  bool cut = false;         // cut off mid-write: the last, partial packet or sample may be left out
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

const GUID kAvc = kcodecs::AvcSubtype();
const GUID kAac = kcodecs::RawAacSubtype();

const FileCase kPlayCases[] = {
    {"ps_mp2.mpg", &kc::kMpegDemuxClsid, MEDIASUBTYPE_MPEG2_VIDEO, L"Audio", MEDIASUBTYPE_MPEG1AudioPayload, 0, false},
    {"ps_lpcm.mpg", &kc::kMpegDemuxClsid, MEDIASUBTYPE_MPEG2_VIDEO, L"LPCM", MEDIASUBTYPE_DVD_LPCM_AUDIO, 3, false},
    {"ps_mpeg1.mpg", &kc::kMpegDemuxClsid, MEDIASUBTYPE_MPEG1Payload, L"Audio", MEDIASUBTYPE_MPEG1AudioPayload, 0, false},
    {"ps_mp2_cut.mpg", &kc::kMpegDemuxClsid, MEDIASUBTYPE_MPEG2_VIDEO, L"Audio", MEDIASUBTYPE_MPEG1AudioPayload, 0, false, true},
    {"plain.mp4", &kc::kMp4DemuxClsid, kAvc, L"Audio", kAac, 0, true},
    {"faststart.mp4", &kc::kMp4DemuxClsid, kAvc, L"Audio", kAac, 0, true},
    {"frag.mp4", &kc::kMp4DemuxClsid, kAvc, L"Audio", kAac, 0, true},
    {"frag_cut.mp4", &kc::kMp4DemuxClsid, kAvc, L"Audio", kAac, 0, true, true},
    {"late.mp4", &kc::kMp4DemuxClsid, kAvc, nullptr, GUID_NULL, 0, true},
    {"large.mp4", &kc::kMp4DemuxClsid, kAvc, L"Audio", kAac, 0, true},
};

class PlayThrough : public ::testing::TestWithParam<FileCase> {};

// Pins and types as agreed with the decoders, every byte of the elementary streams, times from
// zero, end of stream on every pin, the duration ffprobe reports.
TEST_P(PlayThrough, DeliversTheWholeFile) {
  const FileCase& c = GetParam();
  DemuxGraph g;
  ASSERT_TRUE(g.Build(*c.demux, MediaPath(c.file)));
  ASSERT_EQ(g.inputResult, S_OK);
  std::vector<std::wstring> want = {L"Video"};
  if (c.audioPin) want.push_back(c.audioPin);
  ASSERT_EQ(g.pinNames, want);

  RecordingSink* video = g.Sink(L"Video");
  const dsk::MediaType vt = video->Type();
  EXPECT_EQ(vt.majortype, MEDIATYPE_Video);
  EXPECT_EQ(vt.subtype, c.videoSubtype);
  dsk::VideoFormat vf;
  if (vt.formattype == FORMAT_MPEG2Video) {
    ASSERT_GE(vt.cbFormat, sizeof(MPEG2VIDEOINFO) - 4);
    const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(vt.pbFormat);
    EXPECT_EQ(mvi->hdr.bmiHeader.biWidth, FactNumber(c.file, "width"));
    EXPECT_EQ(mvi->hdr.bmiHeader.biHeight, FactNumber(c.file, "height"));
    EXPECT_NEAR(double(mvi->hdr.AvgTimePerFrame), 400000.0, 1.0);
    EXPECT_GT(mvi->cbSequenceHeader, 8u);
    const auto* seq = reinterpret_cast<const uint8_t*>(mvi->dwSequenceHeader);
    if (c.videoSubtype == MEDIASUBTYPE_MPEG2_VIDEO) {
      EXPECT_EQ(seq[3], 0xb3);  // the sequence header itself
    } else {
      EXPECT_EQ(mvi->dwFlags, 4u);  // NAL length size
      EXPECT_EQ(seq[2] & 0x1f, 7);  // SPS behind its 2-byte length
    }
  } else {
    EXPECT_EQ(vt.formattype, FORMAT_MPEGVideo);
  }

  if (c.audioPin) {
    const dsk::MediaType at = g.Sink(c.audioPin)->Type();
    EXPECT_EQ(at.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(at.subtype, c.audioSubtype);
    ASSERT_EQ(at.formattype, FORMAT_WaveFormatEx);
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(at.pbFormat);
    EXPECT_EQ(wf->nSamplesPerSec, 48000u);
    if (c.audioSubtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
      EXPECT_EQ(wf->wFormatTag, WAVE_FORMAT_PCM);
      EXPECT_EQ(wf->nChannels, 2);
      EXPECT_EQ(wf->wBitsPerSample, 16);
    } else if (c.audioSubtype == kAac) {
      EXPECT_EQ(wf->wFormatTag, 0x00ff);
      // The AudioSpecificConfig follows the WAVEFORMATEX.
      EXPECT_GE(wf->cbSize, 2);
      EXPECT_EQ(at.cbFormat, sizeof(WAVEFORMATEX) + wf->cbSize);
    } else {
      EXPECT_EQ(wf->wFormatTag, WAVE_FORMAT_MPEG);
      EXPECT_EQ(reinterpret_cast<const MPEG1WAVEFORMAT*>(wf)->fwHeadLayer, ACM_MPEG_LAYER2);
    }
  }

  LONGLONG duration = 0;
  ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
  if (c.cut) {
    // ffprobe may count a partial last fragment's length; the file holds less than it was meant to.
    EXPECT_GT(Seconds(duration), 2.0);
    EXPECT_LT(Seconds(duration), FactNumber(c.file, "duration") + 0.1);
  } else {
    EXPECT_NEAR(Seconds(duration), FactNumber(c.file, "duration"), 0.1);
  }

  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitAllEnded(kWaitMs));

  const auto vs = video->Samples();
  ASSERT_FALSE(vs.empty());
  EXPECT_TRUE(vs.front().discontinuity);
  EXPECT_TRUE(vs.front().sync);
  EXPECT_TRUE(vs.front().timed);
  // A cut file loses at most the piece the cut went through.
  const double slack = c.cut ? 8192 : 0;
  EXPECT_LE(video->Bytes(), FactNumber(c.file, "vbytes"));
  EXPECT_GE(video->Bytes(), FactNumber(c.file, "vbytes") - slack);
  if (c.exactCounts) {
    EXPECT_LE(vs.size(), FactNumber(c.file, "vcount"));
    EXPECT_GE(vs.size(), FactNumber(c.file, "vcount") - (c.cut ? 1 : 0));
    for (const auto& s : vs) EXPECT_TRUE(s.timed && s.stop > s.start);
  }
  if (c.audioPin) {
    RecordingSink* audio = g.Sink(c.audioPin);
    const auto as = audio->Samples();
    ASSERT_FALSE(as.empty());
    EXPECT_TRUE(as.front().discontinuity);
    EXPECT_NEAR(Seconds(as.front().start), 0.0, 0.05);
    const double acount = FactNumber(c.file, "acount");
    const double abytes = FactNumber(c.file, "abytes") - c.lpcmHeader * acount;
    EXPECT_LE(audio->Bytes(), abytes);
    EXPECT_GE(audio->Bytes(), abytes - slack);
    if (c.exactCounts) {
      EXPECT_LE(as.size(), acount);
      EXPECT_GE(as.size(), acount - (c.cut ? 1 : 0));
    }
    // Sound and picture start together.
    EXPECT_NEAR(Seconds(as.front().start), Seconds(vs.front().start), 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PlayThrough, ::testing::ValuesIn(kPlayCases));

class DeliveryOrder : public ::testing::TestWithParam<FileCase> {};

// One thread delivers both streams, and a renderer holds each picture until it is due: the
// sound handed out before a picture must reach (about) that picture's time, though a program
// stream stores pictures well ahead of the sound of the same time.
TEST_P(DeliveryOrder, SoundIsNotHeldBehindThePictures) {
  const FileCase& c = GetParam();
  DemuxGraph g;
  ASSERT_TRUE(g.Build(*c.demux, MediaPath(c.file)));
  ASSERT_EQ(g.inputResult, S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.WaitAllEnded(kWaitMs));
  const auto vs = g.Sink(L"Video")->Samples();
  const auto as = g.Sink(c.audioPin)->Samples();
  size_t a = 0;
  REFERENCE_TIME soundUpTo = -1;
  REFERENCE_TIME worst = 0;
  for (const auto& v : vs) {
    while (a < as.size() && as[a].order < v.order) {
      if (as[a].timed) soundUpTo = as[a].start;
      ++a;
    }
    if (!v.timed || v.start < 5000000 || a == as.size()) continue;  // from half a second in
    worst = std::max(worst, v.start - soundUpTo);
  }
  EXPECT_LT(Seconds(worst), 0.1) << "sound lagged the pictures by " << Seconds(worst) << " s";
}

const FileCase kOrderCases[] = {kPlayCases[0], kPlayCases[1], kPlayCases[4]};
INSTANTIATE_TEST_SUITE_P(Files, DeliveryOrder, ::testing::ValuesIn(kOrderCases));

struct SeekCase {
  const char* file;
  const CLSID* demux;
  const wchar_t* audioPin;
  bool running;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.file << (c.running ? " running" : " paused"); }

const SeekCase kSeekCases[] = {
    {"ps_mp2.mpg", &kc::kMpegDemuxClsid, L"Audio", true},
    {"ps_mp2.mpg", &kc::kMpegDemuxClsid, L"Audio", false},
    {"ps_lpcm.mpg", &kc::kMpegDemuxClsid, L"LPCM", true},
    {"plain.mp4", &kc::kMp4DemuxClsid, L"Audio", true},
    {"plain.mp4", &kc::kMp4DemuxClsid, L"Audio", false},
    {"frag.mp4", &kc::kMp4DemuxClsid, L"Audio", true},
    {"large.mp4", &kc::kMp4DemuxClsid, L"Audio", false},
};

class Seek : public ::testing::TestWithParam<SeekCase> {};

// A jump to the middle while the sinks hold samples: flushed, a new segment from the target,
// the picture from the sync point before it and the sound from the target, to the end.
TEST_P(Seek, JumpsToTheMiddle) {
  const SeekCase& c = GetParam();
  DemuxGraph g;
  ASSERT_TRUE(g.Build(*c.demux, MediaPath(c.file), false));
  ASSERT_EQ(g.inputResult, S_OK);
  ASSERT_EQ(g.sinks.size(), 2u);
  HRESULT hr = c.running ? g.control->Run() : g.control->Pause();
  ASSERT_TRUE(SUCCEEDED(hr));
  // One delivery thread: the first sink that got a sample holds it.
  for (DWORD waited = 0; g.sinks[0]->Arrived() + g.sinks[1]->Arrived() == 0; waited += 10) {
    ASSERT_LT(waited, kWaitMs);
    Sleep(10);
  }

  LONGLONG target = 20000000;
  ASSERT_EQ(g.seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  for (auto& s : g.sinks) {
    EXPECT_GE(s->Flushes(), 1);
    s->SetGate(true);
  }
  if (!c.running) {
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  }
  ASSERT_TRUE(g.WaitAllEnded(kWaitMs));

  RecordingSink* video = g.Sink(L"Video");
  RecordingSink* audio = g.Sink(c.audioPin);
  EXPECT_EQ(video->SegmentStart(), target);
  EXPECT_EQ(audio->SegmentStart(), target);
  const auto vs = video->Samples();
  const auto as = audio->Samples();
  ASSERT_FALSE(vs.empty());
  ASSERT_FALSE(as.empty());
  EXPECT_TRUE(vs.front().discontinuity);
  EXPECT_TRUE(vs.front().sync);
  // The sync point lies at or before the target, one GOP at most. (In a program stream the
  // piece that starts at the sequence header may carry no time: the packet's time stamp can
  // belong to a picture before it.)
  auto firstTimed = std::find_if(vs.begin(), vs.end(), [](const Received& r) { return r.timed; });
  ASSERT_NE(firstTimed, vs.end());
  EXPECT_LE(Seconds(firstTimed->start), 0.05);
  EXPECT_GE(Seconds(firstTimed->start), -1.05);
  EXPECT_TRUE(as.front().discontinuity);
  // Sound from the piece that is playing at the target on.
  EXPECT_LE(Seconds(as.front().start), 0.001);
  EXPECT_GE(Seconds(as.front().start), -0.25);
  if (as.size() > 1 && as[1].timed) {
    EXPECT_GT(as[1].start, 0);
  }
  // Only the second half (and the pictures from the sync point) came again.
  EXPECT_LT(video->Bytes(), FactNumber(c.file, "vbytes") * 0.8);
  EXPECT_GT(video->Bytes(), FactNumber(c.file, "vbytes") * 0.3);
  LONGLONG now = 0;
  ASSERT_EQ(g.seeking->GetCurrentPosition(&now), S_OK);
  EXPECT_GE(now, target);
}

INSTANTIATE_TEST_SUITE_P(Files, Seek, ::testing::ValuesIn(kSeekCases));

struct BadCase {
  const char* file;
  const CLSID* demux;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.file; }

const BadCase kBadCases[] = {
    {"random.mpg", &kc::kMpegDemuxClsid}, {"empty.mpg", &kc::kMpegDemuxClsid},
    {"plain.mp4", &kc::kMpegDemuxClsid},  {"random.mp4", &kc::kMp4DemuxClsid},
    {"empty.mp4", &kc::kMp4DemuxClsid},   {"plain_cut.mp4", &kc::kMp4DemuxClsid},
    {"ps_mp2.mpg", &kc::kMp4DemuxClsid},
};

class BadFile : public ::testing::TestWithParam<BadCase> {};

// Files that are not of the demultiplexer's kind refuse the connection and offer no outputs.
TEST_P(BadFile, RefusesTheConnection) {
  const BadCase& c = GetParam();
  DemuxGraph g;
  ASSERT_TRUE(g.Build(*c.demux, MediaPath(c.file)));
  EXPECT_TRUE(FAILED(g.inputResult));
  EXPECT_TRUE(g.pinNames.empty());
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(g.demux->EnumPins(&pins), S_OK);
  ComPtr<IPin> pin;
  int n = 0;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) ++n;
  EXPECT_EQ(n, 1);
}

INSTANTIATE_TEST_SUITE_P(Files, BadFile, ::testing::ValuesIn(kBadCases));

// The MP4 demultiplexer's options: range-checked; the first counts times from the earliest
// picture (this file shows its first one two frames late), the second changes only the order.
TEST(Mp4Options, ZeroBasedTimesAndAudioLead) {
  const std::string file = "late.mp4";
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    DemuxGraph g;
    ASSERT_TRUE(g.Build(kc::kMp4DemuxClsid, MediaPath(file)));
    ASSERT_EQ(g.inputResult, S_OK);
    ComPtr<kc::ICodecParameters> params;
    ASSERT_EQ(g.demux->QueryInterface(kc::kCodecParametersIid, reinterpret_cast<void**>(params.GetAddressOf())), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_INT;
    v.intVal = 2;
    EXPECT_EQ(params->SetValue(&kc::kParamMp4DemuxOption1, &v), E_INVALIDARG);
    v.intVal = option;
    ASSERT_EQ(params->SetValue(&kc::kParamMp4DemuxOption1, &v), S_OK);
    ASSERT_EQ(params->SetValue(&kc::kParamMp4DemuxOption2, &v), S_OK);
    ASSERT_EQ(params->CommitChanges(), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    EXPECT_NEAR(Seconds(duration), option ? 4.0 : 4.08, 0.01);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.WaitAllEnded(kWaitMs));
    const auto vs = g.Sink(L"Video")->Samples();
    ASSERT_EQ(vs.size(), FactNumber(file, "vcount"));
    EXPECT_NEAR(Seconds(vs.front().start), option ? 0.0 : 0.08, 0.001);
  }
}

// With the audio lead, sound runs up to half a second ahead of the picture in delivery order;
// every sample still arrives.
TEST(Mp4Options, AudioLeadKeepsEverySample) {
  DemuxGraph g;
  ASSERT_TRUE(g.Build(kc::kMp4DemuxClsid, MediaPath("plain.mp4")));
  ASSERT_EQ(g.inputResult, S_OK);
  ComPtr<kc::ICodecParameters> params;
  ASSERT_EQ(g.demux->QueryInterface(kc::kCodecParametersIid, reinterpret_cast<void**>(params.GetAddressOf())), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_INT;
  v.intVal = 1;
  ASSERT_EQ(params->SetValue(&kc::kParamMp4DemuxOption2, &v), S_OK);
  ASSERT_EQ(params->CommitChanges(), S_OK);
  // Hold the picture: the sound must get at least 0.4 s ahead before delivery waits on it.
  g.Sink(L"Video")->SetGate(false);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.Sink(L"Audio")->WaitSamples(1, kWaitMs));
  Sleep(300);
  const auto early = g.Sink(L"Audio")->Samples();
  ASSERT_FALSE(early.empty());
  EXPECT_GE(Seconds(early.back().start), 0.4);
  g.Sink(L"Video")->SetGate(true);
  ASSERT_TRUE(g.WaitAllEnded(kWaitMs));
  EXPECT_EQ(g.Sink(L"Audio")->Samples().size(), FactNumber("plain.mp4", "acount"));
  EXPECT_EQ(g.Sink(L"Video")->Samples().size(), FactNumber("plain.mp4", "vcount"));
}

}  // namespace

namespace {

// The current position follows the graph's clock while running and holds while paused; after
// a jump it counts from the target.
TEST(Position, FollowsTheClockAndHoldsWhilePaused) {
  DemuxGraph g;
  ASSERT_TRUE(g.Build(kc::kMp4DemuxClsid, MediaPath("plain.mp4")));
  ComPtr<IMediaSeeking> demux;
  ASSERT_EQ(g.demux.As(&demux), S_OK);
  LONGLONG at = -1;
  ASSERT_EQ(demux->GetCurrentPosition(&at), S_OK);
  EXPECT_EQ(at, 0);
  ASSERT_EQ(g.control->Run(), S_OK);
  Sleep(600);
  ASSERT_EQ(demux->GetCurrentPosition(&at), S_OK);
  EXPECT_GE(Seconds(at), 0.4);
  EXPECT_LE(Seconds(at), 2.0);
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  LONGLONG held = 0, later = 0;
  ASSERT_EQ(demux->GetCurrentPosition(&held), S_OK);
  Sleep(200);
  ASSERT_EQ(demux->GetCurrentPosition(&later), S_OK);
  EXPECT_EQ(held, later);
  LONGLONG target = 30000000;
  ASSERT_EQ(demux->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(demux->GetCurrentPosition(&at), S_OK);
  EXPECT_EQ(at, target);
  // Relative positioning moves from there.
  LONGLONG back = -10000000;
  ASSERT_EQ(demux->SetPositions(&back, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, nullptr,
                                AM_SEEKING_NoPositioning),
            S_OK);
  EXPECT_EQ(back, 20000000);
  DWORD caps = 0;
  ASSERT_EQ(demux->GetCapabilities(&caps), S_OK);
  EXPECT_TRUE(caps & AM_SEEKING_CanSeekAbsolute);
  EXPECT_EQ(demux->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
  EXPECT_EQ(demux->SetRate(2.0), E_INVALIDARG);
}

}  // namespace
