// "MainConcept AVC/H.264 Video Encoder": YUY2 frames in, one H.264 access unit per frame out
// (AVC1, 4-byte NAL lengths, SPS and PPS in the format block). Bit rate and GOP length come
// through the parameter interface and apply from the next connection.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <vector>

#include "queued_encoder.h"
#include "media/h264/h264_encoder.h"
#include "encoder_page.h"
#include "param_store.h"

namespace kcodecs {

class AvcEncoderFilter final : public QueuedEncoder, public CodecParameters, public EncoderPages, kmedia::H264AccessUnitSink {
public:
  AvcEncoderFilter();
  static HRESULT Create(REFIID riid, void** ppv) { return dsk::CreateInstance<AvcEncoderFilter>(riid, ppv); }

  DSK_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckInputType(const AM_MEDIA_TYPE& mt) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE& in, const AM_MEDIA_TYPE& out) override;
  HRESULT GetOutputType(int index, dsk::MediaType& mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES& request) override;
  HRESULT OnConnect(PIN_DIRECTION dir) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

protected:
  // A new run starts a new stream with an IDR picture.
  HRESULT OnStop() override;

private:
  bool on_access_unit(const kmedia::H264AccessUnit& unit) override;
  // Opens the coder for the connected input; false when the size or rate is refused.
  bool Open();

  int width_ = 0, height_ = 0;
  REFERENCE_TIME avgTime_ = 0;
  std::unique_ptr<kmedia::H264Encoder> coder_;
  std::vector<uint8_t> unit_;
  bool unitIdr_ = false;
};

}  // namespace kcodecs
