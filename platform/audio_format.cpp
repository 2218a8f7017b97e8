#include "audio_format.h"

#include <uuids.h>

#include <cstring>

namespace kplat {
namespace {

bool IntegerBitsOk(WORD bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

bool DescribeAudio(const AM_MEDIA_TYPE& mt, AudioFormat& out) {
  if (mt.majortype != MEDIATYPE_Audio) return false;
  if (mt.subtype != MEDIASUBTYPE_PCM && mt.subtype != MEDIASUBTYPE_IEEE_FLOAT) return false;
  if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < sizeof(PCMWAVEFORMAT)) return false;

  AudioFormat f;
  // A bare PCMWAVEFORMAT (16 bytes) has no cbSize: read what is there.
  std::memcpy(&f.wave.Format, mt.pbFormat, mt.cbFormat < sizeof(WAVEFORMATEX) ? mt.cbFormat : sizeof(WAVEFORMATEX));
  WAVEFORMATEX& w = f.wave.Format;
  if (w.nChannels == 0 || w.nSamplesPerSec == 0 || w.wBitsPerSample == 0) return false;
  bool isFloat = false;
  switch (w.wFormatTag) {
    case WAVE_FORMAT_PCM:
      if (!IntegerBitsOk(w.wBitsPerSample)) return false;
      w.cbSize = 0;
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
      if (w.wBitsPerSample != 32) return false;
      isFloat = true;
      w.cbSize = 0;
      break;
    case WAVE_FORMAT_EXTENSIBLE: {
      if (mt.cbFormat < sizeof(WAVEFORMATEXTENSIBLE) || w.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX))
        return false;
      std::memcpy(&f.wave, mt.pbFormat, sizeof(WAVEFORMATEXTENSIBLE));
      f.wave.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
      const WORD valid = f.wave.Samples.wValidBitsPerSample;
      // The media subtypes are the same GUIDs as KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT.
      if (f.wave.SubFormat == MEDIASUBTYPE_PCM) {
        if (!IntegerBitsOk(w.wBitsPerSample)) return false;
      } else if (f.wave.SubFormat == MEDIASUBTYPE_IEEE_FLOAT) {
        if (w.wBitsPerSample != 32) return false;
        isFloat = true;
      } else {
        return false;
      }
      if (valid > w.wBitsPerSample) return false;
      // The padding below the valid bits is zero, so the samples play the same as full-width
      // ones; some mappers take only those (Wine's refuses 24 valid bits in 32).
      f.wave.Samples.wValidBitsPerSample = w.wBitsPerSample;
      break;
    }
    default:
      return false;
  }
  const uint32_t frame = static_cast<uint32_t>(w.nChannels) * (w.wBitsPerSample / 8);
  if (w.nBlockAlign != frame) return false;
  // Writers get the average rate wrong now and then; the block size and rate define it.
  w.nAvgBytesPerSec = w.nSamplesPerSec * frame;

  f.rate = w.nSamplesPerSec;
  f.frameBytes = frame;
  f.channels = w.nChannels;
  f.containerBits = w.wBitsPerSample;
  f.isFloat = isFloat;
  out = f;
  return true;
}

}  // namespace kplat
