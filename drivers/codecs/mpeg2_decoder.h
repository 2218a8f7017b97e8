// The MPEG video decoder: MPEG-2 video elementary stream ("MPEG In") to YUY2 pictures in display
// order ("Video Out"). Pictures that need a reference the decoder does not hold (after a start,
// a seek or a gap) and damaged pictures are dropped.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>

#include "media/mpeg2v/decoder.h"
#include "video_decoder.h"

namespace kcodecs {

class Mpeg2DecoderFilter final : public VideoDecoderFilter, kmedia::DecodedFrameSink {
public:
  Mpeg2DecoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<Mpeg2DecoderFilter>(riid, ppv); }

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT SetInputType(const AM_MEDIA_TYPE& mt) override;
  void Decode(const uint8_t* data, size_t size, const InputTimes& times) override;
  void Drain() override;
  void Reset() override;

private:
  bool on_frame(const kmedia::DecodedFrame& frame) override;
  void Prime();

  std::unique_ptr<kmedia::Mpeg2VideoDecoder> coder_;
};

}  // namespace kcodecs
