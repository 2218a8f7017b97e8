// Decoding speed behind the decoder filters at 1920x1080 60 frames/s: MPEG-2 and H.264 streams
// made by our own encoders with the filters' settings, decoded to YUY2 as the filters do.
// Builds natively (bench/decoders) and for Windows (bench/win/decoders, run under Wine).
//   bench_decoders [frames]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/h264/h264_decoder.h"
#include "media/h264/h264_encoder.h"

namespace kmedia {
class Mpeg2VideoDecoder;
}

// The MPEG-2 part lives in its own file: its headers and the H.264 ones both name FieldOrder.
double Mpeg2DecodeFps(const std::vector<std::vector<uint8_t>>& frames, int width, int height, int threads,
                      double& mbits);
std::vector<uint8_t> BenchScene(int width, int height, int frame);

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080;

struct Units : kmedia::H264AccessUnitSink {
  std::vector<std::vector<uint8_t>> units;
  bool on_access_unit(const kmedia::H264AccessUnit& u) override {
    units.emplace_back(u.data.begin(), u.data.end());
    return true;
  }
};

struct Count : kmedia::Yuy2FrameSink {
  int frames = 0;
  bool on_frame(const kmedia::Yuy2Frame&) override { return ++frames, true; }
};

double H264DecodeFps(const std::vector<std::vector<uint8_t>>& frames, double& mbits) {
  kmedia::H264EncoderConfig c;
  c.width = kW;
  c.height = kH;
  c.fps_num = 60;
  c.fps_den = 1;
  c.framing = kmedia::NalFraming::length_prefixed;
  c.threads = 1;  // as the filter codes: one slice per picture
  kmedia::H264Encoder enc;
  Units units;
  if (enc.open(c, &units) != kmedia::H264Error::none) return 0;
  for (size_t i = 0; i < frames.size(); ++i) enc.encode(frames[i].data(), kW * 2, static_cast<int64_t>(i));
  size_t bytes = 0;
  for (const auto& u : units.units) bytes += u.size();
  mbits = bytes * 8.0 / 1e6 * 60 / frames.size();
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    kmedia::H264Decoder dec;
    Count sink;
    dec.set_sink(&sink);
    const auto t0 = Clock::now();
    for (size_t i = 0; i < units.units.size(); ++i)
      dec.decode_length_prefixed(units.units[i], 4, static_cast<int64_t>(i));
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    if (sink.frames != static_cast<int>(frames.size())) return 0;
    best = std::max(best, sink.frames / dt);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) frames.push_back(BenchScene(kW, kH, i));
  std::printf("1920x1080, %d frames; real time is 60 frames/s\n", count);
  double mbits = 0;
  for (int threads : {1, 2, 0}) {
    const double fps = Mpeg2DecodeFps(frames, kW, kH, threads, mbits);
    std::printf("MPEG-2 decode, %s   %7.1f frames/s  (%.1fx real time, stream %.1f Mbit/s)\n",
                threads == 0 ? "all cores" : threads == 1 ? "1 thread " : "2 threads", fps, fps / 60, mbits);
  }
  const double fps = H264DecodeFps(frames, mbits);
  // One slice per picture (as the encoder filter codes): the decoder's own threads deblock and
  // build the half-sample planes beside the slice decoding.
  std::printf("H.264 decode, one slice     %7.1f frames/s  (%.1fx real time, stream %.1f Mbit/s)\n", fps, fps / 60, mbits);
  return 0;
}
