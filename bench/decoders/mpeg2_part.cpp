/*
 * Makes synthetic YUY2 pictures and measures how fast the MPEG-2 decoder turns their coded form
 * back into frames. The pictures are coded on the first measuring call and kept in a static list,
 * so later calls with other thread counts decode the same stream. Each call then decodes that list
 * three times with a new decoder and returns the best rate, or 0 when coding cannot start or the
 * number of decoded frames is wrong.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "media/mpeg2v/decoder.h"
#include "media/mpeg2v/encoder.h"

std::vector<uint8_t> BenchScene(int w, int h, int frame) {
  // A panning texture with a moving box and a little noise, like camera content.
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 2);
  // The noise starts from the frame number alone, so a frame comes out the same in every run. The
  // unsigned arithmetic is meant to wrap.
  uint32_t seed = 12345u + static_cast<uint32_t>(frame) * 2654435761u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int sx = x + frame * 3, sy = y + frame;
      seed = seed * 1103515245u + 12345u;
      // Squares of 32 pixels alternate between 50 and 130, the texture adds 0 to 23 and the top
      // two bits of seed add 0 to 3. The sum is at most 156, so the box at 210 stands out
      // everywhere.
      int luma = 50 + ((sx >> 5) + (sy >> 5)) % 2 * 80 + ((sx * 7) ^ (sy * 3)) % 24 + static_cast<int>(seed >> 30);
      const int bx = (frame * 11) % w;
      if (x >= bx && x < bx + w / 10 && y >= h / 3 && y < h / 2) luma = 210;
      uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 2];
      p[0] = static_cast<uint8_t>(std::clamp(luma, 16, 235));
      // Even pixels carry the first chroma sample (113 to 144) and odd ones the second (112 to
      // 143), as YUY2 shares each pair between two pixels.
      p[1] = static_cast<uint8_t>((x & 1) ? 128 + (sy & 31) - 16 : 128 - (sx & 31) + 16);
    }
  return out;
}

namespace {
struct Pictures : kmedia::EncodedPictureSink {
  std::vector<std::vector<uint8_t>> units;
  bool on_picture(const kmedia::EncodedPicture& p) override {
    units.emplace_back(p.data.begin(), p.data.end());
    return true;
  }
};
struct Count : kmedia::DecodedFrameSink {
  int frames = 0;
  bool on_frame(const kmedia::DecodedFrame&) override { return ++frames, true; }
};
}  // namespace

double Mpeg2DecodeFps(const std::vector<std::vector<uint8_t>>& frames, int w, int h, int threads, double& mbits) {
  // Only emptiness is tested below, so every call must pass the same frames and size as the first.
  static Pictures pictures;  // encoded once for every thread count
  if (pictures.units.empty()) {
    kmedia::Mpeg2EncoderConfig c;
    c.width = w;
    c.height = h;
    c.frame_rate_num = 60;
    c.frame_rate_den = 1;
    kmedia::Mpeg2VideoEncoder enc;
    if (enc.open(c, pictures) != kmedia::VideoEncodeStatus::ok) return 0;
    for (const auto& f : frames) enc.encode(f.data(), static_cast<size_t>(w) * 2);
  }
  size_t bytes = 0;
  for (const auto& u : pictures.units) bytes += u.size();
  // Total megabits times 60 over the frame count: 2,500,000 bytes for 120 frames are 20 Mbit in 2
  // s, so 10 Mbit/s.
  mbits = bytes * 8.0 / 1e6 * 60 / frames.size();
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    kmedia::Mpeg2VideoDecoder dec(threads);
    Count sink;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& u : pictures.units) dec.decode(u, -1, sink);
    // Pictures the decoder still holds come out here, before the clock stops; without it they
    // would be missing from the count checked below.
    dec.flush(sink);
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (sink.frames != static_cast<int>(frames.size())) return 0;
    best = std::max(best, sink.frames / dt);
  }
  return best;
}
