// The MPEG-2 row.
#include <chrono>
#include <cstdint>
#include <vector>

#include "media/mpeg2v/encoder.h"

namespace {
struct Sink : kmedia::EncodedPictureSink {
  bool on_picture(const kmedia::EncodedPicture&) override { return true; }
};
}  // namespace

// Seconds to code n frames of 1920x1080 at 60 frames/s with the filter's settings.
double TimeMpeg2(const std::vector<std::vector<uint8_t>>& pictures, int n) {
  kmedia::Mpeg2EncoderConfig c;
  c.width = 1920;
  c.height = 1080;
  c.frame_rate_num = 60;
  c.frame_rate_den = 1;
  Sink sink;
  kmedia::Mpeg2VideoEncoder enc;
  if (enc.open(c, sink) != kmedia::VideoEncodeStatus::ok) return -1;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) enc.encode(pictures[i % pictures.size()].data(), 1920 * 2);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
