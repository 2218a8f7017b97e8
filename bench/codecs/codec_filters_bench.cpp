// Real-time factor (coding speed over the stream's rate) of each encoder behind the codec
// filters, at 1920x1080 60 frames/s and 48 kHz stereo, with the filters' settings.
//   bench_codec_filters [frames]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "media/aac/encoder.h"
#include "media/h264/h264_encoder.h"
#include "media/jpeg/jpeg_encoder.h"
#include "media/mpa/layer2_encoder.h"
#include "tests/media/support/oracle.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = 1920, kH = 1080, kFps = 60;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The factor is the measured rate over the rate the stream needs: 120 frames in 1 s are 120 per
// second, and against 60 frames/s that gives 2.00. The audio rows pass seconds of sound as units
// and 1 as the needed rate.
void Report(const char* name, int units, double unitsPerSecond, double seconds) {
  const double rate = units / seconds;
  std::printf("%-34s %8.1f /s   real-time factor %6.2f\n", name, rate, rate / unitsPerSecond);
}

// Adds up sizes and keeps no data, so storing the stream does not weigh on the encoder's time.
struct NullSink : kmedia::H264AccessUnitSink {
  size_t bytes = 0;
  bool on_access_unit(const kmedia::H264AccessUnit& u) override {
    bytes += u.data.size();
    return true;
  }
};

struct Layer2Sink : kmedia::mpa::PacketSink {
  bool on_packet(std::span<const uint8_t>, int64_t) override { return true; }
};

}  // namespace

// Defined in mpeg2_part.cpp. It has to stay outside the unnamed namespace, or the linker could not
// join the two files.
double TimeMpeg2(const std::vector<std::vector<uint8_t>>& pictures, int n);

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max turns that into 10 frames, so the
  // divisions by time and count have something to work on.
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;
  std::vector<std::vector<uint8_t>> pictures;
  // Eight different pictures are made before any clock starts and then used in turn through i % 8.
  // Making them costs no measured time, and neighbouring frames differ.
  for (int i = 0; i < 8; ++i) pictures.push_back(ktest::make_yuy2_pattern(kW, kH, i));
  std::printf("%d frames of 1920x1080, %u hardware threads\n", frames, std::thread::hardware_concurrency());

  {  // MJPEG: quality 75, progressive, at most 8 band threads (as the filter)
    kmedia::jpeg::JpegEncoder enc;
    kmedia::jpeg::EncoderConfig c;
    c.width = kW;
    c.height = kH;
    // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1 thread,
    // and a 16-thread machine gets 8.
    c.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    enc.configure(c);
    std::vector<uint8_t> out;
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) enc.encode(pictures[i % 8].data(), kW * 2, out);
    Report("MJPEG (q75)", frames, kFps, Seconds(t0, Clock::now()));
  }
  for (int threads : {1, 0}) {  // H.264: the filter uses one thread (see its source)
    kmedia::H264Encoder enc;
    kmedia::H264EncoderConfig c;
    c.width = kW;
    c.height = kH;
    c.fps_num = kFps;
    c.threads = threads;
    c.framing = kmedia::NalFraming::length_prefixed;
    NullSink sink;
    if (enc.open(c, &sink) != kmedia::H264Error::none) return 1;
    // Half the frames are coded here, but at least 10: 120 gives 60. Report must get n rather than
    // frames, or the rate would come out wrong.
    const int n = std::max(10, frames / 2);
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) enc.encode(pictures[i % 8].data(), kW * 2, i);
    Report(threads == 1 ? "H.264 (1 thread, as the filter)" : "H.264 (all cores)", n, kFps, Seconds(t0, Clock::now()));
  }
  {  // MPEG-2: default rate for the size, all cores (as the filter)
    const double t = TimeMpeg2(pictures, frames);
    // TimeMpeg2 returns -1 when its encoder does not open; the row is then left out and the others
    // still run.
    if (t > 0) Report("MPEG-2 (all cores, as the filter)", frames, kFps, t);
  }
  {  // AAC-LC 192 kbit/s stereo
    kmedia::aac::AacEncoder enc;
    kmedia::aac::AacEncoderConfig c;
    enc.open(c);
    // One second of 48 kHz sound at 4 bytes per stereo frame, 192000 bytes, so each encode call
    // below stands for one second.
    std::vector<uint8_t> pcm(48000 * 4);
    // The loop runs over 96000 single samples, so left and right take alternate points of one sine
    // wave. Each sample is stored low byte first: -2 becomes FE FF.
    for (size_t i = 0; i < pcm.size() / 2; ++i) {
      const int16_t v = static_cast<int16_t>(6000 * std::sin(i * 0.05));
      pcm[2 * i] = static_cast<uint8_t>(v), pcm[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    std::vector<kmedia::aac::AacPacket> out;
    const int seconds = 10;
    const auto t0 = Clock::now();
    for (int s = 0; s < seconds; ++s) {
      enc.encode(pcm, out);
      out.clear();
    }
    Report("AAC-LC 192k (seconds of sound)", seconds, 1, Seconds(t0, Clock::now()));
  }
  {  // Layer II 256 kbit/s stereo
    kmedia::mpa::Layer2Encoder enc;
    kmedia::mpa::EncoderConfig c;
    enc.configure(c);
    std::vector<uint8_t> pcm(48000 * 4, 0);
    // Only the high byte of each sample is set and the low one stays 0, so the values are
    // multiples of 256 up to 20 * 256 = 5120. A rounded -1 is stored as FF, which reads back as
    // -256.
    for (size_t i = 0; i < pcm.size(); i += 2) pcm[i + 1] = static_cast<uint8_t>(std::lround(20 * std::sin(i * 0.01)));
    Layer2Sink sink;
    const int seconds = 10;
    const auto t0 = Clock::now();
    for (int s = 0; s < seconds; ++s) enc.encode(pcm, sink);
    Report("Layer II 256k (seconds of sound)", seconds, 1, Seconds(t0, Clock::now()));
  }
  return 0;
}
