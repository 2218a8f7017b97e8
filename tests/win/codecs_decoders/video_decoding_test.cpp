// The video decoders in real graphs: our encoders' streams and ffmpeg's MPEG-2 with B pictures
// decode to the right pictures at the input's times, through the board's VidProc as the
// program's playback wires them; a flush in the middle restarts cleanly at the next sync point.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board.h"
#include "codecs.h"
#include "decoder_harness.h"
#include "streams.h"

namespace {

using namespace dectest;
namespace kc = kestrel_codecs;

struct RoundTrip {
  const char* name;
  const CLSID* encoder;
  const CLSID* decoder;
  const wchar_t* inPin;
  const wchar_t* outPin;
  int width, height;
  REFERENCE_TIME avg;
  int frames;
  double minPsnr;
};

const RoundTrip kRoundTrips[] = {
    {"mpeg2_720x480", &kc::kMpeg2EncoderClsid, &kc::kMpegVideoDecoderClsid, kc::kMpegVideoDecoderInPin,
     kc::kMpegVideoDecoderOutPin, 720, 480, 333667, 24, 32.0},
    {"mpeg2_1920x1080", &kc::kMpeg2EncoderClsid, &kc::kMpegVideoDecoderClsid, kc::kMpegVideoDecoderInPin,
     kc::kMpegVideoDecoderOutPin, 1920, 1080, 166833, 6, 32.0},
    {"avc_640x360", &kc::kAvcEncoderClsid, &kc::kMp4VideoDecoderClsid, kc::kMp4VideoDecoderInPin,
     kc::kMp4VideoDecoderOutPin, 640, 360, 400000, 24, 32.0},
    {"avc_1920x1080", &kc::kAvcEncoderClsid, &kc::kMp4VideoDecoderClsid, kc::kMp4VideoDecoderInPin,
     kc::kMp4VideoDecoderOutPin, 1920, 1080, 166667, 6, 32.0},
};

class EncoderToDecoder : public testing::TestWithParam<RoundTrip> {};

TEST_P(EncoderToDecoder, EveryPictureComesBackAtItsTimeThroughVidProc) {
  const RoundTrip& c = GetParam();
  const auto frames = PatternFrames(c.width, c.height, c.avg, c.frames);
  const Encoded enc = Encode(*c.encoder, Yuy2Type(c.width, c.height, c.avg), frames, 10);
  ASSERT_HRESULT_SUCCEEDED(enc.hr);
  ASSERT_EQ(enc.samples.size(), frames.size());

  ComPtr<IBaseFilter> decoder = Create(*c.decoder), vidproc = Create(kestrel_board::kVidProcClsid);
  ASSERT_TRUE(decoder && vidproc);
  ASSERT_TRUE(FindPin(decoder.Get(), c.inPin)) << "no input pin of that name";
  ASSERT_TRUE(FindPin(decoder.Get(), c.outPin)) << "no output pin of that name";
  const RunResult r = RunChain(enc.type, enc.samples, {decoder, vidproc});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream);
  EXPECT_EQ(r.outType.subtype, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(r.out.size(), frames.size()) << "every picture, the reorder delay drained at the end";
  for (size_t i = 0; i < r.out.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    ASSERT_EQ(r.out[i].data.size(), frames[i].data.size());
    EXPECT_GE(LumaPsnr(r.out[i].data.data(), frames[i].data.data(), frames[i].data.size()), c.minPsnr);
    EXPECT_EQ(r.out[i].timeResult, S_OK);
    EXPECT_EQ(r.out[i].start, frames[i].start);
    EXPECT_EQ(r.out[i].stop, frames[i].start + c.avg);
  }
  EXPECT_TRUE(r.out.front().discontinuity);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncoderToDecoder, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

// ffmpeg's MPEG-2 stream (B pictures, open GOPs) and ffmpeg's decode of it.
class FfmpegMpeg2 : public testing::Test {
protected:
  static constexpr int kW = 352, kH = 288, kFrames = 60;
  static constexpr REFERENCE_TIME kAvg = 400000;
  void SetUp() override {
    es_ = ReadFileBytes(FixtureDir() + L"bframes.m2v");
    reference_ = ReadFileBytes(FixtureDir() + L"bframes.yuy2");
    ASSERT_FALSE(es_.empty()) << "the native fixture did not run";
    ASSERT_EQ(reference_.size(), static_cast<size_t>(kW) * kH * 2 * kFrames);
    pictures_ = SplitMpeg2Pictures(es_, kAvg);
    ASSERT_EQ(pictures_.size(), static_cast<size_t>(kFrames));
  }
  // The reference picture shown at this time.
  const uint8_t* ReferenceAt(REFERENCE_TIME t) const {
    const size_t index = static_cast<size_t>(t / kAvg);
    return index < kFrames ? reference_.data() + index * kW * kH * 2 : nullptr;
  }
  void ExpectMatchesReference(const Received& got) const {
    const uint8_t* want = ReferenceAt(got.start);
    ASSERT_TRUE(want) << "time " << got.start << " is outside the stream";
    ASSERT_EQ(got.data.size(), static_cast<size_t>(kW) * kH * 2);
    EXPECT_GE(LumaPsnr(got.data.data(), want, got.data.size()), 40.0) << "at " << got.start;
  }
  std::vector<uint8_t> es_, reference_;
  std::vector<TestSample> pictures_;
};

TEST_F(FfmpegMpeg2, DecodesInDisplayOrderLikeFfmpeg) {
  const RunResult r = RunChain(Mpeg2Type(kW, kH, kAvg, {}), pictures_, {Create(kc::kMpegVideoDecoderClsid)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream);
  ASSERT_EQ(r.out.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < r.out.size(); ++i) {
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(r.out[i].start, static_cast<REFERENCE_TIME>(i) * kAvg);
    ExpectMatchesReference(r.out[i]);
  }
}

TEST_F(FfmpegMpeg2, PicturesWithoutTimesAreGivenInterpolatedOnes) {
  // As a demultiplexer stamps only the samples that start a packet with a time.
  auto samples = pictures_;
  for (size_t i = 0; i < samples.size(); ++i)
    if (i % 3 != 0) samples[i].timed = false;
  const RunResult r = RunChain(Mpeg2Type(kW, kH, kAvg, {}), samples, {Create(kc::kMpegVideoDecoderClsid)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  ASSERT_EQ(r.out.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < r.out.size(); ++i) EXPECT_EQ(r.out[i].start, static_cast<REFERENCE_TIME>(i) * kAvg) << i;
}

TEST_F(FfmpegMpeg2, PacketsCutAnywhereCarryTheTimeOfTheFirstPictureStartingInThem) {
  // As program stream packets cut the stream: 2 KB each, stamped only where a picture starts.
  std::vector<size_t> starts;
  size_t at = 0;
  for (const auto& p : pictures_) starts.push_back(at), at += p.data.size();
  std::vector<TestSample> packets;
  size_t next = 0;
  for (size_t pos = 0; pos < es_.size(); pos += 2048) {
    TestSample t;
    const size_t end = std::min(es_.size(), pos + 2048);
    t.data.assign(es_.begin() + static_cast<long>(pos), es_.begin() + static_cast<long>(end));
    while (next < starts.size() && starts[next] < pos) ++next;
    t.timed = next < starts.size() && starts[next] < end;
    if (t.timed) t.start = pictures_[next].start, t.stop = t.start + 1;
    packets.push_back(std::move(t));
  }
  const RunResult r = RunChain(Mpeg2Type(kW, kH, kAvg, {}), packets, {Create(kc::kMpegVideoDecoderClsid)});
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  ASSERT_EQ(r.out.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < r.out.size(); ++i) {
    EXPECT_EQ(r.out[i].start, static_cast<REFERENCE_TIME>(i) * kAvg) << i;
    ExpectMatchesReference(r.out[i]);
  }
}

TEST_F(FfmpegMpeg2, AFlushInTheMiddleRestartsAtTheNextIPictureWithNoGarbage) {
  // Decode order index 25 lies just after an I picture: nothing decodes until the next one;
  // the B pictures shown before it need the GOP before and are dropped.
  FeedPlan plan;
  plan.flushAt = 20;
  plan.resumeAt = 25;
  // The format carries the sequence header and its extension: all before the first GOP header.
  size_t gop = 4;
  while (gop + 4 < es_.size() && !(es_[gop] == 0 && es_[gop + 1] == 0 && es_[gop + 2] == 1 && es_[gop + 3] == 0xB8)) ++gop;
  const std::vector<uint8_t> seq(es_.begin(), es_.begin() + static_cast<long>(gop));
  const RunResult r = RunChain(Mpeg2Type(kW, kH, kAvg, seq), pictures_, {Create(kc::kMpegVideoDecoderClsid)}, plan);
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream);
  std::vector<const Received*> after;
  REFERENCE_TIME last = -1;
  for (const auto& o : r.out) {
    ExpectMatchesReference(o);
    if (!o.afterFlush) {
      EXPECT_GT(o.start, last);
      last = o.start;
      continue;
    }
    after.push_back(&o);
  }
  // The first I picture from the resume point on, and every picture shown from it on.
  size_t intra = static_cast<size_t>(plan.resumeAt);
  while (intra < pictures_.size() && !pictures_[intra].sync) ++intra;
  ASSERT_LT(intra, pictures_.size());
  const REFERENCE_TIME shown = pictures_[intra].start;
  size_t expected = 0;
  for (size_t i = intra; i < pictures_.size(); ++i) expected += pictures_[i].start >= shown;
  ASSERT_EQ(after.size(), expected);
  EXPECT_EQ(after.front()->start, shown);
  EXPECT_TRUE(after.front()->discontinuity);
  for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i]->start, after[i - 1]->start + kAvg);
}

TEST(AvcFlush, DecodingStartsAgainAtTheNextIdrPicture) {
  constexpr int kW = 320, kH = 240, kFrames = 30, kGop = 10;
  constexpr REFERENCE_TIME kAvg = 400000;
  const auto frames = PatternFrames(kW, kH, kAvg, kFrames);
  const Encoded enc = Encode(kc::kAvcEncoderClsid, Yuy2Type(kW, kH, kAvg), frames, kGop);
  ASSERT_HRESULT_SUCCEEDED(enc.hr);
  ASSERT_EQ(enc.samples.size(), static_cast<size_t>(kFrames));
  FeedPlan plan;
  plan.flushAt = 7;
  plan.resumeAt = 13;  // P pictures of the second GOP: dropped until the IDR picture at 20
  const RunResult r = RunChain(enc.type, enc.samples, {Create(kc::kMp4VideoDecoderClsid)}, plan);
  ASSERT_HRESULT_SUCCEEDED(r.connect);
  EXPECT_TRUE(r.endOfStream);
  size_t before = 0, after = 0;
  for (const auto& o : r.out) {
    const size_t index = static_cast<size_t>(o.start / kAvg);
    ASSERT_LT(index, frames.size());
    EXPECT_GE(LumaPsnr(o.data.data(), frames[index].data.data(), o.data.size()), 32.0) << "picture " << index;
    if (o.afterFlush) {
      EXPECT_GE(index, static_cast<size_t>(2 * kGop));
      ++after;
    } else {
      ++before;
    }
  }
  // Decoding runs ahead of delivery: the last pictures before the flush may be dropped by it.
  EXPECT_GE(before, 4u);
  EXPECT_LE(before, 7u);
  EXPECT_EQ(after, static_cast<size_t>(kFrames - 2 * kGop));
}

}  // namespace
