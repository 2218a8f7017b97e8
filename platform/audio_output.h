// The sound device of the audio renderers: waveOut through the wave mapper, with a model of
// what has really been played. A device never plays faster than real time, so the played
// position is the device's own, held back to the time that has passed while it had sound
// to play: a sink that takes sound at once (a null device) still plays in real time, and
// without any device the output consumes its sound the same way.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "audio_format.h"
#include "dshowkit/com.h"

namespace kplat {

class AudioOutput {
public:
  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the device for fmt, paused; without a device that takes fmt the output plays
  // into nothing at the same pace. Any earlier session is closed first.
  void Open(const AudioFormat& fmt);
  void Close();
  bool IsOpen();
  bool HasDevice();

  // Queues whole frames of sound (the bytes are taken over).
  void Write(std::vector<BYTE>&& data);
  void Pause();
  void Restart();
  // Discards every queued frame at once; the device stays paused or playing as it was.
  void Reset();
  // Device volume: left channel in the low word, right in the high word (0..0xFFFF each).
  void SetVolume(DWORD leftRight);

  struct Status {
    int64_t written = 0;  // frames queued in this session
    int64_t played = 0;   // frames played of them
    bool playing = false; // open, not paused, with sound still to play
  };
  Status Poll();
  // Duration of the queued frames not yet played (100 ns units).
  REFERENCE_TIME Unplayed();

  // A time (100 ns units) that advances with the sound played while the output plays and
  // with the system time while it does not; it never goes back.
  REFERENCE_TIME ClockTime();

  // Frees the buffers the device has finished with.
  void Reclaim();
  // Signalled (auto reset) whenever the device finishes a buffer.
  HANDLE DoneEvent() const { return done_; }

private:
  struct Buffer {
    WAVEHDR header{};
    std::vector<BYTE> data;
  };
  // Brings the played position and the clock up to now; lock_ held.
  void UpdateLocked();
  void ReadDevicePositionLocked(REFERENCE_TIME sys);
  void ReclaimLocked(bool all);

  dsk::CritSec lock_;
  HANDLE done_ = nullptr;
  HWAVEOUT device_ = nullptr;
  bool open_ = false;
  bool paused_ = true;
  AudioFormat format_;
  std::deque<std::unique_ptr<Buffer>> buffers_;
  DWORD volume_ = 0xFFFFFFFF;

  int64_t written_ = 0;
  int64_t played_ = 0;
  double virtualPlayed_ = 0;     // frames real time allowed to play
  int64_t devicePlayed_ = 0;     // the device's own count, continued across resets
  uint32_t deviceRaw_ = 0;       // last raw position it reported
  REFERENCE_TIME deviceMoved_ = 0;  // system time of its last change
  REFERENCE_TIME lastSys_ = 0;
  REFERENCE_TIME clock_ = 0;
  bool wasPlaying_ = false;
};

// System time in 100 ns units (performance counter).
REFERENCE_TIME SystemTime100ns();

// waveOut volume for an IBasicAudio volume and balance (hundredths of a decibel).
DWORD DeviceVolume(long volume, long balance);

}  // namespace kplat
