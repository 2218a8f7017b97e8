/*
 * Puts decoded PCM into timed output samples. SyncClock ties the clock to an input time, and
 * DeliverPcm converts the channel count, cuts the sound into buffers and stamps them. Both share
 * one clock: a start time plus the frames delivered since, from which each stamp is worked out.
 */
#include "audio_decoder.h"

#include <algorithm>
#include <cstdlib>

namespace kcodecs {

namespace {
// Clock and input may part by this much before the input wins (jitter of muxed times).
constexpr REFERENCE_TIME kTolerance = 20 * 10000;
}  // namespace

AudioDecoderFilter::AudioDecoderFilter(const CLSID& clsid, const wchar_t* inName, const wchar_t* outName)
    : DecoderFilter(clsid, inName, outName) {}

HRESULT AudioDecoderFilter::GetOutputType(int index, dsk::MediaType& mt) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  mt = dsk::MakePcmType(static_cast<DWORD>(rate_), 16, static_cast<WORD>(channels_));
  return mt.IsValid() ? S_OK : E_OUTOFMEMORY;
}

void AudioDecoderFilter::SyncClock(REFERENCE_TIME t, int64_t ahead) {
  // At 48000 Hz, a time that belongs 960 samples ahead puts the next delivered sample 200000 ticks
  // (20 ms) before t.
  const REFERENCE_TIME at = t - ahead * 10000000 / rate_;
  if (haveClock_) {
    const REFERENCE_TIME now = clockStart_ + clockFrames_ * 10000000 / rate_;
    if (std::llabs(now - at) <= kTolerance) return;
  }
  haveClock_ = true;
  clockStart_ = at;
  clockFrames_ = 0;
}

void AudioDecoderFilter::DeliverPcm(const int16_t* pcm, size_t frames, int channels) {
  if (!frames) return;
  if (channels != channels_) {
    // Mono to stereo repeats the channel; more to fewer keeps the first ones.
    mixed_.resize(frames * static_cast<size_t>(channels_));
    for (size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels_; ++c)
        mixed_[i * channels_ + c] = pcm[i * channels + std::min(c, channels - 1)];
    pcm = mixed_.data();
  }
  // Sound that comes before any input time starts at zero.
  if (!haveClock_) SyncClock(0);
  const size_t perSample = static_cast<size_t>(channels_) * 2;
  const size_t chunk = kBufferBytes / perSample;
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min(chunk, frames - done);
    // Both stamps come from the running total, so rounding never adds up and each stop equals the
    // next start.
    const REFERENCE_TIME start = clockStart_ + clockFrames_ * 10000000 / rate_;
    const REFERENCE_TIME stop = clockStart_ + (clockFrames_ + static_cast<int64_t>(n)) * 10000000 / rate_;
    DeliverOutput(reinterpret_cast<const uint8_t*>(pcm + done * channels_), n * perSample, start, stop);
    clockFrames_ += static_cast<int64_t>(n);
    done += n;
  }
}

}  // namespace kcodecs
