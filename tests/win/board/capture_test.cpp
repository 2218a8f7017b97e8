/*
 * Exercises the capture filter of a board in real DirectShow graphs: negotiated formats, the video
 * and audio that reach recording sinks, and the values its decoder and property set report. Every
 * test starts with "install 1" and a newly built graph. The signal is set from outside through
 * ktboard, and its status output is compared with what the graph shows. Video tests connect the
 * pin before the graph runs, and they check the recorded frames after it has stopped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "board.h"
#include "board_support.h"

using namespace boardtest;

namespace {

// Frame time in units of 100 ns: 10,000,000 / 30.
constexpr REFERENCE_TIME k30fps = 333333;

class CaptureGraph : public testing::Test {
protected:
  // A fatal failure here makes the framework skip the test body, so tests can rely on a graph that
  // was built.
  void SetUp() override {
    ASSERT_EQ(Ktboard(L"install 1").exitCode, 0u);
    ASSERT_HRESULT_SUCCEEDED(g.Build());
  }

  // Capture pin -> sink, optionally through Wine's Smart Tee (its Preview pin to a Null Renderer).
  void ConnectVideo(bool smartTee) {
    // The pin is found by category, so the test does not depend on its name.
    ComPtr<IPin> capture = FindPinByCategory(g.capture.Get(), PIN_CATEGORY_CAPTURE);
    ASSERT_TRUE(capture);
    video = MakeSink(MEDIATYPE_Video, &videoSink);
    ASSERT_HRESULT_SUCCEEDED(g.Add(video.Get(), L"Sink"));
    if (!smartTee) {
      ASSERT_HRESULT_SUCCEEDED(g.Connect(capture.Get(), FindPin(video.Get(), L"In").Get()));
      return;
    }
    ComPtr<IBaseFilter> tee, null;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&tee)));
    static const CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null)));
    ASSERT_HRESULT_SUCCEEDED(g.Add(tee.Get(), L"Video Tee"));
    // The Null Renderer discards what the Preview branch delivers, so both outputs of the tee are
    // connected.
    ASSERT_HRESULT_SUCCEEDED(g.Add(null.Get(), L"Null Renderer"));
    ASSERT_HRESULT_SUCCEEDED(g.Connect(capture.Get(), FindPin(tee.Get(), L"Input").Get()));
    ASSERT_HRESULT_SUCCEEDED(g.Connect(FindPin(tee.Get(), L"Capture").Get(), FindPin(video.Get(), L"In").Get()));
    ASSERT_HRESULT_SUCCEEDED(g.Connect(FindPin(tee.Get(), L"Preview").Get(), FindPin(null.Get(), L"In").Get()));
  }

  void RunFor(DWORD ms) {
    ASSERT_HRESULT_SUCCEEDED(g.control->Run());
    Wait(ms);
    // After the stop no more samples arrive, so the records are final when a test reads them.
    g.Stop();
  }

  // Timestamps are exact multiples of the frame time, increasing, mostly one frame apart.
  void ExpectPacedFrames(REFERENCE_TIME avg, double seconds) {
    auto recs = videoSink->Records();
    // For 1.5 s at 30 fps 45 frames are expected, and 34 to 51 pass. The range allows for a slow
    // start and for timers that are not exact.
    double expected = seconds * 1e7 / avg;
    EXPECT_GT(recs.size(), expected * 0.75);
    EXPECT_LT(recs.size(), expected * 1.1 + 2);
    int gaps = 0;
    for (size_t i = 0; i < recs.size(); ++i) {
      ASSERT_EQ(recs[i].timeResult, S_OK);
      EXPECT_EQ(recs[i].start % avg, 0) << i;
      EXPECT_EQ(recs[i].stop - recs[i].start, avg);
      if (i > 0) {
        EXPECT_GT(recs[i].start, recs[i - 1].start);
        // A jump of more than one frame time counts as a gap. One is tolerated, but the timestamps
        // after it must still lie on the frame grid.
        if (recs[i].start != recs[i - 1].start + avg) ++gaps;
      }
    }
    EXPECT_LE(gaps, 1);
  }

  BoardGraph g;
  ComPtr<IBaseFilter> video;
  // Not a reference; the filter is kept alive by video.
  RecordingSink* videoSink = nullptr;
};

TEST_F(CaptureGraph, DeliversPacedFramesThroughWinesSmartTee) {
  ASSERT_EQ(Ktboard(L"0 signal 5").exitCode, 0u);
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(320, 240, k30fps));
  ConnectVideo(true);
  RunFor(1500);
  ExpectPacedFrames(k30fps, 1.5);
  EXPECT_EQ(videoSink->LastData().size(), 320u * 240 * 2);
  // The board's own counter may run ahead of the sink but must not fall behind what the sink
  // recorded.
  long delivered = std::atol(StatusValue(Ktboard(L"0 status").out, "frames_delivered").c_str());
  EXPECT_GE(delivered, static_cast<long>(videoSink->Records().size()));
}

TEST_F(CaptureGraph, StreamConfigChangesSizeAndRate) {
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(640, 360, 200000));
  ConnectVideo(false);
  AM_MEDIA_TYPE mt = {};
  ASSERT_HRESULT_SUCCEEDED(FindPin(video.Get(), L"In")->ConnectionMediaType(&mt));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
  EXPECT_EQ(vih->bmiHeader.biWidth, 640);
  EXPECT_EQ(vih->bmiHeader.biHeight, 360);
  EXPECT_EQ(vih->AvgTimePerFrame, 200000);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_YUY2);
  // ConnectionMediaType returns a copy whose format block belongs to the caller.
  CoTaskMemFree(mt.pbFormat);
  ToolResult s = Ktboard(L"0 status");
  EXPECT_EQ(StatusValue(s.out, "width"), "640");
  EXPECT_EQ(StatusValue(s.out, "height"), "360");
  // A frame time of 200000 is 10,000,000 / 200000 = 50 fps.
  EXPECT_EQ(StatusValue(s.out, "fps"), "50");
  RunFor(1000);
  ExpectPacedFrames(200000, 1.0);
  EXPECT_EQ(videoSink->LastData().size(), 640u * 360 * 2);
}

TEST_F(CaptureGraph, StreamConfigOnAConnectedPinReconnectsIt) {
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(320, 240, k30fps));
  ConnectVideo(false);
  // The pin is already connected but the graph is stopped, so the change must reach the existing
  // connection. The sink's side is asked for the type to prove that.
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(352, 288, 400000));
  AM_MEDIA_TYPE mt = {};
  ASSERT_HRESULT_SUCCEEDED(FindPin(video.Get(), L"In")->ConnectionMediaType(&mt));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
  EXPECT_EQ(vih->bmiHeader.biWidth, 352);
  EXPECT_EQ(vih->bmiHeader.biHeight, 288);
  CoTaskMemFree(mt.pbFormat);
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  // While the graph runs the change is refused, and the frame size checked at the end shows that
  // streaming went on with 352 x 288.
  EXPECT_EQ(g.SetCaptureFormat(320, 240, k30fps), VFW_E_NOT_STOPPED);
  Wait(300);
  g.Stop();
  EXPECT_EQ(videoSink->LastData().size(), 352u * 288 * 2);
}

TEST_F(CaptureGraph, StreamConfigRefusesWhatTheBoardCannotDeliver) {
  ComPtr<IAMStreamConfig> config;
  ASSERT_HRESULT_SUCCEEDED(FindPinByCategory(g.capture.Get(), PIN_CATEGORY_CAPTURE).As(&config));
  // In YUY2 two neighbouring pixels share their colour values, so an odd width cannot be
  // represented.
  EXPECT_HRESULT_FAILED(g.SetCaptureFormat(641, 360, k30fps));
  EXPECT_HRESULT_FAILED(g.SetCaptureFormat(640, 0, k30fps));
  EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
  int count = 0, size = 0;
  ASSERT_HRESULT_SUCCEEDED(config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(count, 19);
  EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
}

TEST_F(CaptureGraph, OneHdFrameOfTheFullSize) {
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(1920, 1080, 166666));
  ConnectVideo(true);
  RunFor(400);
  // At about 60 fps, 400 ms hold some 24 frames; half of them are enough here, as each is over 4
  // MB.
  EXPECT_GE(videoSink->Records().size(), 12u);
  EXPECT_EQ(videoSink->LastData().size(), 1920u * 1080 * 2);
}

TEST_F(CaptureGraph, BlackWithoutSignal) {
  ASSERT_EQ(Ktboard(L"0 signal off").exitCode, 0u);
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(320, 240, k30fps));
  ConnectVideo(false);
  RunFor(300);
  auto data = videoSink->LastData();
  ASSERT_EQ(data.size(), 320u * 240 * 2);
  // YUY2 alternates brightness and colour bytes. 16 is black in video range and 128 is neutral
  // colour.
  for (size_t i = 0; i < data.size(); i += 2) {
    ASSERT_EQ(data[i], 16) << i;
    ASSERT_EQ(data[i + 1], 128) << i;
  }
}

// PCM of the signal's rate and the chosen width; a beep at every whole second.
TEST_F(CaptureGraph, AudioFollowsRateWidthAndBeepsOnTheSecond) {
  ASSERT_EQ(Ktboard(L"0 audio 2").exitCode, 0u);
  ComPtr<IKsPropertySet> props;
  ASSERT_HRESULT_SUCCEEDED(g.capture.As(&props));
  LONG buf = 1;
  // The same variable is passed as instance data and as property data. Value 1 selects the 24-bit
  // samples checked below.
  ASSERT_HRESULT_SUCCEEDED(props->Set(kestrel_board::kBoardPropertySet, kestrel_board::kPropAudioWidth, &buf,
                                      sizeof buf, &buf, sizeof buf));
  RecordingSink* audioSink = nullptr;
  ComPtr<IBaseFilter> audio = MakeSink(MEDIATYPE_Audio, &audioSink);
  // Must be set before the graph runs, since otherwise just the latest sample's bytes are kept.
  audioSink->KeepAll(true);
  ASSERT_HRESULT_SUCCEEDED(g.Add(audio.Get(), L"Audio Sink"));
  ASSERT_HRESULT_SUCCEEDED(g.Connect(FindPin(g.capture.Get(), kestrel_board::kCapAudioOutPin).Get(),
                                     FindPin(audio.Get(), L"In").Get()));
  AM_MEDIA_TYPE mt = {};
  ASSERT_HRESULT_SUCCEEDED(FindPin(audio.Get(), L"In")->ConnectionMediaType(&mt));
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
  EXPECT_EQ(wf->nSamplesPerSec, 44100u);
  EXPECT_EQ(wf->wBitsPerSample, 24);
  EXPECT_EQ(wf->nChannels, 2);
  CoTaskMemFree(mt.pbFormat);
  RunFor(1300);

  auto pcm = audioSink->AllData();
  // One audio frame is 2 channels of 3 bytes each.
  const size_t frames = pcm.size() / 6;
  ASSERT_GT(frames, 44100u);
  // Largest absolute value of the first channel in a range of frames, scaled to 1.0. A range
  // reaching past the recording is cut at its end.
  auto peak = [&](size_t from, size_t to) {
    double p = 0;
    for (size_t i = from; i < to && i < frames; ++i) {
      // The two low bytes are unsigned and the top one is signed, which extends the sign to 32
      // bits. Bytes 00 00 C0 give -64 x 65536 = -4194304, a level of 0.5.
      int32_t v = pcm[i * 6] | (pcm[i * 6 + 1] << 8) | (static_cast<int8_t>(pcm[i * 6 + 2]) << 16);
      p = std::max(p, std::abs(v) / 8388607.0);
    }
    return p;
  };
  // The default format is 1080i59.94: a timecode second lasts 30 frames of 1/29.97 s.
  const size_t second = static_cast<size_t>(30 * 333667 * 44100.0 / 1e7);
  EXPECT_NEAR(peak(0, 2000), 0.5, 0.02);             // beep at 00:00:00:00
  // The range starts 0.1 s in, clear of the first beep, and ends 10 frames before the next to
  // absorb rounding.
  EXPECT_NEAR(peak(4410, second - 10), 0.1, 0.01);   // -20 dBFS tone between the beeps
  EXPECT_NEAR(peak(second + 10, second + 2000), 0.5, 0.02);
  auto recs = audioSink->Records();
  // Each buffer begins exactly where the previous one stopped, so the audio has neither gaps nor
  // overlaps.
  for (size_t i = 1; i < recs.size(); ++i) EXPECT_EQ(recs[i].start, recs[i - 1].stop);
}

class BoardProperties : public CaptureGraph {
protected:
  // Reads one LONG property, with the same buffer as instance data and as output. A failed call is
  // reported but does not end the test, and buf is returned as it stands.
  LONG Read(DWORD id) {
    LONG buf = 0;
    DWORD got = 0;
    EXPECT_HRESULT_SUCCEEDED(props()->Get(kestrel_board::kBoardPropertySet, id, &buf, sizeof buf, &buf, sizeof buf, &got));
    return buf;
  }
  ComPtr<IKsPropertySet> props() {
    ComPtr<IKsPropertySet> p;
    g.capture.As(&p);
    return p;
  }
  ComPtr<IAMAnalogVideoDecoder> decoder() {
    ComPtr<IAMAnalogVideoDecoder> d;
    g.capture->QueryInterface(IID_IAMAnalogVideoDecoder, reinterpret_cast<void**>(d.GetAddressOf()));
    return d;
  }
};

TEST_F(BoardProperties, DecoderReportsTheSignalKtboardSet) {
  struct Case {
    const wchar_t* signal;
    long locked;
    long code;
  } cases[] = {{L"0 signal 16", 1, 1108030}, {L"0 signal 3", 1, 625}, {L"0 signal code:1080", 1, 1080},
               {L"0 signal off", 0, -1}};
  for (const Case& c : cases) {
    ASSERT_EQ(Ktboard(c.signal).exitCode, 0u);
    // The start values are no valid answers, so a call that succeeds without writing its output is
    // noticed.
    long locked = -1, lines = -1;
    ASSERT_HRESULT_SUCCEEDED(decoder()->get_HorizontalLocked(&locked));
    ASSERT_HRESULT_SUCCEEDED(decoder()->get_NumberOfLines(&lines));
    EXPECT_EQ(locked, c.locked);
    // A negative code marks the row without a signal, where the line count is not checked.
    if (c.code >= 0) {
      EXPECT_EQ(lines, c.code);
    }
  }
}

// Eight readings 150 ms apart cover a little over a second. The set keeps distinct codes, so two
// or more entries prove that the code changed while the lock held.
TEST_F(BoardProperties, UnstableSignalStaysLockedWithChangingCodes) {
  ASSERT_EQ(Ktboard(L"0 signal unstable").exitCode, 0u);
  std::set<long> codes;
  for (int i = 0; i < 8; ++i) {
    long locked = 0, lines = 0;
    decoder()->get_HorizontalLocked(&locked);
    decoder()->get_NumberOfLines(&lines);
    EXPECT_EQ(locked, 1);
    codes.insert(lines);
    Wait(150);
  }
  EXPECT_GE(codes.size(), 2u);
}

TEST_F(BoardProperties, PropertySetAnswersWithOneBufferForBoth) {
  ASSERT_EQ(Ktboard(L"0 audio 2").exitCode, 0u);
  ASSERT_EQ(Ktboard(L"0 trigger 5").exitCode, 0u);
  EXPECT_EQ(Read(kestrel_board::kPropAudioRate), 2);
  EXPECT_EQ(Read(kestrel_board::kPropTrigger), 5);
  EXPECT_EQ(Read(kestrel_board::kPropBoardId), kestrel_board::kBoardIdValue);
  // The rate is changed with the graph already built, and the next read must show the new value.
  ASSERT_EQ(Ktboard(L"0 audio 7").exitCode, 0u);
  EXPECT_EQ(Read(kestrel_board::kPropAudioRate), 7);

  LONG marker = kestrel_board::kOpenMarkerValue;
  EXPECT_HRESULT_SUCCEEDED(props()->Set(kestrel_board::kBoardPropertySet, kestrel_board::kPropOpenMarker, &marker,
                                        sizeof marker, &marker, sizeof marker));
  EXPECT_EQ(Read(kestrel_board::kPropOpenMarker), kestrel_board::kOpenMarkerValue);

  LONG one = 1, zero = 0;
  // The second board id is read between setting the handshake to 1 and setting it back to 0.
  props()->Set(kestrel_board::kBoardPropertySet, kestrel_board::kPropIdHandshake, &one, 4, &one, 4);
  EXPECT_EQ(Read(kestrel_board::kPropBoardId2), kestrel_board::kBoardId2Value);
  props()->Set(kestrel_board::kBoardPropertySet, kestrel_board::kPropIdHandshake, &zero, 4, &zero, 4);

  LONG buf = 0;
  DWORD got = 0;
  for (DWORD unknown : {0ul, 1ul, 9ul, 17ul, 24ul, 29ul, 1000ul}) {
    EXPECT_EQ(props()->Get(kestrel_board::kBoardPropertySet, unknown, &buf, 4, &buf, 4, &got), E_PROP_ID_UNSUPPORTED)
        << unknown;
    EXPECT_EQ(props()->Set(kestrel_board::kBoardPropertySet, unknown, &buf, 4, &buf, 4), E_PROP_ID_UNSUPPORTED);
  }
  // The trigger can be read, as shown above, but a write is refused like an unknown id.
  EXPECT_EQ(props()->Set(kestrel_board::kBoardPropertySet, kestrel_board::kPropTrigger, &buf, 4, &buf, 4),
            E_PROP_ID_UNSUPPORTED);
  GUID other = kestrel_board::kBoardPropertySet;
  // Flipping one bit makes an unknown set. The error then has to name the set and not the id,
  // although the id is valid.
  other.Data1 ^= 1;
  EXPECT_EQ(props()->Get(other, kestrel_board::kPropTrigger, &buf, 4, &buf, 4, &got), E_PROP_SET_UNSUPPORTED);
}

TEST_F(BoardProperties, ElapsedTimeAndCountersFollowTheRunningGraph) {
  ASSERT_HRESULT_SUCCEEDED(g.SetCaptureFormat(320, 240, k30fps));
  ConnectVideo(false);
  ASSERT_HRESULT_SUCCEEDED(g.control->Run());
  Wait(700);
  ULONGLONG elapsed[2] = {};
  DWORD got = 0;
  ASSERT_HRESULT_SUCCEEDED(props()->Get(kestrel_board::kBoardPropertySet, kestrel_board::kPropElapsedTime, &elapsed,
                                        8, &elapsed, 8, &got));
  EXPECT_EQ(got, 8u);
  // In units of 100 ns, 700 ms are 7,000,000. The lower limit is 0.6 s and the upper one 2 s,
  // which leaves room for a slow machine.
  EXPECT_GT(elapsed[0], 6000000u);
  EXPECT_LT(elapsed[0], 20000000u);
  // About 21 frames are due after 700 ms at 30 fps. The counters are read while the graph still
  // runs.
  EXPECT_GT(Read(kestrel_board::kPropFramesDelivered), 15);
  EXPECT_EQ(Read(kestrel_board::kPropFramesDropped), 0);
  g.Stop();
}

}  // namespace
