// The sound formats the audio renderers play: integer PCM of 8, 16, 24 or 32 bits (plain or
// WAVE_FORMAT_EXTENSIBLE) and 32-bit float, any rate and channel count.
#pragma once

#include <windows.h>
#include <mmreg.h>
#include <strmif.h>

#include <cstdint>

namespace kplat {

struct AudioFormat {
  WAVEFORMATEXTENSIBLE wave{};  // what waveOutOpen gets (Format alone unless extensible)
  uint32_t rate = 0;            // frames per second
  uint32_t frameBytes = 0;      // nBlockAlign
  uint16_t channels = 0;
  uint16_t containerBits = 0;
  bool isFloat = false;

  bool Valid() const { return rate != 0 && frameBytes != 0; }
  // Frames in a byte count (whole frames only).
  int64_t FramesIn(int64_t bytes) const { return frameBytes ? bytes / frameBytes : 0; }
  // Duration of a frame count in 100 ns units, and back (rounded down).
  int64_t FramesToTime(int64_t frames) const { return rate ? frames * 10000000 / rate : 0; }
  int64_t TimeToFrames(int64_t time) const { return time * rate / 10000000; }
  // The byte value of silence (unsigned 8-bit PCM is centred on 0x80).
  BYTE SilenceByte() const { return (!isFloat && containerBits == 8) ? 0x80 : 0x00; }
};

// Reads a media type the renderers can play into out; false when it is not one.
bool DescribeAudio(const AM_MEDIA_TYPE& mt, AudioFormat& out);

}  // namespace kplat
