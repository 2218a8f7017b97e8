// The audio decoders in real graphs: our encoders' tone comes back as long as it went in (to
// the coding frame), at the right pitch and with continuous times; ffmpeg's Layer II decodes
// as ffmpeg decodes it; DVD LPCM comes out sample for sample.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmreg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "codecs.h"
#include "decoder_harness.h"
#include "media/mpegps/lpcm.h"
#include "streams.h"

namespace {

using namespace dectest;
namespace kc = kestrel_codecs;

// Times run on without gaps or overlaps (to the 100 ns rounding of each sample's ends).
void ExpectContinuous(const std::vector<Received>& out) {
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_EQ(out[i].timeResult, S_OK);
    EXPECT_LE(std::llabs(out[i].start - out[i - 1].stop), 1) << "sample " << i;
    EXPECT_GT(out[i].stop, out[i].start);
  }
}

const WAVEFORMATEX* Wave(const dsk::MediaType& mt) {
  return mt.cbFormat >= sizeof(WAVEFORMATEX) ? reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat) : nullptr;
}

struct AudioTrip {
  const char* name;
  const CLSID* encoder;
  const CLSID* decoder;
  const wchar_t* outPin;
  int rate, channels;
  int unit;          // samples per channel of one coded frame
  // Stamp of the first decoded sample, in samples: the encoders stamp their frames so that
  // decoded sound lines up with its input (Layer II's filter bank delays it by 481 samples;
  // AAC's priming frame only fills the decoder's overlap and gives no sound).
  int leadSamples;
  int tailFrames;    // at most this many frames more than the input
};

const AudioTrip kAudioTrips[] = {
    {"layer2_48k_stereo", &kc::kLayer2EncoderClsid, &kc::kMpegAudioDecoderClsid, kc::kMpegAudioDecoderOutPin, 48000, 2,
     1152, -481, 2},
    {"layer2_44k1_mono", &kc::kLayer2EncoderClsid, &kc::kMpegAudioDecoderClsid, kc::kMpegAudioDecoderOutPin, 44100, 1,
     1152, -481, 2},
    {"aac_48k_stereo", &kc::kAacEncoderClsid, &kc::kMp4AudioDecoderClsid, kc::kMp4AudioDecoderOutPin, 48000, 2, 1024, 0, 1},
    {"aac_32k_mono", &kc::kAacEncoderClsid, &kc::kMp4AudioDecoderClsid, kc::kMp4AudioDecoderOutPin, 32000, 1, 1024, 0, 1},
};

class AudioEncoderToDecoder : public testing::TestWithParam<AudioTrip> {};

TEST_P(AudioEncoderToDecoder, TheToneComesBackWholeAtItsPitch) {
  const AudioTrip& c = GetParam();
  const int frames = c.rate;  // one second
  const auto pcm = Tone(c.rate, c.channels, frames, 1000);
  const Encoded enc = Encode(*c.encoder, dsk::MakePcmType(c.rate, 16, c.channels), PcmSamples(pcm, c.rate, c.channels, c.rate / 25));
  ASSERT_HRESULT_SUCCEEDED(enc.hr);
  ASSERT_FALSE(enc.samples.empty());
  ComPtr<IBaseFilter> decoder = Create(*c.decoder);
  ASSERT_TRUE(FindPin(decoder.Get(), c.outPin));
  const RunResult r = RunChain(enc.type, enc.samples, {decoder});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream);
  const WAVEFORMATEX* wf = Wave(r.outType);
  ASSERT_TRUE(wf);
  EXPECT_EQ(wf->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wf->wBitsPerSample, 16);
  EXPECT_EQ(static_cast<int>(wf->nSamplesPerSec), c.rate);
  EXPECT_EQ(wf->nChannels, c.channels);
  const auto out = JoinPcm(r.out);
  const long got = static_cast<long>(out.size() / c.channels);
  // All of the input, rounded up to whole coding frames (and the one frame the Layer II
  // encoder adds to cover its filter bank's delay).
  EXPECT_GE(got, frames);
  EXPECT_LT(got, frames + c.unit * c.tailFrames);
  EXPECT_NEAR(ToneFrequency(out, c.channels, c.rate), 1000.0, 10.0);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.front().start, static_cast<REFERENCE_TIME>(c.leadSamples) * 10000000 / c.rate);
  ExpectContinuous(r.out);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioEncoderToDecoder, testing::ValuesIn(kAudioTrips),
                         [](const testing::TestParamInfo<AudioTrip>& i) { return std::string(i.param.name); });

TEST(FfmpegLayer2, DecodesAsFfmpegDoes) {
  const auto es = ReadFileBytes(FixtureDir() + L"tone.mp2");
  const auto ref = ReadFileBytes(FixtureDir() + L"tone.pcm");
  ASSERT_FALSE(es.empty()) << "the native fixture did not run";
  const auto samples = SplitLayer2(es, 3);
  const RunResult r = RunChain(Layer2Type(48000, 2, 192), samples, {Create(kc::kMpegAudioDecoderClsid)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream);
  const auto out = JoinPcm(r.out);
  ASSERT_EQ(out.size() * 2, ref.size()) << "as many samples as ffmpeg gives";
  const auto* want = reinterpret_cast<const int16_t*>(ref.data());
  double signal = 0, noise = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    signal += static_cast<double>(want[i]) * want[i];
    noise += (static_cast<double>(out[i]) - want[i]) * (static_cast<double>(out[i]) - want[i]);
  }
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 60.0) << "signal to difference in dB";
  EXPECT_EQ(r.out.front().start, 0);
  ExpectContinuous(r.out);
}

TEST(FfmpegLayer2, PacketsCutAnywhereKeepTheSoundOnItsTimes) {
  // 1000-byte packets, each stamped with the time of the first frame that starts in it.
  const auto es = ReadFileBytes(FixtureDir() + L"tone.mp2");
  ASSERT_FALSE(es.empty()) << "the native fixture did not run";
  const auto frames = SplitLayer2(es, 1);
  std::vector<size_t> starts;
  size_t at = 0;
  for (const auto& f : frames) starts.push_back(at), at += f.data.size();
  std::vector<TestSample> packets;
  size_t next = 0;
  for (size_t pos = 0; pos < es.size(); pos += 1000) {
    TestSample t;
    const size_t end = std::min(es.size(), pos + 1000);
    t.data.assign(es.begin() + static_cast<long>(pos), es.begin() + static_cast<long>(end));
    while (next < starts.size() && starts[next] < pos) ++next;
    t.timed = next < starts.size() && starts[next] < end;
    // Half a second on: the clock must follow the times, not count from zero.
    if (t.timed) t.start = frames[next].start + 5000000, t.stop = t.start + 1;
    packets.push_back(std::move(t));
  }
  const RunResult r = RunChain(Layer2Type(48000, 2, 192), packets, {Create(kc::kMpegAudioDecoderClsid)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.front().start, 5000000);
  EXPECT_EQ(JoinPcm(r.out).size(), frames.size() * 1152 * 2);
  ExpectContinuous(r.out);
}

// DVD LPCM as the program stream demultiplexer gives it: big-endian payload, no headers.
struct LpcmCase {
  const char* name;
  int rate, channels, bits;
};
const LpcmCase kLpcm[] = {{"s16_48k_stereo", 48000, 2, 16}, {"s24_48k_stereo", 48000, 2, 24}, {"s16_96k_mono", 96000, 1, 16}};

class Lpcm : public testing::TestWithParam<LpcmCase> {};

TEST_P(Lpcm, ComesOutSampleForSampleAtTheInputTimes) {
  const LpcmCase& c = GetParam();
  const kmedia::LpcmFormat f{c.rate, c.channels, c.bits};
  const int frames = c.rate / 2;
  const auto pcm = Tone(c.rate, c.channels, frames, 1000);
  // Packets of an odd size, as packs cut them: a group may straddle two samples.
  std::vector<uint8_t> bytes;
  if (c.bits == 16) {
    ASSERT_EQ(kmedia::pack_lpcm_16(f, pcm, bytes), kmedia::LpcmStatus::ok);
  } else {
    std::vector<int32_t> wide(pcm.begin(), pcm.end());
    for (auto& v : wide) v = v * 256 + 0x7f;  // rounds back to v
    ASSERT_EQ(kmedia::pack_lpcm_24(f, wide, bytes), kmedia::LpcmStatus::ok);
  }
  const size_t bytesPerFrame = static_cast<size_t>(c.channels) * c.bits / 8;
  std::vector<TestSample> samples;
  for (size_t at = 0; at < bytes.size(); at += 2011) {
    TestSample s;
    s.data.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 2011)));
    // The time of the sample's first whole sample.
    const size_t first = (at + bytesPerFrame - 1) / bytesPerFrame;
    s.start = static_cast<REFERENCE_TIME>(first) * 10000000 / c.rate;
    s.stop = s.start + 1;
    s.timed = at % (2011 * 3) == 0;  // some packets carry no time
    samples.push_back(std::move(s));
  }
  dsk::MediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_DVD_LPCM_AUDIO;
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormat(sizeof(WAVEFORMATEX)));
  wf->wFormatTag = WAVE_FORMAT_PCM;
  wf->nChannels = static_cast<WORD>(c.channels);
  wf->nSamplesPerSec = static_cast<DWORD>(c.rate);
  wf->wBitsPerSample = static_cast<WORD>(c.bits);
  wf->nBlockAlign = static_cast<WORD>(bytesPerFrame);
  wf->nAvgBytesPerSec = wf->nBlockAlign * wf->nSamplesPerSec;
  const RunResult r = RunChain(mt, samples, {Create(kc::kMpegAudioDecoderClsid)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream);
  const auto out = JoinPcm(r.out);
  ASSERT_EQ(out.size(), pcm.size());
  EXPECT_EQ(out, pcm);
  EXPECT_EQ(r.out.front().start, 0);
  ExpectContinuous(r.out);
}

INSTANTIATE_TEST_SUITE_P(Formats, Lpcm, testing::ValuesIn(kLpcm),
                         [](const testing::TestParamInfo<LpcmCase>& i) { return std::string(i.param.name); });

}  // namespace
