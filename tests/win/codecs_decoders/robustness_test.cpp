// The decoders are registered and found as the program finds them, take damaged and garbage
// input without crashing or hanging (and decode what follows), and stop cleanly while they
// deliver to a slow renderer.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codecs.h"
#include "decoder_harness.h"
#include "streams.h"

namespace {

using namespace dectest;
namespace kc = kestrel_codecs;

// Walks the category's monikers and compares each entry's stored CLSID with the wanted one. The
// empty string covers all failures alike: no enumerator, no matching entry, or a match whose
// friendly name can't be read.
std::wstring CategoryName(const GUID& category, const CLSID& clsid) {
  ComPtr<ICreateDevEnum> devEnum;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum)))) return L"";
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and no enumerator. SUCCEEDED would let that through to a null
  // pointer, so the test is for S_OK exactly.
  if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK) return L"";
  ComPtr<IMoniker> m;
  while (monikers->Next(1, m.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) continue;
    VARIANT v;
    VariantInit(&v);
    std::wstring name, id;
    if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR) id = v.bstrVal;
    // The string is already copied, so this frees the BSTR and leaves v empty for the next Read.
    VariantClear(&v);
    if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) name = v.bstrVal;
    VariantClear(&v);
    CLSID c;
    // The comparison is between binary GUIDs, so the letter case of the registered text doesn't
    // matter.
    if (!id.empty() && SUCCEEDED(CLSIDFromString(id.c_str(), &c)) && c == clsid) return name;
  }
  return L"";
}

struct Registered {
  const CLSID* clsid;
  const wchar_t* name;
  const wchar_t* outPin;
};

TEST(DecoderRegistration, InTheFilterCategoryWithTheirPins) {
  const Registered kDecoders[] = {
      {&kc::kMpegVideoDecoderClsid, kc::kMpegVideoDecoderName, kc::kMpegVideoDecoderOutPin},
      {&kc::kMpegAudioDecoderClsid, kc::kMpegAudioDecoderName, kc::kMpegAudioDecoderOutPin},
      {&kc::kMp4VideoDecoderClsid, kc::kMp4VideoDecoderName, kc::kMp4VideoDecoderOutPin},
      {&kc::kMp4AudioDecoderClsid, kc::kMp4AudioDecoderName, kc::kMp4AudioDecoderOutPin},
  };
  for (const auto& d : kDecoders) {
    // Narrows the name character by character, which is enough for ASCII names in a failure
    // message.
    SCOPED_TRACE(std::string(d.name, d.name + wcslen(d.name)));
    EXPECT_EQ(CategoryName(CLSID_LegacyAmFilterCategory, *d.clsid), d.name);
    ComPtr<IBaseFilter> f = Create(*d.clsid);
    // The pin lookups below use the filter, so a decoder that can't be created ends the whole
    // test, including the decoders still to come.
    ASSERT_TRUE(f);
    // The program takes the first input pin of the audio decoders, whatever its name.
    EXPECT_TRUE(FirstPin(f.Get(), PINDIR_INPUT));
    EXPECT_TRUE(FindPin(f.Get(), d.outPin));
  }
}

// A decoder and a valid stream for it.
struct Stream {
  dsk::MediaType type;
  std::vector<TestSample> samples;
  // Selects the checks: pictures are counted and ordered, while sound is judged by its pitch or
  // length.
  bool video = true;
};

// make is a function so that the encoder graph runs inside the test that needs the stream, not
// while the static table is set up.
struct DamageCase {
  const char* name;
  const CLSID* decoder;
  std::function<Stream()> make;
};

// 30 pictures of 40 ms make 1.2 s, with a GOP length of 10 asked of the encoder. If the encoder
// can't be created, the sample list is simply empty, which the Damaged tests assert against first.
Stream EncodedVideo(const CLSID& encoder) {
  const auto frames = PatternFrames(320, 240, 400000, 30);
  Encoded e = Encode(encoder, Yuy2Type(320, 240, 400000), frames, 10);
  return {e.type, e.samples, true};
}

// One second of 1000 Hz stereo in 25 samples of 1920 frames (40 ms). That is neither the 1152
// frames of Layer II nor the 1024 of AAC, so the encoder has to regroup its input.
Stream EncodedAudio(const CLSID& encoder) {
  const auto pcm = Tone(48000, 2, 48000, 1000);
  Encoded e = Encode(encoder, dsk::MakePcmType(48000, 16, 2), PcmSamples(pcm, 48000, 2, 1920));
  return {e.type, e.samples, false};
}

const DamageCase kDamage[] = {
    {"mpeg2_video", &kc::kMpegVideoDecoderClsid, [] { return EncodedVideo(kc::kMpeg2EncoderClsid); }},
    {"avc_video", &kc::kMp4VideoDecoderClsid, [] { return EncodedVideo(kc::kAvcEncoderClsid); }},
    {"layer2_audio", &kc::kMpegAudioDecoderClsid, [] { return EncodedAudio(kc::kLayer2EncoderClsid); }},
    {"aac_audio", &kc::kMp4AudioDecoderClsid, [] { return EncodedAudio(kc::kAacEncoderClsid); }},
};

class Damaged : public testing::TestWithParam<DamageCase> {};

// Strictly increasing: a repeated time fails just as a backward one does. Empty and single-sample
// output passes.
void ExpectIncreasingTimes(const std::vector<Received>& out) {
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GT(out[i].start, out[i - 1].start) << "sample " << i;
}

TEST_P(Damaged, GarbageFirstThenTheStreamDecodes) {
  const Stream s = GetParam().make();
  ASSERT_FALSE(s.samples.empty());
  // A fixed seed gives the same garbage on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<TestSample> feed;
  for (int i = 0; i < 20; ++i) {
    TestSample g;
    g.data.resize(100 + rng() % 6000);
    for (auto& b : g.data) b = static_cast<uint8_t>(rng());
    // Runs from -8000000 for i = 0 to -400000 for i = 19, whose stop is 0, where the stream
    // begins. The checks below use the sign of the start time to tell the two apart.
    g.start = -(20 - i) * 400000;  // before the stream proper
    g.stop = g.start + 400000;
    feed.push_back(std::move(g));
  }
  feed.insert(feed.end(), s.samples.begin(), s.samples.end());
  // Index 20 is the first real sample, right behind the 20 garbage ones.
  feed[20].discontinuity = true;
  const RunResult r = RunChain(s.type, feed, {Create(*GetParam().decoder)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream) << "the decoder must not hang";
  if (s.video) {
    // Every picture of the stream proper; garbage gives none.
    size_t proper = 0;
    for (const auto& o : r.out) proper += o.start >= 0;
    EXPECT_EQ(proper, s.samples.size());
    ExpectIncreasingTimes(r.out);
  } else {
    std::vector<Received> tail;
    for (const auto& o : r.out)
      if (o.start >= 0) tail.push_back(o);
    // ToneFrequency measures only the middle half, so sound lost while the decoder finds its first
    // frame doesn't affect the result.
    EXPECT_NEAR(ToneFrequency(JoinPcm(tail), 2, 48000), 1000.0, 10.0);
  }
}

TEST_P(Damaged, DamagedAndCutSamplesDropFramesButTheStreamGoesOn) {
  Stream s = GetParam().make();
  ASSERT_FALSE(s.samples.empty());
  std::mt19937 rng(11);
  // Hits samples 3, 7, 11 and so on, leaving the first three whole. Samples 3, 11, 19 are cut in
  // half and 7, 15, 23 get scattered random bytes.
  for (size_t i = 3; i < s.samples.size(); i += 4) {
    auto& d = s.samples[i].data;
    if (i % 8 == 3) {
      d.resize(d.size() / 2);  // cut off
    } else {
      // The first 8 bytes stay as they are, so the damage falls behind the start of the sample.
      // The step is 1 to 64 bytes.
      for (size_t k = 8; k < d.size(); k += 1 + rng() % 64) d[k] = static_cast<uint8_t>(rng());
    }
  }
  const RunResult r = RunChain(s.type, s.samples, {Create(*GetParam().decoder)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream) << "the decoder must not hang";
  if (s.video) {
    EXPECT_LE(r.out.size(), s.samples.size());
    EXPECT_GE(r.out.size(), 3u) << "the undamaged pictures before the first damage at least";
    ExpectIncreasingTimes(r.out);
  } else {
    // Damaged audio frames play as silence or are skipped: the sound keeps about its length.
    const size_t got = JoinPcm(r.out).size() / 2;
    // The intact tone has 48000 frames per channel, so anything between 24000 and 96000 passes.
    EXPECT_GT(got, 48000u / 2);
    EXPECT_LT(got, 48000u * 2);
  }
}

// The table names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Decoders, Damaged, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

TEST(DecoderSeeking, TheOutputPinsPassSeekingOnToTheDemultiplexer) {
  for (const auto* c : {&kDamage[0], &kDamage[1], &kDamage[2], &kDamage[3]}) {
    SCOPED_TRACE(c->name);
    const Stream s = c->make();
    // The target of 5000000 is 0.5 s, which lies inside both the 1.2 s of video and the 1 s of
    // audio.
    const SeekResult r = SeekThroughChain(s.type, s.samples, {Create(*c->decoder)}, 5000000);
    EXPECT_EQ(r.durationResult, S_OK);
    EXPECT_EQ(r.duration, s.samples.back().stop);
    EXPECT_EQ(r.setResult, S_OK);
    EXPECT_EQ(r.sourceSaw, 5000000);
  }
}

TEST(StopDuringDelivery, ARunAfterAStopGivesTheWholeStreamAndNothingStale) {
  for (const auto* c : {&kDamage[0], &kDamage[1], &kDamage[2], &kDamage[3]}) {
    SCOPED_TRACE(c->name);
    const Stream s = c->make();
    const RunResult r = RunAfterStop(s.type, s.samples, {Create(*c->decoder)}, 60);
    ASSERT_HRESULT_SUCCEEDED(r.connect);
    EXPECT_TRUE(r.endOfStream);
    ASSERT_FALSE(r.out.empty());
    EXPECT_TRUE(r.out.front().discontinuity);
    ExpectIncreasingTimes(r.out);
    // A picture left over from the stopped run would show up as an extra sample or as a first
    // start other than 0.
    if (s.video) {
      EXPECT_EQ(r.out.size(), s.samples.size());
      EXPECT_EQ(r.out.front().start, 0);
    }
  }
}

TEST(StopDuringDelivery, StopsPromptlyWhileTheRendererIsSlow) {
  // The cases are picked by index, so reordering kDamage changes what is covered here. kDamage[2],
  // the Layer II decoder, is not in this list.
  for (const auto* c : {&kDamage[0], &kDamage[1], &kDamage[3]}) {
    SCOPED_TRACE(c->name);
    const Stream s = c->make();
    const long ms = StopWhileStreaming(s.type, s.samples, {Create(*c->decoder)}, 100);
    // A negative result means there was no stop to time, and it would otherwise pass the upper
    // limit below.
    ASSERT_GE(ms, 0) << "the graph did not run";
    EXPECT_LT(ms, 3000);
  }
}

}  // namespace
