// The MP4 video decoder: H.264 ("AVC/H.264" in) to YUY2 pictures ("Video" out). Takes AVC1
// (length-prefixed NAL units, parameter sets in the format) and H264 (Annex B start codes).
// Decoding starts at an IDR picture; pictures that do not decode are dropped.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>

#include "media/h264/h264_decoder.h"
#include "video_decoder.h"

namespace kcodecs {

class AvcDecoderFilter final : public VideoDecoderFilter, kmedia::Yuy2FrameSink {
public:
  AvcDecoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<AvcDecoderFilter>(riid, ppv); }

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT SetInputType(const AM_MEDIA_TYPE& mt) override;
  void Decode(const uint8_t* data, size_t size, const InputTimes& times) override;
  void Drain() override {}
  void Reset() override;

private:
  bool on_frame(const kmedia::Yuy2Frame& frame) override;

  std::unique_ptr<kmedia::H264Decoder> coder_;
  int lengthSize_ = 0;  // 0: Annex B
  bool delivered_ = false;
};

}  // namespace kcodecs
