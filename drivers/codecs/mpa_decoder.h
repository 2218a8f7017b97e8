// The MPEG audio decoder: MPEG-1 Layer II frames or DVD linear PCM (big-endian, 16 or 24 bits)
// in, 16-bit PCM out ("PCM Out"); 24-bit LPCM is rounded to 16 bits. Damaged Layer II frames
// play as silence, so the sound keeps its length.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "audio_decoder.h"
#include "media/mpa/layer2_decoder.h"
#include "media/mpegps/lpcm.h"

namespace kcodecs {

class MpaDecoderFilter final : public AudioDecoderFilter {
public:
  MpaDecoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<MpaDecoderFilter>(riid, ppv); }

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT SetInputType(const AM_MEDIA_TYPE& mt) override;
  void Decode(const uint8_t* data, size_t size, const InputTimes& times) override;
  void Drain() override;
  void Reset() override;

private:
  void DecodeLayer2(const uint8_t* data, size_t size, const InputTimes& times);
  void DecodeLpcm(const uint8_t* data, size_t size, const InputTimes& times);
  void DeliverDecoded();

  bool lpcm_ = false;
  kmedia::LpcmFormat lpcmFormat_;
  std::vector<uint8_t> lpcmPending_;  // a partial sample group
  kmedia::mpa::Layer2Decoder layer2_;
  std::vector<int16_t> pcm_;
};

}  // namespace kcodecs
