/*
 * Feeds PCM buffers to a waveOut device and tracks the frames played, plus a clock that follows
 * the sound while it plays and the system time otherwise. UpdateLocked() brings both up to date;
 * opening, closing, writing, pausing, restarting and resetting call it before they change the
 * state, so elapsed time is counted under the old one. Without a device the frame count runs on
 * system time alone, so playback still reaches its end.
 */
#include "audio_output.h"

#include <algorithm>
#include <cmath>

namespace kplat {
namespace {

// The device reports its position in steps of its period; between steps the position is
// carried on with the time that passed, up to this much.
constexpr REFERENCE_TIME kCarryOn = 400000;  // 40 ms
// A device whose position has not moved for this long while it had sound is not followed
// any more (it would hold the clock and the end of the stream forever).
constexpr REFERENCE_TIME kStalled = 5000000;  // 500 ms

WORD Amplitude(long hundredthsDb) {
  if (hundredthsDb <= -10000) return 0;
  if (hundredthsDb >= 0) return 0xFFFF;
  // Turns hundredths of a decibel into an amplitude: -600 gives 10^-0.3 x 65535 = 32845.
  const double a = std::pow(10.0, hundredthsDb / 2000.0) * 65535.0;
  return static_cast<WORD>(std::lround(a));
}

}  // namespace

REFERENCE_TIME SystemTime100ns() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  // Whole seconds and the remainder are scaled apart: at 10 MHz the plain product of counter and
  // 10,000,000 would overflow 64 bits after about 25 hours.
  return (c.QuadPart / frequency) * 10000000 + (c.QuadPart % frequency) * 10000000 / frequency;
}

DWORD DeviceVolume(long volume, long balance) {
  // Balance only lowers the opposite side: volume -1000 with balance 500 gives left -1500 and
  // right -1000.
  const long left = volume + (balance > 0 ? -balance : 0);
  const long right = volume + (balance < 0 ? balance : 0);
  return static_cast<DWORD>(Amplitude(left)) | (static_cast<DWORD>(Amplitude(right)) << 16);
}

AudioOutput::AudioOutput() { done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr); }

AudioOutput::~AudioOutput() {
  Close();
  if (done_) CloseHandle(done_);
}

void AudioOutput::Open(const AudioFormat& fmt) {
  Close();
  dsk::AutoLock lock(lock_);
  UpdateLocked();
  format_ = fmt;
  written_ = played_ = 0;
  virtualPlayed_ = 0;
  devicePlayed_ = 0;
  deviceRaw_ = 0;
  deviceMoved_ = lastSys_;
  HWAVEOUT device = nullptr;
  if (waveOutOpen(&device, WAVE_MAPPER, &format_.wave.Format, reinterpret_cast<DWORD_PTR>(done_), 0,
                  CALLBACK_EVENT) == MMSYSERR_NOERROR) {
    device_ = device;
    waveOutPause(device_);
    waveOutSetVolume(device_, volume_);
  }
  // Set even when waveOutOpen failed; device_ is then null and the frames are timed by the system
  // clock.
  open_ = true;
  paused_ = true;
  wasPlaying_ = false;
}

void AudioOutput::Close() {
  dsk::AutoLock lock(lock_);
  if (!open_) return;
  UpdateLocked();
  if (device_) {
    // Makes the device hand back its queued buffers so they can be unprepared and freed;
    // waveOutClose fails while any are still queued.
    waveOutReset(device_);
    ReclaimLocked(true);
    waveOutClose(device_);
    device_ = nullptr;
  }
  buffers_.clear();
  open_ = false;
  paused_ = true;
  wasPlaying_ = false;
}

bool AudioOutput::IsOpen() {
  dsk::AutoLock lock(lock_);
  return open_;
}

bool AudioOutput::HasDevice() {
  dsk::AutoLock lock(lock_);
  return device_ != nullptr;
}

void AudioOutput::Write(std::vector<BYTE>&& data) {
  dsk::AutoLock lock(lock_);
  if (!open_ || !format_.Valid()) return;
  UpdateLocked();
  const int64_t frames = format_.FramesIn(static_cast<int64_t>(data.size()));
  if (frames <= 0) return;
  data.resize(static_cast<size_t>(frames * format_.frameBytes));
  if (played_ >= written_) deviceMoved_ = lastSys_;  // an idle device starts again
  written_ += frames;
  if (device_) {
    // The device uses the header and samples in place until it is done with them, so each buffer
    // is a heap object whose address stays fixed.
    auto buffer = std::make_unique<Buffer>();
    buffer->data = std::move(data);
    buffer->header.lpData = reinterpret_cast<LPSTR>(buffer->data.data());
    buffer->header.dwBufferLength = static_cast<DWORD>(buffer->data.size());
    if (waveOutPrepareHeader(device_, &buffer->header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR) {
      if (waveOutWrite(device_, &buffer->header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR)
        buffers_.push_back(std::move(buffer));
      else
        waveOutUnprepareHeader(device_, &buffer->header, sizeof(WAVEHDR));
    }
    // A buffer the device refused still counts as played in real time.
  }
  wasPlaying_ = !paused_ && played_ < written_;
}

void AudioOutput::Pause() {
  dsk::AutoLock lock(lock_);
  if (!open_) return;
  UpdateLocked();
  if (device_) waveOutPause(device_);
  paused_ = true;
  wasPlaying_ = false;
}

void AudioOutput::Restart() {
  dsk::AutoLock lock(lock_);
  if (!open_) return;
  UpdateLocked();
  if (device_) waveOutRestart(device_);
  paused_ = false;
  // Time spent paused must not count towards the stall limit.
  deviceMoved_ = lastSys_;
  wasPlaying_ = played_ < written_;
}

void AudioOutput::Reset() {
  dsk::AutoLock lock(lock_);
  if (!open_) return;
  UpdateLocked();
  if (device_) {
    waveOutReset(device_);
    ReclaimLocked(true);
    // The position starts again from zero; keep the device in the state it was in.
    if (paused_) waveOutPause(device_);
    else waveOutRestart(device_);
  }
  written_ = played_;
  virtualPlayed_ = static_cast<double>(played_);
  // waveOutReset puts the device's counter back to zero, so the running total carries on from
  // played_ with a raw position of 0.
  devicePlayed_ = played_;
  deviceRaw_ = 0;
  deviceMoved_ = lastSys_;
  wasPlaying_ = false;
}

void AudioOutput::SetVolume(DWORD leftRight) {
  dsk::AutoLock lock(lock_);
  volume_ = leftRight;
  if (device_) waveOutSetVolume(device_, volume_);
}

AudioOutput::Status AudioOutput::Poll() {
  dsk::AutoLock lock(lock_);
  UpdateLocked();
  return {written_, played_, wasPlaying_};
}

REFERENCE_TIME AudioOutput::Unplayed() {
  dsk::AutoLock lock(lock_);
  UpdateLocked();
  return format_.FramesToTime(written_ - played_);
}

REFERENCE_TIME AudioOutput::ClockTime() {
  dsk::AutoLock lock(lock_);
  UpdateLocked();
  return clock_;
}

void AudioOutput::Reclaim() {
  dsk::AutoLock lock(lock_);
  ReclaimLocked(false);
}

void AudioOutput::ReclaimLocked(bool all) {
  while (!buffers_.empty()) {
    Buffer& b = *buffers_.front();
    // Buffers finish in the order they were written, so the first unfinished one ends the search.
    if (!all && !(b.header.dwFlags & WHDR_DONE)) break;
    if (device_) waveOutUnprepareHeader(device_, &b.header, sizeof(WAVEHDR));
    buffers_.pop_front();
  }
}

void AudioOutput::ReadDevicePositionLocked(REFERENCE_TIME sys) {
  MMTIME mt{};
  mt.wType = TIME_SAMPLES;
  if (waveOutGetPosition(device_, &mt, sizeof(mt)) != MMSYSERR_NOERROR) return;
  uint32_t raw;
  // A driver may answer in another unit than the one asked for.
  if (mt.wType == TIME_SAMPLES) raw = mt.u.sample;
  else if (mt.wType == TIME_BYTES) raw = mt.u.cb;
  else return;
  const uint32_t delta = raw - deviceRaw_;  // wraps with the device's counter
  // deviceMoved_ is left alone here, which lets UpdateLocked() measure how long the position has
  // stood still.
  if (delta == 0) return;
  deviceRaw_ = raw;
  devicePlayed_ += mt.wType == TIME_BYTES ? delta / format_.frameBytes : delta;
  deviceMoved_ = sys;
}

void AudioOutput::UpdateLocked() {
  const REFERENCE_TIME sys = SystemTime100ns();
  if (lastSys_ == 0) lastSys_ = sys;
  const REFERENCE_TIME elapsed = std::max<REFERENCE_TIME>(0, sys - lastSys_);
  const int64_t before = played_;
  const bool running = open_ && !paused_;
  if (running && format_.Valid()) {
    // Held as a double so that fractions survive frequent calls: 1 ms at 44100 Hz is 44.1 frames.
    // The cap at written_ stops it when the sound runs out.
    virtualPlayed_ = std::min(virtualPlayed_ + static_cast<double>(elapsed) * format_.rate / 1e7,
                              static_cast<double>(written_));
    int64_t candidate = static_cast<int64_t>(virtualPlayed_);
    if (device_) {
      ReadDevicePositionLocked(sys);
      // At 48 kHz a position unchanged for 25 ms is carried on by 1200 frames, and from 40 ms on
      // by no more than 1920. Past 500 ms the system time estimate decides alone.
      const REFERENCE_TIME still = sys - deviceMoved_;
      if (still <= kStalled)
        candidate = std::min(candidate, devicePlayed_ + format_.TimeToFrames(std::min(still, kCarryOn)));
    }
    candidate = std::min(candidate, written_);
    // A lower estimate is ignored, so neither the count nor the clock runs backwards.
    if (candidate > played_) played_ = candidate;
  }
  // wasPlaying_ still describes the stretch since the last update. Subtracting two rounded totals
  // keeps rounding errors from adding up: one frame at 44100 Hz lasts 226.76 units, and converting
  // frames singly would lose the fraction each time.
  if (wasPlaying_) clock_ += format_.FramesToTime(played_) - format_.FramesToTime(before);
  else clock_ += elapsed;
  wasPlaying_ = running && played_ < written_;
  lastSys_ = sys;
}

}  // namespace kplat
