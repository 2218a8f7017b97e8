// The MP4 audio decoder: AAC-LC ("XForm Out" gives 16-bit PCM). Takes raw access units
// (RAW_AAC1, AudioSpecificConfig after the WAVEFORMATEX, one unit per sample) and ADTS streams.
// The first unit after a start or a reset only primes the overlap (its sound would be
// the fading half of a window); a unit that does not decode plays as silence.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "audio_decoder.h"
#include "media/aac/decoder.h"

namespace kcodecs {

class AacDecoderFilter final : public AudioDecoderFilter {
public:
  AacDecoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<AacDecoderFilter>(riid, ppv); }

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT SetInputType(const AM_MEDIA_TYPE& mt) override;
  void Decode(const uint8_t* data, size_t size, const InputTimes& times) override;
  void Drain() override {}
  void Reset() override;

private:
  // One raw unit whose sound starts at `start` (or runs on from the clock).
  void DecodeUnit(const uint8_t* data, size_t size, const InputTimes* times);
  void DecodeAdts(const uint8_t* data, size_t size, const InputTimes& times);
  bool Open();

  bool adts_ = false;
  std::vector<uint8_t> config_;
  kmedia::aac::AacDecoder coder_;
  bool open_ = false;
  bool primed_ = false;
  std::vector<uint8_t> adtsPending_;
  std::vector<int16_t> pcm_;
};

}  // namespace kcodecs
